#include "ImageFiles.hpp"
#include "DecodeBudget.hpp"
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <tiffio.h>

namespace tvl::platform
{
	namespace
	{
		struct MemoryFile
		{
			const std::uint8_t* data = nullptr; // reading
			std::vector<std::uint8_t>* out = nullptr; // writing
			std::size_t size = 0;
			std::size_t pos = 0;
		};

		MemoryFile* Mem(thandle_t h) { return static_cast<MemoryFile*>(h); }

		tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size)
		{
			MemoryFile* m = Mem(h);
			if (size <= 0 || m->pos >= m->size)
				return 0;
			const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m->size - m->pos);
			const std::uint8_t* src = m->out ? m->out->data() : m->data;
			std::memcpy(buffer, src + m->pos, n);
			m->pos += n;
			return static_cast<tmsize_t>(n);
		}

		// libtiff is C: a buffer that cannot grow is a failed write or seek, never an exception through it.
		bool Grow(MemoryFile& m, std::size_t size)
		{
			try
			{
				if (size > m.out->size())
					m.out->resize(size);
				return true;
			}
			catch (const std::bad_alloc&)
			{
				return false;
			}
		}

		tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size)
		{
			MemoryFile* m = Mem(h);
			if (!m->out || size < 0)
				return -1;
			const std::size_t n = static_cast<std::size_t>(size);
			if (!Grow(*m, m->pos + n))
				return -1;
			std::memcpy(m->out->data() + m->pos, buffer, n);
			m->pos += n;
			m->size = m->out->size();
			return size;
		}

		toff_t SeekProc(thandle_t h, toff_t offset, int whence)
		{
			MemoryFile* m = Mem(h);
			std::int64_t base = 0;
			if (whence == SEEK_CUR)
				base = static_cast<std::int64_t>(m->pos);
			else if (whence == SEEK_END)
				base = static_cast<std::int64_t>(m->size);
			const std::int64_t target = base + static_cast<std::int64_t>(offset);
			if (target < 0)
				return static_cast<toff_t>(-1);
			// Readers may not seek past the data; writers grow the file when they write there.
			if (!m->out && static_cast<std::uint64_t>(target) > m->size)
				return static_cast<toff_t>(-1);
			if (m->out && static_cast<std::size_t>(target) > m->out->size())
			{
				if (!Grow(*m, static_cast<std::size_t>(target)))
					return static_cast<toff_t>(-1);
				m->size = static_cast<std::size_t>(target);
			}
			m->pos = static_cast<std::size_t>(target);
			return static_cast<toff_t>(m->pos);
		}

		// Raw bytes of the page per byte of its data at the best its compression does.
		std::uint64_t BestCompression(TIFF* tif)
		{
			std::uint16_t compression = COMPRESSION_NONE;
			TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
			switch (compression)
			{
			case COMPRESSION_NONE: return 1;
			case COMPRESSION_PACKBITS: return 64;
			default: return 8192; // a blank fax row is a bit
			}
		}

		// The page's blocks of data all lie in the file and can hold its raw bytes at the best their
		// compression does: then its frame is worth allocating. A page that claims more than its data
		// hold is refused before its picture is made.
		bool BlocksCanHold(TIFF* tif, std::size_t size, std::uint64_t rawBytes)
		{
			const std::uint32_t blocks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
			if (blocks == 0)
				return false;
			std::uint64_t held = 0;
			for (std::uint32_t i = 0; i < blocks; ++i)
			{
				int error = 0;
				const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
				const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
				if (error || bytes == 0 || offset > size || bytes > size - offset)
					return false;
				held += bytes;
			}
			return FitsDecodeBudget(rawBytes, held, BestCompression(tif));
		}

		int CloseProc(thandle_t) { return 0; }
		toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(Mem(h)->size); }
		// libtiff's RGBA reader fails uncompressed tiles unless it reads them from a mapping. It only
		// reads through one, as it would a file mapped read-only.
		int MapProc(thandle_t h, void** base, toff_t* size)
		{
			const MemoryFile* m = Mem(h);
			if (m->out || !m->data)
				return 0;
			*base = const_cast<std::uint8_t*>(m->data);
			*size = static_cast<toff_t>(m->size);
			return 1;
		}
		void UnmapProc(thandle_t, void*, toff_t) {}

		// Corrupt files are reported through the caller's result, not printed.
		int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

		struct TiffCloser
		{
			void operator()(TIFF* tif) const { TIFFClose(tif); }
		};

		std::unique_ptr<TIFF, TiffCloser> Open(MemoryFile& file, const char* mode)
		{
			TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
			if (!options)
				return nullptr;
			TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
			TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
			TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(MaxDecodedBytes / 2));
			TIFF* tif = TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
			TIFFOpenOptionsFree(options);
			return std::unique_ptr<TIFF, TiffCloser>(tif);
		}

		// Grey or RGB pages of 8 or 16 bits whose extra samples, if any, begin with alpha. Their
		// samples are read as stored: libtiff's RGBA reader premultiplies some of these and drops
		// the alpha of others.
		struct StoredLayout
		{
			std::uint16_t bits = 0;
			std::uint16_t samples = 0; // per pixel
			std::uint16_t colours = 0; // 1 grey, 3 RGB; alpha, when there is one, follows
			bool separate = false; // one plane per sample
			bool alpha = false;
			bool associated = false; // colour stored premultiplied
		};

		bool HasStoredLayout(TIFF* tif, StoredLayout& layout)
		{
			std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, extraCount = 0;
			std::uint16_t* extra = nullptr;
			if (!TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) || !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples)
				|| !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar))
				return false;
			TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
			if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
				extraCount = 0;
			const std::uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
			if (colours == 0 || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || samples != colours + extraCount)
				return false;
			if (extraCount > 0 && (!extra || (extra[0] != EXTRASAMPLE_ASSOCALPHA && extra[0] != EXTRASAMPLE_UNASSALPHA)))
				return false;
			layout.bits = bits;
			layout.samples = samples;
			layout.colours = colours;
			layout.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
			layout.alpha = extraCount > 0;
			layout.associated = layout.alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
			return true;
		}

		// Sample k of a pixel at its stored depth; 16-bit samples are already in host order.
		unsigned Sample(const std::uint8_t* pixel, unsigned k, std::uint16_t bits)
		{
			if (bits == 8)
				return pixel[k];
			std::uint16_t v;
			std::memcpy(&v, pixel + k * 2, 2);
			return v;
		}

		// Premultiplied colour made straight at the depth it is stored in, so translucent pixels
		// keep the precision that cutting to 8 bits first would lose.
		unsigned Straight(unsigned colour, unsigned alpha, unsigned top)
		{
			if (alpha == 0 || alpha == top)
				return colour;
			return static_cast<unsigned>(std::min<std::uint64_t>(top, (std::uint64_t(colour) * top + alpha / 2) / alpha));
		}

		void PutSample(std::uint8_t* rgba, unsigned sample, unsigned v, const StoredLayout& layout)
		{
			const auto v8 = static_cast<std::uint8_t>(layout.bits == 16 ? v >> 8 : v);
			if (sample < layout.colours)
			{
				if (layout.colours == 1)
					rgba[0] = rgba[1] = rgba[2] = v8;
				else
					rgba[sample] = v8;
			}
			else if (sample == layout.colours && layout.alpha)
				rgba[3] = v8;
		}

		bool ReadStored(TIFF* tif, const StoredLayout& layout, std::uint32_t w, std::uint32_t h, std::uint8_t* pixels)
		{
			const std::size_t count = std::size_t(w) * h;
			if (!layout.alpha)
				for (std::size_t i = 0; i < count; ++i)
					pixels[i * 4 + 3] = 255;
			const unsigned planes = layout.separate ? layout.samples : 1;
			const unsigned perBlock = layout.separate ? 1 : layout.samples; // samples of a pixel side by side
			const std::uint64_t pixelBytes = std::uint64_t(perBlock) * layout.bits / 8;
			const unsigned top = (1u << layout.bits) - 1;
			// Colour divided by alpha needs the alpha first: in planes, its plane is read before the colours'.
			std::vector<unsigned> order(planes);
			for (unsigned p = 0; p < planes; ++p)
				order[p] = p;
			std::vector<std::uint16_t> alphaPlane;
			if (layout.associated && layout.separate)
			{
				std::rotate(order.begin(), order.begin() + layout.colours, order.begin() + layout.colours + 1);
				alphaPlane.resize(count);
			}
			// The samples of one pixel in plane p (all of them when they are stored together).
			const auto put = [&](const std::uint8_t* src, std::size_t index, unsigned p) {
				std::uint8_t* dst = pixels + index * 4;
				for (unsigned k = 0; k < perBlock; ++k)
				{
					const unsigned sample = p + k;
					unsigned v = Sample(src, k, layout.bits);
					if (layout.associated && sample < layout.colours)
						v = Straight(v, layout.separate ? alphaPlane[index] : Sample(src, layout.colours, layout.bits), top);
					else if (layout.associated && layout.separate && sample == layout.colours)
						alphaPlane[index] = static_cast<std::uint16_t>(v);
					PutSample(dst, sample, v, layout);
				}
			};
			if (TIFFIsTiled(tif))
			{
				std::uint32_t tw = 0, th = 0;
				// libtiff gives 0 for a size that overflows, which the product here may wrap to as well.
				if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0
					|| TIFFTileSize64(tif) == 0 || TIFFTileRowSize64(tif) != tw * pixelBytes
					|| TIFFTileSize64(tif) != std::uint64_t(th) * tw * pixelBytes)
					return false;
				std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize64(tif)));
				for (const unsigned p : order)
					for (std::uint32_t ty = 0; ty < h; ty += std::min(th, h - ty))
						for (std::uint32_t tx = 0; tx < w; tx += std::min(tw, w - tx))
						{
							if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)) < 0)
								return false;
							const std::uint32_t rows = std::min(th, h - ty), cols = std::min(tw, w - tx);
							for (std::uint32_t y = 0; y < rows; ++y)
								for (std::uint32_t x = 0; x < cols; ++x)
									put(tile.data() + (std::size_t(y) * tw + x) * pixelBytes, (std::size_t(ty) + y) * w + tx + x, p);
						}
				return true;
			}
			if (TIFFScanlineSize64(tif) != w * pixelBytes)
				return false;
			std::vector<std::uint8_t> row(static_cast<std::size_t>(w * pixelBytes));
			for (const unsigned p : order)
				for (std::uint32_t y = 0; y < h; ++y)
				{
					if (TIFFReadScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) < 0)
						return false;
					for (std::uint32_t x = 0; x < w; ++x)
						put(row.data() + x * pixelBytes, std::size_t(y) * w + x, p);
				}
			return true;
		}

		bool HasAlpha(TIFF* tif)
		{
			std::uint16_t extraCount = 0;
			std::uint16_t* extra = nullptr;
			return TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0;
		}

		// The RGBA reader fills 32-bit words; their bytes become RGBA in place.
		void WordsToRGBA(std::uint8_t* pixels, std::size_t count)
		{
			for (std::size_t i = 0; i < count; ++i)
			{
				std::uint32_t word;
				std::memcpy(&word, pixels + i * 4, 4);
				pixels[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(word));
				pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(word));
				pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(word));
				pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(word));
			}
		}

		// The RGBA reader hands colour back premultiplied.
		void Unpremultiply(std::uint8_t* pixels, std::size_t count)
		{
			for (std::size_t i = 0; i < count * 4; i += 4)
				for (int c = 0; c < 3; ++c)
					pixels[i + c] = static_cast<std::uint8_t>(Straight(pixels[i + c], pixels[i + 3], 255));
		}

		enum class PageRead
		{
			Read,
			Refused, // before its frame was asked for
			Failed, // after: the frame's pixels are not the page's
			Stopped, // the target gave no frame
		};

		PageRead ReadPage(TIFF* tif, const std::size_t size, const std::uint32_t maxSide, std::size_t& totalBytes, const FrameTarget& target,
			DecodeNotes* notes)
		{
			std::uint32_t w = 0, h = 0;
			std::uint16_t bits = 1, samples = 1;
			if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
				return PageRead::Refused;
			if (w > maxSide || h > maxSide)
			{
				if (notes)
					notes->tooLarge = true;
				return PageRead::Refused;
			}
			TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
			TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
			// Bilevel pages are small in raw bytes but not in pixels: the larger of the two counts.
			const std::uint64_t pixelCount = std::uint64_t(w) * h;
			const std::uint64_t rawBytes = pixelCount * std::max<std::uint16_t>(bits, 1) * std::max<std::uint16_t>(samples, 1) / 8;
			// A tile may reach past the picture, and its buffer is as large as the tile.
			const std::uint64_t tileBytes = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : 0;
			if (!FitsDecodeBudget(std::max({ rawBytes, pixelCount, tileBytes }), size, BestCompression(tif))
				|| !BlocksCanHold(tif, size, std::max(rawBytes, pixelCount)))
				return PageRead::Refused;
			const std::size_t frameBytes = std::size_t(w) * h * 4;
			if (frameBytes > MaxDecodedBytes - totalBytes)
				return PageRead::Refused;
			std::uint8_t* pixels = target(w, h);
			if (!pixels)
				return PageRead::Stopped;
			StoredLayout layout;
			if (HasStoredLayout(tif, layout))
			{
				if (!ReadStored(tif, layout, w, h, pixels))
					return PageRead::Failed;
			}
			else
			{
				// Rows come as stored on every path, whatever the Orientation tag says, as other readers give them.
				TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
				// The frame's own pixels serve as the reader's 32-bit raster. Like the direct path it stops at
				// a strip or tile it cannot read: going on would leave another block's pixels there.
				static_assert(sizeof(std::uint32_t) == 4);
				if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<std::uint32_t*>(pixels), ORIENTATION_TOPLEFT, 1))
					return PageRead::Failed;
				WordsToRGBA(pixels, std::size_t(w) * h);
				if (HasAlpha(tif))
					Unpremultiply(pixels, std::size_t(w) * h);
			}
			totalBytes += frameBytes;
			return PageRead::Read;
		}
	}

	bool DecodeTIFF(const std::uint8_t* data, const std::size_t size, const bool firstOnly, const std::uint32_t maxSide, const FrameTarget& target,
		const PageSkipped& skipped, DecodeNotes* notes)
	{
		if (!data || size == 0)
			return false;
		MemoryFile file;
		file.data = data;
		file.size = size;
		auto tif = Open(file, "r");
		if (!tif)
			return false;
		std::size_t totalBytes = 0, read = 0;
		for (std::size_t page = 0;; ++page)
		{
			const PageRead result = ReadPage(tif.get(), size, maxSide, totalBytes, target, notes);
			if (result == PageRead::Stopped || (firstOnly && result != PageRead::Read))
				return false;
			if (result == PageRead::Read)
				++read;
			else
				skipped(SkippedPage{ page, result == PageRead::Failed, false });
			if (firstOnly || TIFFLastDirectory(tif.get()))
				break;
			// The next page's directory is where the previous one says: past a broken one none can be found.
			if (!TIFFReadDirectory(tif.get()))
			{
				skipped(SkippedPage{ page + 1, false, true });
				break;
			}
		}
		return read > 0;
	}

	bool EncodeTIFF(const std::uint8_t* rgba, const std::uint32_t width, const std::uint32_t height, std::vector<std::uint8_t>& out)
	{
		out.clear();
		if (!rgba || width == 0 || height == 0)
			return false;
		MemoryFile file;
		file.out = &out;
		bool ok = false;
		{
			auto tif = Open(file, "w");
			if (!tif)
				return false;
			const std::uint16_t extra[1] = { EXTRASAMPLE_UNASSALPHA };
			TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
			TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
			TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
			TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
			TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
			TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
			TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
			TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
			TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
			TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
			ok = true;
			std::vector<std::uint8_t> row(std::size_t(width) * 4);
			for (std::uint32_t y = 0; y < height && ok; ++y)
			{
				std::memcpy(row.data(), rgba + std::size_t(y) * width * 4, row.size());
				ok = TIFFWriteScanline(tif.get(), row.data(), y, 0) >= 0;
			}
			ok = ok && TIFFWriteDirectory(tif.get());
		}
		if (!ok)
			out.clear();
		return ok;
	}
}
