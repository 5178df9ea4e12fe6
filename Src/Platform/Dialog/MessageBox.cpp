/*
 * Shows a modal message box through SDL and returns the id of the pressed button. Both public
 * overloads end in Show: one passes a button set and default id directly, the other first decodes
 * them and the icon from a style word. Show turns the set into labelled buttons, marks those that
 * Return and Escape press, and falls back to stderr with the default answer when no box can be
 * shown.
 */
#include "MessageBox.hpp"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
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
		// An empty variable counts as unset; one non-empty display variable is enough to allow
		// boxes.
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

	namespace
	{
		struct Button
		{
			int id;
			const char* label;
		};

		std::vector<Button> ButtonsOf(MessageBoxButtons set)
		{
			switch (set)
			{
			case MessageBoxButtons::OKCancel: return { { IDOK, "OK" }, { IDCANCEL, "Cancel" } };
			case MessageBoxButtons::AbortRetryIgnore: return { { IDABORT, "Abort" }, { IDRETRY, "Retry" }, { IDIGNORE, "Ignore" } };
			case MessageBoxButtons::YesNoCancel: return { { IDYES, "Yes" }, { IDNO, "No" }, { IDCANCEL, "Cancel" } };
			case MessageBoxButtons::YesNo: return { { IDYES, "Yes" }, { IDNO, "No" } };
			case MessageBoxButtons::RetryCancel: return { { IDRETRY, "Retry" }, { IDCANCEL, "Cancel" } };
			case MessageBoxButtons::CancelTryContinue: return { { IDCANCEL, "Cancel" }, { IDTRYAGAIN, "Try Again" }, { IDCONTINUE, "Continue" } };
			case MessageBoxButtons::OK: break;
			}
			// Also reached by a value outside the enum, so the list is never empty and the size()
			// - 1 in the style-word overload cannot wrap.
			return { { IDOK, "OK" } };
		}

		// What Escape and closing the box answer: Cancel where there is one.
		int EscapeAnswer(MessageBoxButtons set)
		{
			switch (set)
			{
			case MessageBoxButtons::OK: return IDOK;
			case MessageBoxButtons::YesNo: return IDNO;
			default: return IDCANCEL;
			}
		}

		int Show(const std::string& caption, const std::string& text, MessageBoxButtons set, int defaultButton, Uint32 icon)
		{
			if (MessageBoxesGoToStderr())
				return WriteToStderr(caption, text, defaultButton);

			const std::vector<Button> buttons = ButtonsOf(set);
			const int escape = EscapeAnswer(set);
			std::vector<SDL_MessageBoxButtonData> data;
			for (const Button& b : buttons)
			{
				Uint32 flags = 0;
				// One button may carry both flags, as the single OK does; a default id outside the
				// set marks none.
				if (b.id == defaultButton)
					flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
				if (b.id == escape)
					flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
				data.push_back({ flags, b.id, b.label });
			}

			SDL_MessageBoxData box{};
			box.flags = icon | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
			box.window = nullptr;
			box.title = caption.c_str();
			box.message = text.c_str();
			box.numbuttons = static_cast<int>(data.size());
			box.buttons = data.data();
			int pressed = -1;
			if (SDL_ShowMessageBox(&box, &pressed) != 0)
				return WriteToStderr(caption, text, defaultButton);
			// SDL leaves -1 when the box was closed without a button, which counts as Escape.
			return pressed < 0 ? escape : pressed;
		}
	}

	int ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons, int defaultButton)
	{
		return Show(caption, text, buttons, defaultButton, SDL_MESSAGEBOX_INFORMATION);
	}

	int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style)
	{
		// For example, 0x133 holds set 3, icon 0x30 and default index 1: Yes/No/Cancel with the
		// warning icon and No as default.
		const unsigned set = style & 0xF;
		const MessageBoxButtons buttons = set <= 6 ? static_cast<MessageBoxButtons>(set) : MessageBoxButtons::OK;
		const std::vector<Button> list = ButtonsOf(buttons);
		// An index past the last button is clamped: 0x304 asks for index 3 of Yes/No and gets No.
		const std::size_t index = std::min<std::size_t>((style >> 8) & 0xF, list.size() - 1);
		Uint32 icon = SDL_MESSAGEBOX_INFORMATION;
		switch (style & 0xF0)
		{
		case MB_ICONERROR: icon = SDL_MESSAGEBOX_ERROR; break;
		case MB_ICONWARNING: icon = SDL_MESSAGEBOX_WARNING; break;
		default: break;
		}
		return Show(caption, text, buttons, list[index].id, icon);
	}
}
