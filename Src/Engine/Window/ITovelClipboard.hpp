#pragma once
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Image/Image.hpp"

namespace tvl
{
	enum class ClipboardContent : int32
	{
		Empty = 0,
		Text = 1,
		Image = 2,
		FilePaths = 3,
	};

	class ITovelClipboard
	{
	public:
		static ITovelClipboard* Create();

		virtual ~ITovelClipboard() = default;
		virtual void setWindow(WindowHandle window) = 0;
		// Text before a picture before files, when several are offered.
		virtual ClipboardContent getContentType() = 0;
		virtual String getText() = 0;
		// Opaque: alpha is 255 everywhere.
		virtual Image getImage() = 0;
		// Full paths with "/" separators.
		virtual std::vector<FilePath> getFilePaths() = 0;
		virtual void setText(const String& text) = 0;
		// Red, green and blue are copied; alpha is not.
		virtual void setImage(const Image& image) = 0;
		virtual void clear() = 0;
	};
}
