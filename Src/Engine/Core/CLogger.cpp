/*
 * Writes the engine's log as an HTML page and echoes its lines to stderr. init registers the
 * settings, opens the page and loads the message table before it enables output; the destructor
 * disables output, adds the credits and closes the page. Text and image lines pass the same level
 * test and are appended as paragraphs under one file mutex. A per-thread flag, set during those
 * writes, turns away lines logged from inside them, which would otherwise lock that mutex again.
 */
#include "CLogger.hpp"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "ITovelEngineState.hpp"
#include "NumberParse.hpp"
#include "TovelEngine.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/MemoryReader.hpp"
#include "../Foundation/MemoryWriter.hpp"
#include "../Image/Image.hpp"
#include "../Image/ImageCodec.hpp"
#include "../Foundation/NumberText.hpp"
#include "../Foundation/TextReader.hpp"

namespace tvl
{
	namespace LogHTML
	{
		namespace
		{
			// Unused declaration slots are null, and the first null ends the list in StyleSheet.
			struct Rule
			{
				const char16_t* selector;
				const char16_t* declarations[3];
			};

			// ParagraphStart uses the text of LogLevelClass as the class name, so a level is
			// styled only if a rule here has the same name. Credits uses c0, c1 and c2.
			constexpr Rule Rules[] = {
				{ u"body", { u"background-color: #18202A", u"font-family: 'Segoe UI','メイリオ','Meiryo','ヒラギノ角ゴ Pro W3','Hiragino Kaku Gothic Pro','Osaka','ＭＳ Ｐゴシック','MS PGothic','Arial',sans-serif" } },
				{ u"h2", { u"color: #FFEEDD", u"text-align: center" } },
				{ u"p", { u"margin: 0px 12% 0px", u"padding: 5px 20px 5px", u"font-size: 14px" } },
				{ u"p.error", { u"background: #F03000", u"color: #000011" } },
				{ u"p.fail", { u"background: #E08000", u"color: #001122" } },
				{ u"p.warning", { u"background: #D0D020", u"color: #001133" } },
				{ u"p.script", { u"background: #20AA4A", u"color: #FFEEFF" } },
				{ u"p.app", { u"background: #202A2A", u"color: #FFEEDD" } },
				{ u"p.info", { u"background: #000A0A", u"color: #FFEEDD" } },
				{ u"p.debug", { u"background: #001F2F", u"color: #FFEEDD" } },
				{ u"p.advice", { u"background: #000A0A", u"color: #FFEEDD" } },
				{ u"p.resource", { u"background: #008A20", u"color: #FFEEDD" } },
				{ u"p.c0", { u"color: #FFEEDD", u"text-align: center", u"font-size: 20px" } },
				{ u"p.c1", { u"color: #FFEEDD", u"text-align: center", u"font-size: 12px" } },
				{ u"p.c2", { u"color: #AA9988", u"text-align: center", u"font-size: 9px" } },
			};

			// Tabs up to column 12 with stops every 4 columns: one to three for these selectors.
			void AppendTabs(String& out, std::size_t column)
			{
				// Each tab moves to the next multiple of 4: "h2" goes 2, 4, 8, 12 with three tabs,
				// "p.error" 7, 8, 12 with two, and "p.resource" 10, 12 with one. The do loop gives
				// even a long selector one tab.
				do
				{
					out.push_back(u'\t');
					column = (column / 4 + 1) * 4;
				} while (column < 12);
			}
		}

		String StyleSheet()
		{
			String out;
			for (const Rule& rule : Rules)
			{
				const String selector(rule.selector);
				out += selector;
				AppendTabs(out, selector.size());
				out += u"{ ";
				for (const char16_t* declaration : rule.declarations)
				{
					if (!declaration)
						break;
					out += declaration;
					out += u"; ";
				}
				out += u"}\n";
			}
			return out;
		}

		String Head(const String& name)
		{
			// Escaped once for both places, the title and the heading, since a file name may hold
			// characters such as an ampersand.
			const String escaped = name.xmlEscaped();
			String out = u"<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>";
			out += escaped;
			out += u" Log</title>\n<style>\n";
			out += StyleSheet();
			out += u"</style>\n</head>\n<body>\n<h2>";
			out += escaped;
			out += u" Log</h2>\n";
			return out;
		}

		String ParagraphStart(LogLevel level)
		{
			return u"<p class=\"" + Unicode::WidenAscii(LogLevelClass(level)) + u"\">";
		}

