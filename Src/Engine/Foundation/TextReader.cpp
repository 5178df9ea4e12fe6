#include "TextReader.hpp"
#include <new>
#include <string>
#include <utility>
#include <Engine/Core/Log.hpp>
#include "Allocation.hpp"
#include "BinaryReader.hpp"
#include "FileSystem.hpp"

namespace tvl
{
	class TextReader::CTextReader
	{
	public:
		BinaryReader file;
		int64 fileSize = 0;
		String filePath;
		Optional<String> fullPath;
		TextEncoding encoding = TextEncoding::UTF8;
		bool opened = false;
		bool readError = false;

		// Bytes come through a small buffer; pos is the logical read position in the file.
		uint8 buffer[4096];
		int64 bufferStart = 0;
		int64 bufferLength = 0;
		int64 pos = 0;
		// The second half of a character beyond U+FFFF, given by the next nextChar().
		char16_t pendingLow = 0;

		void close()
		{
			file.close();
			fileSize = 0;
			filePath.clear();
			fullPath.reset();
			encoding = TextEncoding::UTF8;
			opened = false;
			readError = false;
			bufferStart = bufferLength = pos = 0;
			pendingLow = 0;
		}

		bool open(const String& path, const Optional<TextEncoding>& forced)
		{
			close();
			try
			{
				if (openFile(path, forced))
					return true;
			}
			catch (const std::bad_alloc&)
			{
				close();
				Log(LogLevel::Fail, u"TextReader: ファイル \"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
			}
			LogMessage(LogLevel::Fail, 17, path);
			return false;
		}

		bool openFile(const String& path, const Optional<TextEncoding>& forced)
		{
			TextEncoding chosen = forced ? *forced : GetTextEncoding(path);
			if (chosen == TextEncoding::Unknown || !file.open(path))
				return false;
			encoding = chosen;
			filePath = path;
			fileSize = file.size();
			opened = true;

			uint8 bom[3] = {};
			const int64 n = file.lookahead(bom, 0, 3);
			if (file.hasReadError())
			{
				close();
				return false;
			}
			if (encoding == TextEncoding::UTF8)
			{
				if (n >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)
					pos = 3;
			}
			else if (encoding == TextEncoding::UTF16LE || encoding == TextEncoding::UTF16BE)
			{
				// Either byte order's mark is skipped, whichever was chosen.
				if (n >= 2 && ((bom[0] == 0xFF && bom[1] == 0xFE) || (bom[0] == 0xFE && bom[1] == 0xFF)))
					pos = 2;
			}
			return true;
		}

		bool nextByte(uint8& b)
		{
			if (pos >= fileSize)
				return false;
			if (pos < bufferStart || pos >= bufferStart + bufferLength)
			{
				bufferStart = pos;
				bufferLength = file.read(buffer, pos, sizeof buffer);
				readError = file.hasReadError();
				// Bytes that came with a failed read are dropped with the rest: the line they start is cut.
				// A file that shrank ends where it ends now.
				if (bufferLength <= 0 || readError)
				{
					bufferLength = 0;
					pos = fileSize;
					return false;
				}
			}
			b = buffer[pos - bufferStart];
			++pos;
			return true;
		}

		// One code unit; 0 at the end of the file.
		char16_t nextChar()
		{
			if (pendingLow)
				return std::exchange(pendingLow, char16_t(0));
			uint8 b0, b1;
			switch (encoding)
			{
			case TextEncoding::UTF16LE:
				if (!nextByte(b0) || !nextByte(b1))
					return 0;
				return char16_t(b0 | (b1 << 8));
			case TextEncoding::UTF16BE:
				if (!nextByte(b0) || !nextByte(b1))
					return 0;
				return char16_t((b0 << 8) | b1);
			default:
				break;
			}

			if (!nextByte(b0))
				return 0;
			if (b0 < 0x80)
				return b0;
			if (b0 < 0xC0)
				return 0; // a continuation byte in lead position ends the line
			const int length = b0 <= 0xDF ? 2 : b0 <= 0xEF ? 3 : b0 <= 0xF7 ? 4 : b0 <= 0xFB ? 5 : 6;
			uint8 rest[5] = {};
			for (int i = 0; i < length - 1; ++i)
				if (!nextByte(rest[i]))
					return u'?'; // cut off by the end of the file
			if (length == 2)
				return char16_t(((b0 & 0x1F) << 6) | (rest[0] & 0x3F));
			if (length == 3)
				return char16_t(((b0 & 0x0F) << 12) | ((rest[0] & 0x3F) << 6) | (rest[1] & 0x3F));
			// A well-formed 4-byte sequence is a character beyond U+FFFF: its surrogate pair, as String holds it.
			// Anything else this long stays one "?".
			if (length == 4 && (rest[0] & 0xC0) == 0x80 && (rest[1] & 0xC0) == 0x80 && (rest[2] & 0xC0) == 0x80)
			{
				const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(rest[0] & 0x3F) << 12) | (char32_t(rest[1] & 0x3F) << 6) | (rest[2] & 0x3F);
				if (c >= 0x10000 && c <= 0x10FFFF)
				{
					pendingLow = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
					return char16_t(0xD800 + ((c - 0x10000) >> 10));
				}
			}
			return u'?';
		}

