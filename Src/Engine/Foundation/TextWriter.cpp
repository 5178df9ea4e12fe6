#include "TextWriter.hpp"
#include <algorithm>
#include <string>
#include <Engine/Core/Log.hpp>
#include "BinaryWriter.hpp"
#include "ByteArray.hpp"
#include "FileSystem.hpp"

namespace tvl
{
	class TextWriter::CTextWriter
	{
	public:
		BinaryWriter file;
		String path;
		TextEncoding encoding = TextEncoding::UTF8;
		bool opened = false;

		void writeBytes(const void* data, std::size_t size)
		{
			const auto* p = static_cast<const uint8*>(data);
			while (size > 0)
			{
				const auto chunk = static_cast<uint32>(std::min<std::size_t>(size, 1u << 30));
				const uint32 n = file.write(p, chunk);
				if (n == 0)
					return;
				p += n;
				size -= n;
			}
		}

		bool open(const String& newPath, OpenMode mode, TextEncoding newEncoding)
		{
			close();
			if (mode == OpenMode::Append)
			{
				// Appended text must match what the file already holds.
				newEncoding = FileSystem::Size(newPath) != 0 ? GetTextEncoding(newPath) : TextEncoding::UTF8;
			}
			if (newEncoding == TextEncoding::Unknown)
				newEncoding = TextEncoding::UTF8;

			if (!newPath.empty())
				FileSystem::CreateParentDirectories(newPath);
			if (!file.open(newPath, mode))
			{
				LogMessage(LogLevel::Fail, 22, newPath);
				return false;
			}
			path = newPath;
			encoding = newEncoding;
			opened = true;

			if (file.size() == 0)
			{
				static const uint8 utf8[] = { 0xEF, 0xBB, 0xBF };
				static const uint8 utf16le[] = { 0xFF, 0xFE };
				static const uint8 utf16be[] = { 0xFE, 0xFF };
				switch (encoding)
				{
				case TextEncoding::UTF8: writeBytes(utf8, sizeof utf8); break;
				case TextEncoding::UTF16LE: writeBytes(utf16le, sizeof utf16le); break;
				case TextEncoding::UTF16BE: writeBytes(utf16be, sizeof utf16be); break;
				default: break;
				}
			}
			return true;
		}

		void close()
		{
			file.close();
			path.clear();
			encoding = TextEncoding::UTF8;
			opened = false;
		}

		void write(StringView text)
		{
			if (!opened || text.empty())
				return;
			switch (encoding)
			{
			case TextEncoding::ANSI:
			{
				const std::string bytes = Unicode::Narrow(text);
				std::string out;
				out.reserve(bytes.size() + bytes.size() / 8);
				for (std::size_t i = 0; i < bytes.size(); ++i)
				{
					// Only an LF without a CR before it in this same text becomes CR LF.
					if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
						out.push_back('\r');
					out.push_back(bytes[i]);
				}
				writeBytes(out.data(), out.size());
				break;
			}
			case TextEncoding::UTF16LE:
			case TextEncoding::UTF16BE:
			{
				const bool big = encoding == TextEncoding::UTF16BE;
				ByteArray out(text.size() * 2);
				for (std::size_t i = 0; i < text.size(); ++i)
				{
					const uint8 lo = uint8(text[i] & 0xFF), hi = uint8(text[i] >> 8);
					out[2 * i] = big ? hi : lo;
					out[2 * i + 1] = big ? lo : hi;
				}
				writeBytes(out.data(), out.size());
				break;
			}
			default:
			{
				const std::string bytes = Unicode::ToUTF8(text);
				writeBytes(bytes.data(), bytes.size());
				break;
			}
			}
		}
	};

	TextWriter::TextWriter()
		: pImpl(std::make_shared<CTextWriter>())
	{
	}

	TextWriter::TextWriter(const String& path, OpenMode mode, TextEncoding encoding)
		: TextWriter()
	{
		pImpl->open(path, mode, encoding);
	}

	bool TextWriter::open(const String& path, TextEncoding encoding)
	{
		return pImpl->open(path, OpenMode::Trunc, encoding);
	}

	void TextWriter::close()
	{
		pImpl->close();
	}

	bool TextWriter::isOpened() const
	{
		return pImpl->opened;
	}

	void TextWriter::write(StringView text)
	{
		pImpl->write(text);
	}

	void TextWriter::writeln(StringView text)
	{
		pImpl->write(text);
		pImpl->write(u"\r\n");
	}
}
