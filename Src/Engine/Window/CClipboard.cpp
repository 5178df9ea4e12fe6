/*
 * Converts between the engine's strings, pictures and paths and the desktop clipboard's UTF-8 text
 * and raw RGBA bytes. Reads and writes ask available first: when the clipboard cannot be reached,
 * reads come back empty and writes do nothing.
 */
#include "CClipboard.hpp"
#include <atomic>
#include <cstring>
#include "../Core/Log.hpp"
#include <Platform/Desktop/Clipboard.hpp>

namespace tvl
{
	namespace clip = platform::clipboard;

	ITovelClipboard* ITovelClipboard::Create()
	{
		return new CClipboard();
	}

	void CClipboard::setWindow(WindowHandle window)
	{
		m_window = window;
	}

	bool CClipboard::available()
	{
		if (clip::Available())
			return true;
		// Shared by all instances; test_and_set returns false only to the first caller, even with
		// several threads. The clipboard itself is asked again on each call.
		static std::atomic_flag logged;
		if (!logged.test_and_set())
			Log(LogLevel::Info, u"クリップボードはこの環境では使用できません。");
		return false;
	}

	ClipboardContent CClipboard::getContentType()
	{
		if (!available())
			return ClipboardContent::Empty;
		// The order decides when several kinds are present: text wins over a picture, and a
		// picture over files.
		if (clip::HasText())
			return ClipboardContent::Text;
		if (clip::HasImage())
			return ClipboardContent::Image;
		if (clip::HasFiles())
			return ClipboardContent::FilePaths;
		return ClipboardContent::Empty;
	}

	String CClipboard::getText()
	{
		// The desktop's text is UTF-8 here, so no character is lost on the way.
		return available() ? Unicode::FromUTF8(clip::GetText()) : String();
	}

	Image CClipboard::getImage()
	{
		std::vector<uint8> rgba;
		int width = 0, height = 0;
		if (!available() || !clip::GetImage(rgba, width, height))
			return Image();
		Image image{ uint32(width), uint32(height) };
		// Copies only when both byte counts agree, so memcpy cannot run past either buffer.
		if (image.size_bytes() == rgba.size())
			std::memcpy(image.dataAsUint8(), rgba.data(), rgba.size());
		return image;
	}

	std::vector<FilePath> CClipboard::getFilePaths()
	{
		// Cleared even when the clipboard is unavailable, so an earlier list is not returned
		// again.
		m_paths.clear();
		if (available())
		{
			// Paths keep their full length: a shortened one would name another file.
			for (const std::string& path : clip::GetFiles())
				m_paths.push_back(FileSystem::FullPath(Unicode::FromUTF8(path)));
		}
		return m_paths;
	}

	void CClipboard::setText(const String& text)
	{
		if (available())
			clip::SetText(Unicode::ToUTF8(text));
	}

	void CClipboard::setImage(const Image& image)
	{
		// An empty picture leaves the clipboard's present content alone.
		if (available() && !image.isEmpty())
			clip::SetImage(image.dataAsUint8(), int(image.width()), int(image.height()));
	}

	void CClipboard::clear()
	{
		if (available())
			clip::Clear();
	}
}
