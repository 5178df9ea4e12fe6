#pragma once
#include <atomic>
#include <mutex>
#include <vector>
#include "ITovelLogger.hpp"
#include "../Foundation/TextWriter.hpp"

namespace tvl
{
	class CLogger final : public ITovelLogger
	{
	public:
		CLogger();
		~CLogger() override;
		bool init() override;
		void write(LogLevel level, const String& text) override;
		void writeImage(LogLevel level, const String& text, const Image& image) override;
		void writeRaw(const String& html) override;
		void writeOnce(LogLevel level, const String& text, int32 id) override;
		std::pair<const char16_t*, std::size_t> getMessage(uint32 number) const override;
		bool passes(LogLevel level) const override;

		// Where the log, the message table and the credit list are; set before init (tests).
		struct Paths
		{
			String logFile;       // empty: the executable's base name + "_log.html"
			String messages = u"Engine/LogMessages.txt";
			String credits = u"engine/Credits.txt";
		};
		void setPaths(const Paths& paths) { m_paths = paths; }

		// Writes a picture already encoded (PNG or JPEG) as an image paragraph, after the filter.
		void writeEncodedImage(LogLevel level, const String& text, const void* data, std::size_t size, bool png, int32 width, int32 height);

		int32 maxImageSize() const { return m_maxImageSize.load(); }
		int32 imageQuality() const { return m_imageQuality.load(); }
		int32 outputLevel() const { return m_outputLevel.load(); }

	private:
		void writeDebugger(LogLevel level, const String& text) const;
		void registerSettings();
		bool loadMessages();
		void writeFoot() noexcept;

		Paths m_paths;
		std::mutex m_fileMutex;
		TextWriter m_file;
		std::atomic<bool> m_fileOpen{ false };
		std::atomic<bool> m_enabled{ false };

		String m_messages;
		std::vector<uint32> m_offsets;

		std::mutex m_onceMutex;
		std::vector<int32> m_onceIds;

		std::atomic<int32> m_maxImageSize{ 0 };
		std::atomic<int32> m_imageQuality{ 0 };
		std::atomic<int32> m_outputLevel{ 2 };
	};

	// The pieces of the HTML log, exactly as written.
	namespace LogHTML
	{
		String Head(const String& name);
		String StyleSheet();
		// "<p class="info">" and so on.
		String ParagraphStart(LogLevel level);
		String Paragraph(LogLevel level, const String& text);
		String ImageParagraph(LogLevel level, const String& text, const String& base64, bool png, int32 width, int32 height);
		// The credit list. Its lines: "@@ name" opens a library, the others are its text.
		String Credits(const std::vector<String>& creditLines);
		// The credit list and the closing tags.
		String Foot(const std::vector<String>& creditLines);
	}
}
