#include "TextWriter.hpp"
#include <algorithm>
#include <new>
#include <string>
#include <Engine/Core/Log.hpp>
#include "Allocation.hpp"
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

		// False once a write fell short (the writer has logged it).
		bool writeBytes(const void* data, std::size_t size)
		{
			const auto* p = static_cast<const uint8*>(data);
			while (size > 0)
			{
				const auto chunk = static_cast<uint32>(std::min<std::size_t>(size, 1u << 30));
				const uint32 n = file.write(p, chunk);
				if (n == 0)
					return false;
				p += n;
				size -= n;
			}
			return true;
		}

		bool open(const String& newPath, OpenMode mode, TextEncoding newEncoding)
		{
			close();
			try
			{
				return openFile(newPath, mode, newEncoding);
			}
			catch (const std::bad_alloc&)
			{
				close();
				Log(LogLevel::Fail, u"TextWriter: ファイル \"", newPath, u"\" を開けませんでした (", OutOfMemoryReason, u")");
				LogMessage(LogLevel::Fail, 22, newPath);
				return false;
			}
		}

		bool openFile(const String& newPath, OpenMode mode, TextEncoding newEncoding)
		{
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

		// Text is converted and written a piece at a time, so that a long text never needs its whole
		// conversion in memory at once; a surrogate pair stays within one piece.
		static constexpr std::size_t PieceUnits = std::size_t(1) << 16;

		void write(StringView text)
		{
			if (!opened || text.empty())
				return;
			try
			{
				bool afterCR = false;
				while (!text.empty())
				{
					std::size_t n = std::min(text.size(), PieceUnits);
					if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00)
						--n;
					if (!writePiece(text.substr(0, n), afterCR))
						return;
					afterCR = text[n - 1] == u'\r';
					text.remove_prefix(n);
				}
			}
			catch (const std::bad_alloc&)
			{
				Log(LogLevel::Fail, u"TextWriter: ファイル \"", path, u"\" に書き込めませんでした (", OutOfMemoryReason, u")");
			}
		}

		// afterCR: the text written before this piece in the same call ended in CR.
		bool writePiece(StringView text, bool afterCR)
		{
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
					const bool crBefore = i == 0 ? afterCR : bytes[i - 1] == '\r';
					if (bytes[i] == '\n' && !crBefore)
						out.push_back('\r');
					out.push_back(bytes[i]);
				}
				return writeBytes(out.data(), out.size());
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
				return writeBytes(out.data(), out.size());
			}
			default:
			{
				// A short ASCII text needs no conversion and no memory: a closing line still goes out when
				// memory has run short.
				char ascii[256];
				if (text.size() <= sizeof ascii && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
				{
					std::copy(text.begin(), text.end(), ascii);
					return writeBytes(ascii, text.size());
				}
				const std::string bytes = Unicode::ToUTF8(text);
				return writeBytes(bytes.data(), bytes.size());
			}
			}
		}
	};

	// Without memory for its state a writer is closed; open() tries again.
	TextWriter::TextWriter()
		: pImpl(detail::TryMakeShared<CTextWriter>())
	{
	}

	TextWriter::TextWriter(const String& path, OpenMode mode, TextEncoding encoding)
		: TextWriter()
	{
		if (pImpl)
			pImpl->open(path, mode, encoding);
		else
			LogMessage(LogLevel::Fail, 22, path);
	}

	bool TextWriter::open(const String& path, TextEncoding encoding)
	{
		if (!pImpl && !(pImpl = detail::TryMakeShared<CTextWriter>()))
		{
			LogMessage(LogLevel::Fail, 22, path);
			return false;
		}
		return pImpl->open(path, OpenMode::Trunc, encoding);
	}

	void TextWriter::close()
	{
		if (pImpl)
			pImpl->close();
	}

	bool TextWriter::isOpened() const
	{
		return pImpl && pImpl->opened;
	}

	void TextWriter::write(StringView text)
	{
		if (pImpl)
			pImpl->write(text);
	}

	void TextWriter::writeln(StringView text)
	{
		if (!pImpl)
			return;
		pImpl->write(text);
		pImpl->write(u"\r\n");
	}
}
