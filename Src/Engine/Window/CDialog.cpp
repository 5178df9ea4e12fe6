/*
 * Runs the desktop's file, folder, colour and font dialogs in two halves. The requesting half
 * stores its arguments in members, posts a request code and waits; the showing half, on the window
 * thread, reads those members, runs the dialog and stores the result. The members have no lock of
 * their own: the exchange relies on the requester waiting until the result is there. Text and
 * paths are converted to UTF-8 on the way out and back on return.
 */
#include "CDialog.hpp"
#include <algorithm>
#include <atomic>
#include "../Core/ITovelNotifier.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/NativePath.hpp"
#include <Platform/Dialog/Dialogs.hpp>

namespace tvl
{
	namespace dialog = platform::dialog;

	namespace
	{
		// Without a display or the desktop module every dialog answers as cancelled; the log says why, once.
		dialog::Answer Show(const dialog::Request& request)
		{
			if (dialog::Available())
				return dialog::Run(request);
			static std::atomic_flag logged;
			if (!logged.test_and_set())
				Log(LogLevel::Info, u"ダイアログはこの環境では使用できません。");
			return dialog::Answer();
		}

		// "description\npatterns\n..." into filters; the patterns of one entry are separated by ";".
		std::vector<dialog::FileFilter> ParseFilter(const String& filter)
		{
			std::vector<String> lines;
			String line;
			for (const char16_t c : filter)
			{
				if (c == u'\n')
				{
					lines.push_back(std::move(line));
					// A moved-from string has no specified content, so it is cleared before reuse.
					line.clear();
				}
				else
				{
					line.push_back(c);
				}
			}
			// The last line counts even without a closing line feed.
			if (!line.empty())
				lines.push_back(std::move(line));

			std::vector<dialog::FileFilter> filters;
			// Lines are taken in pairs, and a description without a pattern line is dropped.
			// "Images\n*.png; *.jpg\n" gives one filter named Images with the patterns *.png and
			// *.jpg.
			for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
			{
				dialog::FileFilter f;
				f.name = Unicode::ToUTF8(lines[i]);
				String pattern;
				// The added ";" flushes the last pattern through the same branch as the others.
				for (const char16_t c : lines[i + 1] + u";")
				{
					if (c != u';')
					{
						pattern.push_back(c);
						continue;
					}
					// Drops empty pieces, such as the one between the separators in
					// "*.png;;*.jpg".
					if (const String p = pattern.trimmed(); !p.empty())
						f.patterns.push_back(Unicode::ToUTF8(p));
					pattern.clear();
				}
				filters.push_back(std::move(f));
			}
			return filters;
		}

		dialog::Request FileRequest(dialog::Kind kind, WindowHandle owner, const String& title, const String& filter, const String& folder)
		{
			dialog::Request r;
			r.kind = kind;
			r.owner = owner;
			r.title = Unicode::ToUTF8(title);
			r.filters = ParseFilter(filter);
			// An empty folder leaves the request's starting folder unset.
			if (!folder.empty())
				r.initialFolder = detail::NativePath(folder);
			return r;
		}

		// A cancelled dialog gives none, an accepted one the full path.
		Optional<FilePath> PathOf(const dialog::Answer& a)
		{
			if (!a.accepted)
				return none;
			return FileSystem::FullPath(Unicode::FromUTF8(a.path));
		}

		// The requesting half: the window thread fills the result while this waits.
		template <class T>
		const Optional<T>& Await(NotifierRequest code, const Optional<T>& result)
		{
			// Returns only after the request is done, so the reference below shows the new result.
			// It refers to a member of the dialog object, which the public methods copy into their
			// return value.
			RequestAndWait(code, NotifierPollInterval::Dialog);
			return result;
		}
	}

	ITovelDialog* ITovelDialog::Create()
	{
		return new CDialog();
	}

	CDialog::CDialog()
	{
		// The custom colours start out white.
		m_customColors.fill(0xFFFFFF);
	}

	void CDialog::setWindow(WindowHandle window)
	{
		m_window = window;
	}

	void CDialog::showFile(dialog::Kind kind, FileDialog& d)
	{
		// Overwrites the previous result in either case, so cancelling does not bring back an
		// older path.
		d.result = PathOf(Show(FileRequest(kind, m_window, d.title, d.filter, m_initialFolder)));
	}