		String Paragraph(LogLevel level, const String& text)
		{
			return ParagraphStart(level) + text.xmlEscaped() + u"</p>\n";
		}

		// Only the text is escaped; the Base64 alphabet has no character that is special in HTML.
		// The png flag must match the encoded data, as it picks the MIME type.
		String ImageParagraph(LogLevel level, const String& text, const String& base64, bool png, int32 width, int32 height)
		{
			String out = ParagraphStart(level);
			out += u"<img src=\"data:image/";
			out += png ? u"png" : u"jpeg";
			out += u";base64,";
			out += base64;
			out += u"\" width=\"";
			out += ToString(width);
			out += u"\" height=\"";
			out += ToString(height);
			out += u"\">";
			out += text.xmlEscaped();
			out += u"</p>\n";
			return out;
		}

		namespace
		{
			constexpr StringView PageEnd = u"</body>\n</html>\n";
		}

		// A line starting with "@@ " names a library and the lines after it are its text, up to
		// the next such line. So "@@ A", "x", "y" gives the Credits heading, a paragraph "A" and a
		// paragraph "x<br>y". Lines before the first name are skipped, and a list without names
		// gives empty text.
		String Credits(const std::vector<String>& creditLines)
		{
			String out;
			String body;
			bool inLibrary = false;
			// Ends the library being collected; before the first name there is none, so nothing is
			// written.
			const auto closeLibrary = [&] {
				if (inLibrary)
					out += u"<p class=\"c2\">" + body + u"</p>\n";
				body.clear();
			};
			for (const String& line : creditLines)
			{
				if (line.startsWith(u"@@ "))
				{
					closeLibrary();
					if (!inLibrary)
						out += u"<p class=\"c0\">Credits</p>\n";
					inLibrary = true;
					out += u"<p class=\"c1\">" + String(line.substr(3)).xmlEscaped() + u"</p>\n";
				}
				else if (inLibrary)
				{
					if (!body.empty())
						body += u"<br>";
					body += line.xmlEscaped();
				}
			}
			// The last library has no following name to end it.
			closeLibrary();
			return out;
		}

		String Foot(const std::vector<String>& creditLines)
		{
			String out = Credits(creditLines);
			out += PageEnd;
			return out;
		}
	}

	namespace
	{
		// Set while this thread writes the log file. A line that the file's own failure logs (its writer names
		// the file it could not write) cannot go into that file, and taking the file's lock again would stop
		// the thread for good: it goes to stderr alone.
		thread_local bool t_inLogFile = false;

		// Sets the flag for a scope, so it is cleared even when a write throws. The destructor
		// clears it rather than restoring an earlier value, so these must not be nested.
		struct InLogFile
		{
			InLogFile() { t_inLogFile = true; }
			~InLogFile() { t_inLogFile = false; }
			InLogFile(const InLogFile&) = delete;
			InLogFile& operator=(const InLogFile&) = delete;
		};
	}

	ITovelLogger* ITovelLogger::Create()
	{
		return new CLogger();
	}

	CLogger::CLogger() = default;

	// Never throws: a log that cannot be finished for want of memory ends without its credit list.
	CLogger::~CLogger()
	{
		// Turned off first, so that passes refuses further messages while the page is being
		// finished.
		m_enabled.store(false);
		writeFoot();
	}

	// Needs the engine state to exist already. Registering runs each validator on its default
	// text, which sets the atomics to 256, 75 and 1 at this point.
	void CLogger::registerSettings()
	{
		ITovelEngineState* state = TovelEngine::GetEngineState();
		const auto rangeValidator = [](std::atomic<int32>& target, int32 low, int32 high) {
			// The validator both checks and applies: a number in range goes straight into the
			// atomic. It holds a reference to a member of the logger, so it must not be called
			// once the logger is gone.
			return [&target, low, high](const String& text) {
				const auto value = ParseLong32(text);
				if (!value || *value < low || *value > high)
					return false;
				target.store(*value);
				return true;
			};
		};
		state->registerSetting(u"Logger.MaxImageSize", u"256", rangeValidator(m_maxImageSize, 1, 8192));
		state->registerSetting(u"Logger.ImageQuality", u"75", rangeValidator(m_imageQuality, 0, 100));
		state->registerSetting(u"Logger.OutputLevel", u"1", rangeValidator(m_outputLevel, 0, 2));
	}

