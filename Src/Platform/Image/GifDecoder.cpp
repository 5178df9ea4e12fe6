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

		void ClearRect(std::vector<std::uint8_t>& canvas, std::uint32_t canvasWidth, std::uint32_t canvasHeight, const Rect& r)
		{
			for (int y = std::max(r.y, 0); y < std::min<int64_t>(int64_t(r.y) + r.h, canvasHeight); ++y)
				for (int x = std::max(r.x, 0); x < std::min<int64_t>(int64_t(r.x) + r.w, canvasWidth); ++x)
					std::memset(&canvas[(std::size_t(y) * canvasWidth + x) * 4], 0, 4);
		}
	}

	bool DecodeGIF(const std::uint8_t* data, const std::size_t size, const bool firstOnly, const std::uint32_t maxSide, const FrameTarget& target)
	{
		if (!data || size == 0)
			return false;
		Source src{ data, size, 0 };
		int error = 0;
		std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, ReadFromMemory, &error));
		if (!gif)
			return false;

		const std::uint32_t cw = static_cast<std::uint32_t>(gif->SWidth);
		const std::uint32_t ch = static_cast<std::uint32_t>(gif->SHeight);
		if (gif->SWidth <= 0 || gif->SHeight <= 0 || cw > maxSide || ch > maxSide)
			return false;
		// An LZW code of at most 12 bits stands for at most 4096 pixels.
		if (!FitsDecodeBudget(std::uint64_t(cw) * ch, size, 4096))
			return false;
		const std::size_t frameBytes = std::size_t(cw) * ch * 4;

		std::vector<std::uint8_t> canvas(frameBytes, 0);
		std::vector<std::uint8_t> saved;
		GraphicsControlBlock pending{ DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
		int lastDisposal = DISPOSAL_UNSPECIFIED;
		Rect lastRect;
		std::size_t usedBytes = frameBytes;
		std::size_t delivered = 0;

		for (;;)
		{
			GifRecordType type;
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

			// What the previous frame asked to leave behind.
			if (lastDisposal == DISPOSE_BACKGROUND)
				ClearRect(canvas, cw, ch, lastRect);
			else if (lastDisposal == DISPOSE_PREVIOUS && !saved.empty())
				canvas = saved;
			if (pending.DisposalMode == DISPOSE_PREVIOUS)
			{
				if (saved.empty())
					usedBytes += frameBytes;
				saved = canvas;
			}

			// One line at a time: a hostile descriptor cannot make us allocate its whole raster.
			std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
			static constexpr int PassStart[4] = { 0, 4, 2, 1 };
			static constexpr int PassStep[4] = { 8, 8, 4, 2 };
			const int passes = desc.Interlace ? 4 : 1;
			for (int pass = 0; pass < passes; ++pass)
			{
				const int start = desc.Interlace ? PassStart[pass] : 0;
				const int step = desc.Interlace ? PassStep[pass] : 1;
				for (int row = start; row < desc.Height; row += step)
				{
					if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
						return false;
					const int64_t y = int64_t(desc.Top) + row;
					if (y < 0 || y >= ch)
						continue;
					for (int x = 0; x < desc.Width; ++x)
					{
						const int64_t cx = int64_t(desc.Left) + x;
						const int index = line[static_cast<std::size_t>(x)];
						if (cx >= cw || index == pending.TransparentColor || index >= map->ColorCount)
							continue;
						const GifColorType& c = map->Colors[index];
						std::uint8_t* px = &canvas[(std::size_t(y) * cw + std::size_t(cx)) * 4];
						px[0] = c.Red;
						px[1] = c.Green;
						px[2] = c.Blue;
						px[3] = 255;
					}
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
			pending = GraphicsControlBlock{ DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
		}
		return delivered > 0;
	}
}
