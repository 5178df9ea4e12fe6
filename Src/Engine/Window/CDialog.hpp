/*
 * Declares the component behind the open, save, colour, folder and font dialogs. Each dialog has a
 * show method without arguments or return value and a second method that returns an Optional, so
 * whatever passes between the two has to sit in the private fields. Opening and saving share two
 * helpers and differ in the record they pass.
 */
#pragma once
#include <array>
#include "../Core/ITovelNotifier.hpp"
#include "ITovelDialog.hpp"
#include <Platform/Dialog/Dialogs.hpp>

namespace tvl
{
	class CDialog final : public ITovelDialog
	{
	public:
		CDialog();
		void setWindow(WindowHandle window) override;
		void showOpenFile() override;
		Optional<FilePath> getOpenFile(const String& title, const String& filter, const String& initialFolder) override;
		void showSaveFile() override;
		Optional<FilePath> getSaveFile(const String& title, const String& filter, const String& initialFolder) override;
		void showColor() override;
		Optional<Color> chooseColor() override;
		void showFolder() override;
		Optional<FilePath> selectFolder(const String& initialFolder) override;
		void showFont() override;
		Optional<FontSelection> chooseFont() override;

	private:
		// One record each for opening and saving, so the title, filter and result of one never
		// overwrite those of the other.
		struct FileDialog
		{
			String title;
			String filter;
			Optional<FilePath> result;
		};
		void showFile(platform::dialog::Kind kind, FileDialog& d);
		Optional<FilePath> getFile(NotifierRequest code, FileDialog& d, const String& title, const String& filter, const String& initialFolder);

		WindowHandle m_window = nullptr;
		FileDialog m_open;
		FileDialog m_save;
		// Shared by the file and folder dialogs.
		String m_initialFolder;
		Optional<Color> m_colorResult;
		Optional<FilePath> m_folderResult;
		Optional<FontSelection> m_fontResult;
		// 0x00BBGGRR; the custom colours keep the user's choices while the component lives.
		uint32 m_initialColor = 0xFFFFFF;
		std::array<uint32, 16> m_customColors;
	};
}
