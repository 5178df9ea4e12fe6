/*
 * Decodes a GIF held in memory into full-screen RGBA pictures, handing each to the caller's target
 * as soon as it is composited. giflib pulls bytes through a cursor over the input, and the main
 * loop walks the records: a graphics control extension sets the state for the next image, and an
 * image's lines are gathered in full before being painted on one canvas that persists between
 * frames. The previous frame's disposal must be applied before the new one is drawn, so its mode
 * and rectangle are carried from round to round.
 */
#include "ImageFiles.hpp"
#include "DecodeBudget.hpp"
#include <algorithm>
#include <cstring>
#include <memory>
#include <gif_lib.h>

namespace tvl::platform
{
	namespace
	{
		struct Source
		{
			const std::uint8_t* data;
			std::size_t size;
			std::size_t pos;
		};

		// Gives fewer bytes than asked once the data run out, which giflib takes as a failed read.
		// pos never passes size, so the subtraction cannot wrap.
		int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length)
		{
			auto* src = static_cast<Source*>(gif->UserData);
			if (length <= 0)
				return 0;
			const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), src->size - src->pos);
			std::memcpy(buffer, src->data + src->pos, n);
			src->pos += n;
			return static_cast<int>(n);
		}

		struct GifCloser
		{
			void operator()(GifFileType* gif) const
			{
				int error = 0;
				DGifCloseFile(gif, &error);
			}
		};

		struct Rect
		{
			int x = 0, y = 0, w = 0, h = 0;
		};

		// Makes the part of the rectangle on the canvas transparent black. The sums are 64-bit so
		// that offset plus extent cannot overflow an int.
		void ClearRect(std::vector<std::uint8_t>& canvas, std::uint32_t canvasWidth, std::uint32_t canvasHeight, const Rect& r)
		{
			for (int y = std::max(r.y, 0); y < std::min<int64_t>(int64_t(r.y) + r.h, canvasHeight); ++y)
				for (int x = std::max(r.x, 0); x < std::min<int64_t>(int64_t(r.x) + r.w, canvasWidth); ++x)
					std::memset(&canvas[(std::size_t(y) * canvasWidth + x) * 4], 0, 4);
		}
	}

	bool DecodeGIF(const std::uint8_t* data, const std::size_t size, const bool firstOnly, const std::uint32_t maxSide, const FrameTarget& target,
		DecodeNotes* notes)
	{
		if (!data || size == 0)
			return false;
		// Declared before the handle that points to it, so it is destroyed after the handle is
		// closed.
		Source src{ data, size, 0 };
		int error = 0;
		std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, ReadFromMemory, &error));
		if (!gif)
			return false;

		const std::uint32_t cw = static_cast<std::uint32_t>(gif->SWidth);
		const std::uint32_t ch = static_cast<std::uint32_t>(gif->SHeight);
		if (gif->SWidth <= 0 || gif->SHeight <= 0)
			return false;
		if (cw > maxSide || ch > maxSide)
		{
			if (notes)
				notes->tooLarge = true;
			return false;
		}
		// An LZW code of at most 12 bits stands for at most 4096 pixels.
		if (!FitsDecodeBudget(std::uint64_t(cw) * ch, size, 4096))
			return false;
		const std::size_t frameBytes = std::size_t(cw) * ch * 4;

		// The canvas is made once the first frame's data have all arrived: a file that claims a large
		// screen and ends early costs only the lines it held.
		std::vector<std::uint8_t> canvas;
		std::vector<std::uint8_t> saved;
		GraphicsControlBlock pending{ DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
		int lastDisposal = DISPOSAL_UNSPECIFIED;
		Rect lastRect;
		// Counts the canvas, the saved copy once it exists, and each frame delivered. At 4096 x
		// 4096 a picture is 64 MiB, so without a saved copy the canvas and 15 frames just fit in 1
		// GiB and the 16th frame fails the call.
		std::size_t usedBytes = frameBytes;
		std::size_t delivered = 0;
		// The frame's decoded lines, cut to the screen, and the screen row of each.
		std::vector<GifPixelType> lines;
		std::vector<std::uint32_t> lineRows;

		for (;;)
		{
			GifRecordType type;
			// An error between records only ends the loop, so frames already delivered still
			// count; one inside an image fails the whole call.
			if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
				break;
			if (type == TERMINATE_RECORD_TYPE)
				break;
			if (type == EXTENSION_RECORD_TYPE)
			{
				int code = 0;
				GifByteType* ext = nullptr;
				if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
					break;
				if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
					DGifExtensionToGCB(ext[0], ext + 1, &pending);
				// The remaining sub-blocks must be read through before the next record can be
				// found.
				while (ext)
					if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
						return false;
				continue;
			}
			if (type != IMAGE_DESC_RECORD_TYPE)
				continue;
			if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
				return false;

			const GifImageDesc& desc = gif->Image;
			const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
			if (desc.Width <= 0 || desc.Height <= 0 || !map)
				return false;

			// One line at a time: a hostile descriptor cannot make us allocate its whole raster, and only
			// the part of a line on the screen is kept.
			const int64_t left = std::max<int64_t>(desc.Left, 0);
			// With Left 90, Width 20 and a screen 100 wide, columns 90 to 99 are kept, 10 per
			// line. An image wholly off the screen keeps none but still yields a frame.
			const int64_t right = std::min<int64_t>(int64_t(desc.Left) + desc.Width, cw);
			const std::size_t kept = right > left ? std::size_t(right - left) : 0;
			std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
			lines.clear();
			lineRows.clear();
			// Rows arrive in four passes when interlaced: for a height of 10 they are 0 8, then 4,
			// then 2 6, then 1 3 5 7 9.
			static constexpr int PassStart[4] = { 0, 4, 2, 1 };
			static constexpr int PassStep[4] = { 8, 8, 4, 2 };
			const int passes = desc.Interlace ? 4 : 1;
			for (int pass = 0; pass < passes; ++pass)
			{
				const int start = desc.Interlace ? PassStart[pass] : 0;
				const int step = desc.Interlace ? PassStep[pass] : 1;
				for (int row = start; row < desc.Height; row += step)
				{
					// Lines off the screen are decoded too, as the compressed stream can only be
					// read in order.
					if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
						return false;
					const int64_t y = int64_t(desc.Top) + row;
					if (y < 0 || y >= ch || kept == 0)
						continue;
					const auto from = line.begin() + std::ptrdiff_t(left - desc.Left);
					lines.insert(lines.end(), from, from + std::ptrdiff_t(kept));
					lineRows.push_back(static_cast<std::uint32_t>(y));
				}
			}

			if (canvas.empty())
				canvas.assign(frameBytes, 0);
			// What the previous frame asked to leave behind.
			if (lastDisposal == DISPOSE_BACKGROUND)
				ClearRect(canvas, cw, ch, lastRect);
			else if (lastDisposal == DISPOSE_PREVIOUS && !saved.empty())
				canvas = saved;
			// Taken after the previous disposal and before this frame is painted, so restoring it
			// removes exactly this frame.
			if (pending.DisposalMode == DISPOSE_PREVIOUS)
			{
				if (saved.empty())
					usedBytes += frameBytes;
				saved = canvas;
			}
			for (std::size_t i = 0; i < lineRows.size(); ++i)
			{
				const GifPixelType* indices = lines.data() + i * kept;
				std::uint8_t* px = &canvas[(std::size_t(lineRows[i]) * cw + std::size_t(left)) * 4];
				for (std::size_t x = 0; x < kept; ++x, px += 4)
				{
					const int index = indices[x];
					// Transparent and out-of-palette indices leave what the canvas already shows.
					if (index == pending.TransparentColor || index >= map->ColorCount)
						continue;
					const GifColorType& c = map->Colors[index];
					px[0] = c.Red;
					px[1] = c.Green;
					px[2] = c.Blue;
					px[3] = 255;
				}
			}

			usedBytes += frameBytes;
			if (usedBytes > MaxDecodedBytes)
				return false;
			std::uint8_t* out = target(cw, ch);
			if (!out)
				return false;
			std::memcpy(out, canvas.data(), frameBytes);
			++delivered;
			if (firstOnly)
				break;
			lastDisposal = pending.DisposalMode;
			lastRect = Rect{ desc.Left, desc.Top, desc.Width, desc.Height };
			// A control block governs one image only; the next starts from the defaults.
			pending = GraphicsControlBlock{ DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
		}
		return delivered > 0;
	}
}
