#include "MessageBox.hpp"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tvl::platform
{
	bool MessageBoxesGoToStderr()
	{
		const char* mode = std::getenv("TOVEL_MESSAGEBOX");
		if (mode && std::strcmp(mode, "stderr") == 0)
			return true;
		const char* display = std::getenv("DISPLAY");
		const char* wayland = std::getenv("WAYLAND_DISPLAY");
		return (!display || !*display) && (!wayland || !*wayland);
	}

	namespace
	{
		int WriteToStderr(const std::string& caption, const std::string& text, int defaultButton)
		{
			std::fprintf(stderr, "[messagebox] %s: %s\n", caption.c_str(), text.c_str());
			std::fflush(stderr);
			return defaultButton;
		}
	}

	int ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons, int defaultButton)
	{
		if (MessageBoxesGoToStderr())
			return WriteToStderr(caption, text, defaultButton);

		std::vector<SDL_MessageBoxButtonData> data;
		const auto add = [&](int id, const char* label) {
			Uint32 flags = 0;
			if (id == defaultButton)
				flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
			if (id == IDCANCEL || (id == IDNO && buttons == MessageBoxButtons::YesNo) || (id == IDOK && buttons == MessageBoxButtons::OK))
				flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
			data.push_back({ flags, id, label });
		};
		switch (buttons)
		{
		case MessageBoxButtons::OK: add(IDOK, "OK"); break;
		case MessageBoxButtons::OKCancel: add(IDOK, "OK"); add(IDCANCEL, "Cancel"); break;
		case MessageBoxButtons::YesNo: add(IDYES, "Yes"); add(IDNO, "No"); break;
		case MessageBoxButtons::YesNoCancel: add(IDYES, "Yes"); add(IDNO, "No"); add(IDCANCEL, "Cancel"); break;
		}

		SDL_MessageBoxData box{};
		box.flags = SDL_MESSAGEBOX_INFORMATION;
		box.window = nullptr;
		box.title = caption.c_str();
		box.message = text.c_str();
		box.numbuttons = static_cast<int>(data.size());
		box.buttons = data.data();
		int pressed = -1;
		if (SDL_ShowMessageBox(&box, &pressed) != 0)
			return WriteToStderr(caption, text, defaultButton);
		// Closing the box without a button counts as its escape answer.
		return pressed < 0 ? (buttons == MessageBoxButtons::OK ? IDOK : IDCANCEL) : pressed;
	}
}