		// A line cut by a failed read is not handed out: the reading ends there, as at the end of the file.
		bool readLine(String& line)
		{
			if (!opened || pos >= fileSize)
				return false;
			String next;
			try
			{
				readInto(next);
			}
			catch (const std::bad_alloc&)
			{
				// A line that does not fit in memory ends the reading, as a failed read does.
				Log(LogLevel::Fail, u"TextReader: ファイル \"", filePath, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
				readError = true;
				pendingLow = 0;
				pos = fileSize;
			}
			if (readError)
				return false;
			line.swap(next);
			return true;
		}

		void readInto(String& line)
		{
			if (encoding == TextEncoding::ANSI)
			{
				std::string bytes;
				bool endedByLF = false;
				uint8 b;
				while (nextByte(b))
				{
					if (b == '\n')
					{
						endedByLF = true;
						break;
					}
					bytes.push_back(char(b));
				}
				// Text mode: CR LF arrives as LF.
				if (endedByLF && !bytes.empty() && bytes.back() == '\r')
					bytes.pop_back();
				line = Unicode::Widen(bytes);
				return;
			}
			for (;;)
			{
				const char16_t c = nextChar();
				if (c == 0 || c == u'\n')
					break;
				if (c != u'\r')
					line.push_back(c);
			}
		}
	};

	// Without memory for its state a reader is closed; open() tries again.
	TextReader::TextReader()
		: pImpl(detail::TryMakeShared<CTextReader>())
	{
	}

	TextReader::TextReader(const String& path, const Optional<TextEncoding>& encoding)
		: TextReader()
	{
		open(path, encoding);
	}

	bool TextReader::open(const String& path, const Optional<TextEncoding>& encoding)
	{
		if (!pImpl && !(pImpl = detail::TryMakeShared<CTextReader>()))
		{
			LogMessage(LogLevel::Fail, 17, path);
			return false;
		}
		return pImpl->open(path, encoding);
	}

	bool TextReader::isOpened() const
	{
		return pImpl && pImpl->opened;
	}

	bool TextReader::hasReadError() const
	{
		return pImpl && pImpl->readError;
	}

	bool TextReader::isEOF() const
	{
		return !isOpened() || pImpl->pos >= pImpl->fileSize;
	}

	bool TextReader::readLine(String& line)
	{
		return pImpl && pImpl->readLine(line);
	}

	String TextReader::path() const
	{
		if (!isOpened())
			return String();
		try
		{
			if (!pImpl->fullPath)
				pImpl->fullPath = FileSystem::FullPath(pImpl->filePath);
			return *pImpl->fullPath;
		}
		catch (const std::bad_alloc&)
		{
			return String();
		}
	}
}
