#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

// The common dialogs on GTK, modal on the window thread. Texts and paths are UTF-8.
namespace tvl::platform::dialog
{
	enum class Kind
	{
		OpenFile,
		SaveFile,
		Folder,
		Color,
		Font,
	};

	struct FileFilter
	{
		std::string name;
		// Wildcards such as "*.png", matched without regard to case.
		std::vector<std::string> patterns;
	};

	struct Request
	{
		Kind kind = Kind::OpenFile;
		SDL_Window* owner = nullptr;
		std::string title;
		std::vector<FileFilter> filters;
		std::string initialFolder;
		// Colours as 0x00BBGGRR.
		std::uint32_t initialColor = 0xFFFFFF;
		std::array<std::uint32_t, 16> customColors{};
		std::string fontFamily;
		int fontPoints = 12;
	};

	struct Answer
	{
		// False when the dialog was cancelled or could not be shown.
		bool accepted = false;
		std::string path;
		std::uint32_t color = 0;
		std::string fontFamily;
		// Tenths of a point.
		int fontSizeTenths = 0;
		int fontWeight = 400;
		bool fontItalic = false;
	};

	// Shows the dialog and waits for the user (window thread).
	Answer Run(const Request& request);
	// Whether dialogs can be shown: the desktop module loads and GTK starts, or a test answers them (window thread).
	bool Available();

	// Answers in place of the dialogs (tests); an empty function restores them.
	void SetHandlerForTesting(std::function<Answer(const Request&)> handler);
}
