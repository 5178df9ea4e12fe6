/*
 * Declares the clipboard implementation that works on the desktop's clipboard and falls back to
 * empty answers without one.
 */
#pragma once
#include "ITovelClipboard.hpp"

namespace tvl
{
	class CClipboard final : public ITovelClipboard
	{
	public:
		void setWindow(WindowHandle window) override;
		ClipboardContent getContentType() override;
		String getText() override;
		Image getImage() override;
		std::vector<FilePath> getFilePaths() override;
		void setText(const String& text) override;
		void setImage(const Image& image) override;
		void clear() override;

	private:
		// False, logged once, where the desktop clipboard cannot be reached.
		bool available();

		WindowHandle m_window = nullptr;
		// Refilled by each getFilePaths, which returns a copy of it.
		std::vector<FilePath> m_paths;
	};
}
