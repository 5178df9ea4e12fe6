#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "../Dialog/Dialogs.hpp"

// GTK, and with it GDK, Pango, Cairo, ATK and their own libraries, is used only by the dialogs and the clipboard:
// it lives in the engine's desktop module (engine/dll/desktop), loaded when one of them is first used.
namespace tvl::platform::desktop
{
	// What the module does with GTK, always on the window thread. Everything but start is called only after start
	// succeeded.
	class IDesktop
	{
	public:
		// Starts GTK once; false without a display it can open.
		virtual bool start() = 0;
		// Serves GTK's pending work, such as other programs asking for what this one copied.
		virtual void iterate() = 0;

		// The clipboard, as in Clipboard.hpp.
		virtual bool hasText() = 0;
		virtual bool hasImage() = 0;
		virtual bool hasFiles() = 0;
		virtual std::string getText() = 0;
		virtual void setText(const std::string& utf8) = 0;
		virtual bool getImage(std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;
		virtual bool setImage(const std::uint8_t* rgba, int width, int height) = 0;
		virtual std::vector<std::string> getFiles() = 0;
		virtual void clear() = 0;

		// Shows the dialog, kept above the X window ownerWindow (0 for none), and waits for the user.
		virtual dialog::Answer runDialog(const dialog::Request& request, unsigned long ownerWindow) = 0;

	protected:
		~IDesktop() = default;
	};
}
