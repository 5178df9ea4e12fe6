#pragma once
#include <algorithm>
#include "../Foundation/Grid.hpp"
#include "../Graphics/Texture.hpp"
#include "../Image/Image.hpp"

// What the depth-sensor components share to turn their buffers into pictures.
namespace tvl::sensor
{
	// Each cell, shifted right, through the colour function into the image (resized to the grid).
	template <class Cell, class Function>
	void Colorize(const Grid<Cell>& buffer, Image& image, const Function& color, unsigned shift)
	{
		image.resize(buffer.width(), buffer.height());
		Color* out = image.data();
		const Cell* in = buffer.data();
		for (std::size_t i = 0; i < buffer.num_elements(); ++i)
			out[i] = color(static_cast<Cell>(in[i] >> shift));
	}

	// A texture takes a picture of its own size; an empty one is made at the picture's size.
	inline bool TextureTakes(const DynamicTexture& texture, uint32 width, uint32 height)
	{
		return texture.isEmpty() || (uint32(texture.width()) == width && uint32(texture.height()) == height);
	}

	inline bool PictureTexture(const Image& picture, DynamicTexture& texture, bool& fresh)
	{
		if (picture.isEmpty() || !TextureTakes(texture, picture.width(), picture.height()))
			return false;
		fresh = false;
		return texture.fill(picture);
	}

	inline bool PictureCopy(const Image& picture, Image& image, bool& fresh)
	{
		if (picture.isEmpty())
			return false;
		image = picture;
		fresh = false;
		return true;
	}

	// A buffer through the colour function into the texture, by way of the scratch picture.
	template <class Cell, class Function>
	bool GridTexture(const Grid<Cell>& grid, Image& scratch, DynamicTexture& texture, const Function& color, unsigned shift, bool& fresh)
	{
		if (grid.isEmpty() || !color || !TextureTakes(texture, grid.width(), grid.height()))
			return false;
		Colorize(grid, scratch, color, shift);
		fresh = false;
		return texture.fill(scratch);
	}

	template <class Cell, class Function>
	bool GridImage(const Grid<Cell>& grid, Image& image, const Function& color, unsigned shift, bool& fresh)
	{
		if (grid.isEmpty() || !color)
			return false;
		Colorize(grid, image, color, shift);
		fresh = false;
		return true;
	}

	// Copies the rows of a locked frame, rowBytes each, or nothing when the frame's pitch or size
	// cannot hold them.
	inline bool CopyRows(const uint8* bits, int64 pitch, int64 size, uint8* out, int64 rowBytes, uint32 rows)
	{
		if (!bits || !out || rows == 0 || pitch < rowBytes || size < pitch * (int64(rows) - 1) + rowBytes)
			return false;
		for (uint32 y = 0; y < rows; ++y)
			std::copy_n(bits + pitch * y, rowBytes, out + rowBytes * y);
		return true;
	}
}
