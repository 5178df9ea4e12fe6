#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/Optional.hpp"

namespace tvl
{
	struct FontSelection
	{
		String name;
		// Points.
		int32 size = 0;
		// 0 regular, 1 bold, 2 italic, 3 bold italic.
		int32 style = 0;
	};

	// The common dialogs. Each comes in two halves: the requesting one (main thread) posts to the
	// mailbox and waits; the serving one (the show... operations) runs on the window thread.
	class ITovelDialog
	{
	public:
		static ITovelDialog* Create();

		virtual ~ITovelDialog() = default;
		virtual void setWindow(WindowHandle window) = 0;
		virtual void showOpenFile() = 0;
		// The filter is description and pattern pairs, each followed by a line feed ("Images\n*.png;*.jpg\n").
		virtual Optional<FilePath> getOpenFile(const String& title, const String& filter, const String& initialFolder) = 0;
		virtual void showSaveFile() = 0;
		virtual Optional<FilePath> getSaveFile(const String& title, const String& filter, const String& initialFolder) = 0;
		virtual void showColor() = 0;
		virtual Optional<Color> chooseColor() = 0;
		virtual void showFolder() = 0;
		virtual Optional<FilePath> selectFolder(const String& initialFolder) = 0;
		virtual void showFont() = 0;
		virtual Optional<FontSelection> chooseFont() = 0;
	};
}
