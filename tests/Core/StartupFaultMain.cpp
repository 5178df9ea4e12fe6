// An application whose start-up fails at the step TOVEL_TEST_FAULT names ("gdiplus", "qr", "wave"): the
// fault is set before the engine starts, while the program's statics are made.
#include <cstdlib>
#include <cstring>
#include <Engine/Image/CGDIPlus.hpp>
#include <Platform/Library/SharedLibrary.hpp>

namespace
{
	const bool g_faultSet = [] {
		const char* fault = std::getenv("TOVEL_TEST_FAULT");
		if (!fault)
			return false;
		if (std::strcmp(fault, "gdiplus") == 0)
			tvl::CGDIPlus::LibraryStarts = false;
		else if (std::strcmp(fault, "qr") == 0)
			tvl::platform::OverrideLibrary("Engine/dll/libqrencode/libqrencode.dll", "/nonexistent/libqrencode.so.4");
		else if (std::strcmp(fault, "wave") == 0)
			tvl::platform::OverrideLibrary("Engine/dll/SoundTouch/SoundTouch.dll", "/nonexistent/libSoundTouchDll.so.1");
		return true;
	}();
}

void Main()
{
}