	// A log file that cannot be opened does not make init fail, but a missing message table does.
	// Output is enabled only at the end, so ordinary messages before that are dropped.
	bool CLogger::init()
	{
		registerSettings();

		String logFile = m_paths.logFile;
		if (logFile.empty())
			logFile = FileSystem::BaseName(FileSystem::ModulePath()) + u"_log.html";
		{
			std::lock_guard lock(m_fileMutex);
			InLogFile writing;
			// Cleared so that an old error is not reported as the reason when open fails without
			// setting one.
			errno = 0;
			if (m_file.open(logFile, TextEncoding::UTF8))
			{
				m_fileOpen.store(true);
				m_file.write(LogHTML::Head(FileSystem::BaseName(FileSystem::ModulePath())));
			}
			else
			{
				// Every later message would be lost without a word: whoever started the program hears of it once.
				const int error = errno;
				String reason;
				if (error)
					reason = u" (" + Unicode::FromUTF8(std::strerror(error)) + u")";
				String shown = FileSystem::FullPath(logFile);
				if (shown.size() > 1 && shown.back() == u'/')
					shown.pop_back(); // a folder in the log's place
				writeDebugger(LogLevel::Error, u"ログファイル \"" + shown + u"\" を開けませんでした" + reason + u"。このログはファイルに残りません");
			}
		}

		if (!loadMessages())
		{
			// Goes through writeRaw because write would drop the line while output is still
			// disabled.
			writeRaw(u"<p class=\"error\">Engine/LogMessages.txt not found</p>");
			// Nothing else will be written; stderr is where someone who started the program looks.
			const char16_t* what = FileSystem::Exists(m_paths.messages) ? u" could not be read" : u" not found";
			writeDebugger(LogLevel::Error, FileSystem::FullPath(m_paths.messages) + what + u": without its message table the engine does not start and the program ends");
			return false;
		}
		m_enabled.store(true);
		return true;
	}

	// Joins the lines into one buffer, each ended by a NUL, and notes where each begins. The lines
	// "ab" and "c" fill 6 characters with the extra NUL, and the offsets become 0, 3 and 6.
	bool CLogger::loadMessages()
	{
		TextReader reader;
		if (!reader.open(m_paths.messages))
			return false;
		m_messages.clear();
		m_offsets.clear();
		String line;
		while (reader.readLine(line))
		{
			m_offsets.push_back(uint32(m_messages.size()));
			m_messages += line;
			m_messages.push_back(u'\0');
		}
		// A table cut short by a failed read would leave later messages unsaid.
		if (reader.hasReadError())
		{
			m_messages.clear();
			m_offsets.clear();
			return false;
		}
		// One more NUL and the end offset, so every line's length is the distance to the next offset.
		m_messages.push_back(u'\0');
		m_offsets.push_back(uint32(m_messages.size()));
		return true;
	}

	// Output level 0 lets levels up to Script through, 1 those up to Info, and 2 everything. The
	// comparisons rest on the order of the LogLevel values, so a new level must be placed with
	// this in mind.
	bool CLogger::passes(LogLevel level) const
	{
		if (!m_fileOpen.load() || !m_enabled.load())
			return false;
		const int32 output = m_outputLevel.load();
		if (output == 0 && level > LogLevel::Script)
			return false;
		if (output == 1 && level > LogLevel::Info)
			return false;
		return true;
	}

	void CLogger::writeDebugger(LogLevel level, const String& text) const
	{
		// Built whole and written with one call, so that lines from several threads do not mix
		// within a line.
		const std::string line = std::string("[") + LogLevelClass(level) + "]" + Unicode::ToUTF8(text) + "\n";
		std::fwrite(line.data(), 1, line.size(), stderr);
	}

	void CLogger::write(LogLevel level, const String& text)
	{
		// Must come before the lock: this thread already holds the mutex when the flag is set.
		if (t_inLogFile)
		{
			writeDebugger(level, text);
			return;
		}
		if (!passes(level))
			return;
		writeDebugger(level, text);
		// Built before the lock is taken, so other threads wait only for the write itself.
		const String paragraph = LogHTML::Paragraph(level, text);
		std::lock_guard lock(m_fileMutex);
		InLogFile writing;
		m_file.write(paragraph);
	}

	void CLogger::writeEncodedImage(LogLevel level, const String& text, const void* data, std::size_t size, bool png, int32 width, int32 height)
	{
		if (t_inLogFile)
		{
			writeDebugger(level, text);
			return;
		}
		if (!passes(level))
			return;
		writeDebugger(level, text);
		const String paragraph = LogHTML::ImageParagraph(level, text, Base64::Encode(data, size), png, width, height);
		std::lock_guard lock(m_fileMutex);
		InLogFile writing;
		m_file.write(paragraph);
	}