	Optional<FilePath> CDialog::getFile(NotifierRequest code, FileDialog& d, const String& title, const String& filter, const String& initialFolder)
	{
		d.title = title;
		d.filter = filter;
		// One field serves the open, save and folder dialogs alike, so each request sets it again.
		m_initialFolder = initialFolder;
		return Await(code, d.result);
	}

	void CDialog::showOpenFile()
	{
		showFile(dialog::Kind::OpenFile, m_open);
	}

	Optional<FilePath> CDialog::getOpenFile(const String& title, const String& filter, const String& initialFolder)
	{
		return getFile(NotifierRequest::OpenFileDialog, m_open, title, filter, initialFolder);
	}

	void CDialog::showSaveFile()
	{
		// New names are fine here: a save dialog that only took existing files could never make one.
		showFile(dialog::Kind::SaveFile, m_save);
	}

	Optional<FilePath> CDialog::getSaveFile(const String& title, const String& filter, const String& initialFolder)
	{
		return getFile(NotifierRequest::SaveFileDialog, m_save, title, filter, initialFolder);
	}

	void CDialog::showColor()
	{
		// Cleared first, so the early return on cancel leaves no earlier colour behind.
		m_colorResult.reset();
		dialog::Request r;
		r.kind = dialog::Kind::Color;
		r.owner = m_window;
		r.initialColor = m_initialColor;
		std::copy(m_customColors.begin(), m_customColors.end(), r.customColors.begin());
		const dialog::Answer a = Show(r);
		if (!a.accepted)
			return;
		// Only the low 24 bits count, with red lowest: 0x0080FF is red 255, green 128, blue 0.
		// Masking also lets the search below compare like with like.
		const uint32 c = a.color & 0xFFFFFF;
		m_colorResult = Color(uint8(c & 0xFF), uint8((c >> 8) & 0xFF), uint8((c >> 16) & 0xFF), 255);
		// The chosen colour joins the custom ones, newest first, so the next dialog offers it.
		auto slot = std::find(m_customColors.begin(), m_customColors.end(), c);
		if (slot == m_customColors.end())
			slot = m_customColors.end() - 1; // the oldest makes room
		// Moves the slot to the front and shifts those before it back by one. Choosing C from A B
		// C D gives C A B D; a new X first brings D to the front and then overwrites it, giving X
		// A B C.
		std::rotate(m_customColors.begin(), slot, slot + 1);
		m_customColors[0] = c;
	}

	Optional<Color> CDialog::chooseColor()
	{
		return Await(NotifierRequest::ColorDialog, m_colorResult);
	}

	void CDialog::showFolder()
	{
		// The folder dialog takes neither title nor filter, so both go in empty.
		m_folderResult = PathOf(Show(FileRequest(dialog::Kind::Folder, m_window, String(), String(), m_initialFolder)));
	}

	Optional<FilePath> CDialog::selectFolder(const String& initialFolder)
	{
		// An empty folder is kept empty rather than resolved, so FileRequest sets no starting
		// folder.
		m_initialFolder = initialFolder.empty() ? String() : FileSystem::FullPath(initialFolder);
		return Await(NotifierRequest::FolderDialog, m_folderResult);
	}

	void CDialog::showFont()
	{
		// Cleared first, so that cancelling gives none.
		m_fontResult.reset();
		dialog::Request r;
		r.kind = dialog::Kind::Font;
		r.owner = m_window;
		// 16 pixels at the desktop's 96 dots per inch.
		r.fontFamily = "メイリオ";
		r.fontPoints = 12;
		const dialog::Answer a = Show(r);
		if (!a.accepted)
			return;
		// Weights from 700 up count as bold. The style number below is 0 for plain, 1 for bold, 2
		// for italic and 3 for both, so weight 700 with italic gives 3 and weight 600 with italic
		// gives 2.
		const bool bold = a.fontWeight >= 700;
		m_fontResult = FontSelection{ Unicode::FromUTF8(a.fontFamily), a.fontSizeTenths / 10, bold ? (a.fontItalic ? 3 : 1) : (a.fontItalic ? 2 : 0) };
	}

	Optional<FontSelection> CDialog::chooseFont()
	{
		return Await(NotifierRequest::FontDialog, m_fontResult);
	}
}
