#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The desktop clipboard through GTK, run on the window thread whichever thread calls. One toolkit
// owns the clipboard for the whole process, so that a copy and a paste of this program never wait
// on each other.
namespace tvl::platform::clipboard
{
	// False where no clipboard can be reached (no display); every call below then finds nothing.
	bool Available();

	bool HasText();
	bool HasImage();
	bool HasFiles();

	// UTF-8; empty when there is no text.
	std::string GetText();
	void SetText(const std::string& utf8);

	// Straight RGBA rows, top row first; false when there is no image.
	bool GetImage(std::vector<std::uint8_t>& rgba, int& width, int& height);
	// Copies the picture's red, green and blue (RGBA rows); false when the clipboard cannot take it.
	bool SetImage(const std::uint8_t* rgba, int width, int height);

	// The local paths of the copied files, UTF-8.
	std::vector<std::string> GetFiles();

	void Clear();
}