	void CLogger::writeImage(LogLevel level, const String& text, const Image& image)
	{
		// Tested here too, although writeEncodedImage tests again, to spare the scaling and
		// encoding of an image that would not be logged.
		if (!passes(level))
			return;
		const int32 maxSize = m_maxImageSize.load();
		const int32 quality = m_imageQuality.load();
		// With the default limit of 256, an image of 256 by 100 is embedded as it is, while one of
		// 300 by 100 is fitted into 256 by 256 first.
		const bool tooLarge = image.width() > uint32(maxSize) || image.height() > uint32(maxSize);
		const Image fitted = tooLarge ? image.fitted(maxSize, maxSize) : Image();
		// A reference, so an image within the limit is not copied.
		const Image& embedded = tooLarge ? fitted : image;

		MemoryWriter encoded;
		// Quality 100 selects PNG; every lower value is handed to the JPEG encoder.
		const bool png = (quality == 100);
		const bool ok = png ? ImageCodec::EncodePNG(embedded, encoded) : ImageCodec::EncodeJPEG(embedded, encoded, quality);
		if (!ok)
		{
			// Nothing to embed (an empty image): the text still reaches the log.
			write(level, text);
			return;
		}
		const MemoryReader bytes = encoded.retrieve();
		writeEncodedImage(level, text, bytes.data(), std::size_t(bytes.size()), png, int32(embedded.width()), int32(embedded.height()));
	}

	// Skips the level and enabled tests and escapes nothing, so the caller must pass finished
	// HTML. A call made while this thread is writing the log is dropped.
	void CLogger::writeRaw(const String& html)
	{
		if (t_inLogFile)
			return;
		std::lock_guard lock(m_fileMutex);
		InLogFile writing;
		m_file.write(html + u"\r\n");
	}

	// The id is noted before the level test in write, so a line that the output level holds back
	// counts as said and does not appear later under that id.
	void CLogger::writeOnce(LogLevel level, const String& text, int32 id)
	{
		{
			std::lock_guard lock(m_onceMutex);
			// The ids are kept sorted for the binary search; inserting at the found place keeps
			// them so, as 5 goes between 2 and 7.
			const auto it = std::lower_bound(m_onceIds.begin(), m_onceIds.end(), id);
			if (it != m_onceIds.end() && *it == id)
				return;
			m_onceIds.insert(it, id);
		}
		write(level, text);
	}

	// Numbers count the table's lines from 0, and one past the end gives a null pointer and length
	// 0. The pointer leads into the shared buffer, so it holds only until the table is loaded
	// again, and the length includes the closing NUL.
	std::pair<const char16_t*, std::size_t> CLogger::getMessage(uint32 number) const
	{
		// The last offset marks the end and is no message. The empty test comes first because
		// size() - 1 would wrap around on an empty table.
		if (m_offsets.empty() || number >= m_offsets.size() - 1)
			return { nullptr, 0 };
		const uint32 begin = m_offsets[number];
		const uint32 end = m_offsets[number + 1];
		// The last line's length takes in the extra NUL as well.
		return { m_messages.data() + begin, std::size_t(end - begin) };
	}

	// Reads the credits before taking the file lock. A missing credits file simply leaves the list
	// empty, and the page is still closed.
	void CLogger::writeFoot() noexcept
	{
		std::vector<String> credits;
		try
		{
			if (FileSystem::Exists(m_paths.credits))
			{
				TextReader reader(m_paths.credits, TextEncoding::UTF8);
				String line;
				while (reader.readLine(line))
					credits.push_back(line);
			}
		}
		catch (const std::exception&)
		{
			// A list cut short would name libraries without their text: none is written.
			credits.clear();
		}
		std::lock_guard lock(m_fileMutex);
		InLogFile writing;
		if (m_fileOpen.load())
		{
			// The closing tags go on their own, so that the page ends as a page does even when there was no
			// memory for the credits.
			try
			{
				m_file.write(LogHTML::Credits(credits));
			}
			catch (const std::exception&)
			{
			}
			m_file.write(LogHTML::PageEnd);
		}
		m_file.close();
		// From here on passes refuses every message, whatever the enabled flag says.
		m_fileOpen.store(false);
	}
}
