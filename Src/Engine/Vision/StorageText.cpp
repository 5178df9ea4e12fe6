/*
 * Screens a file before a parser sees it: the size is checked against the limit first, then the
 * whole file is read and its bytes are examined.
 */
#include "StorageText.hpp"
#include <algorithm>
#include <vector>
#include "../../Platform/File/File.hpp"

namespace tvl
{
	namespace
	{
		bool IsSpace(unsigned char b)
		{
			return b == ' ' || b == '\t' || b == '\n' || b == '\r';
		}

		bool IsPlain(const std::vector<unsigned char>& bytes)
		{
			// Bytes from 0x80 up pass, so UTF-8 text is accepted.
			if (!std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b >= 0x20 || IsSpace(b); }))
				return false;
			// Looks from the end for the last byte that is not white space; an empty or all-blank
			// file has none and passes.
			const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](unsigned char b) { return !IsSpace(b); });
			return last == bytes.rend() || *last != '=';
		}
	}

	bool IsPlainStorageText(const std::string& path, std::size_t limit)
	{
		const int file = platform::OpenFile(path, platform::FileAccess::Read);
		if (file == platform::InvalidFile)
			return false;
		bool plain = false;
		const std::int64_t size = platform::FileSize(file);
		if (size >= 0 && std::uint64_t(size) <= limit)
		{
			// One byte more than the size told: a file that changed meanwhile is refused.
			std::vector<unsigned char> bytes(std::size_t(size) + 1);
			bool failed = false;
			if (platform::ReadFile(file, bytes.data(), std::int64_t(bytes.size()), failed) == size && !failed)
			{
				// The spare byte is still zero and would fail the control byte test.
				bytes.pop_back();
				plain = IsPlain(bytes);
			}
		}
		platform::CloseFile(file);
		return plain;
	}
}
