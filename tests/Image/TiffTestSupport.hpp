#pragma once
#include <algorithm>
#include <cstring>
// libtiff's own uint8/uint16/uint32 would shadow the engine's.
#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>
#include "ImageTestSupport.hpp"

namespace tvl::test
{
	// One TIFF page as libtiff writes it: samples listed as stored, row after row, pixel after
	// pixel, every sample of a pixel together (planar pages get them split on writing).
	struct TiffPage
	{
		uint32 width = 1, height = 1;
		uint16 bits = 8;
		uint16 photometric = PHOTOMETRIC_RGB;
		std::vector<uint16> extraSamples;
		std::vector<uint16> samples;
		bool planar = false;
		uint32 tileSide = 0; // 0: strips of one row
		uint16 orientation = 0; // 0: no tag
		bool bigEndian = false;
		uint16 compression = COMPRESSION_NONE;
		std::vector<uint16> colourMap; // palette pages: the red, green and blue maps, 1 << bits entries each

		uint16 samplesPerPixel() const
		{
			return uint16((photometric == PHOTOMETRIC_RGB ? 3 : 1) + extraSamples.size());
		}

		// The samples of a block of pixels, rows of `stride` pixels, packed at the page's bits.
		Bytes pack(uint32 x0, uint32 y0, uint32 columns, uint32 rows, uint32 stride, int plane) const
		{
			const uint16 spp = samplesPerPixel();
			const uint16 perPixel = plane < 0 ? spp : 1;
			const std::size_t rowBits = std::size_t(stride) * perPixel * bits;
			Bytes out(rows * ((rowBits + 7) / 8), 0);
			for (uint32 y = 0; y < rows && y0 + y < height; ++y)
				for (uint32 x = 0; x < columns && x0 + x < width; ++x)
					for (uint16 k = 0; k < perPixel; ++k)
					{
						const uint16 v = samples[(std::size_t(y0 + y) * width + x0 + x) * spp + (plane < 0 ? k : plane)];
						const std::size_t bit = y * ((rowBits + 7) / 8) * 8 + (std::size_t(x) * perPixel + k) * bits;
						if (bits == 16)
							std::memcpy(&out[bit / 8], &v, 2);
						else if (bits == 8)
							out[bit / 8] = uint8(v);
						else
							out[bit / 8] |= uint8(v << (8 - bits - bit % 8));
					}
			return out;
		}
	};

	// The pages in order, one directory each; the first page's byte order is the file's.
	inline Bytes WriteTIFF(const std::vector<TiffPage>& pages)
	{
		if (pages.empty())
			return {};
		TempFolder folder;
		const std::string path = folder.native("page.tif");
		TIFF* tif = TIFFOpen(path.c_str(), pages.front().bigEndian ? "wb" : "wl");
		if (!tif)
			return {};
		bool ok = true;
		for (const TiffPage& page : pages)
		{
			const uint16 spp = page.samplesPerPixel();
			TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
			TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
			TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
			TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
			TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
			TIFFSetField(tif, TIFFTAG_PLANARCONFIG, page.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
			TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
			if (!page.extraSamples.empty())
				TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16(page.extraSamples.size()), page.extraSamples.data());
			if (page.orientation)
				TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
			if (!page.colourMap.empty())
			{
				const std::size_t n = std::size_t(1) << page.bits;
				TIFFSetField(tif, TIFFTAG_COLORMAP, page.colourMap.data(), page.colourMap.data() + n, page.colourMap.data() + 2 * n);
			}
			const int planes = page.planar ? spp : 1;
			if (page.tileSide)
			{
				TIFFSetField(tif, TIFFTAG_TILEWIDTH, page.tileSide);
				TIFFSetField(tif, TIFFTAG_TILELENGTH, page.tileSide);
				for (int p = 0; p < planes; ++p)
					for (uint32 y = 0; y < page.height; y += page.tileSide)
						for (uint32 x = 0; x < page.width; x += page.tileSide)
						{
							Bytes tile = page.pack(x, y, page.tileSide, page.tileSide, page.tileSide, page.planar ? p : -1);
							ok = ok && TIFFWriteTile(tif, tile.data(), x, y, 0, uint16(p)) >= 0;
						}
			}
			else
			{
				TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
				for (int p = 0; p < planes; ++p)
					for (uint32 y = 0; y < page.height; ++y)
					{
						Bytes row = page.pack(0, y, page.width, 1, page.width, page.planar ? p : -1);
						ok = ok && TIFFWriteScanline(tif, row.data(), y, uint16(p)) >= 0;
					}
			}
			ok = ok && TIFFWriteDirectory(tif);
		}
		TIFFClose(tif);
		return ok ? folder.readBytes("page.tif") : Bytes();
	}

	inline Bytes WriteTIFF(const TiffPage& page) { return WriteTIFF(std::vector<TiffPage>{ page }); }

	// The little-endian file with the value in the entries of the tags in its first directory. The entries are SHORT
	// or LONG: their low 16 bits are written.
	inline Bytes WithTagValue(Bytes b, std::initializer_list<uint32> tags, uint32 value)
	{
		const uint32 ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (uint32(b[7]) << 24);
		for (uint32 i = 0, entries = b[ifd] | (b[ifd + 1] << 8); i < entries; ++i)
		{
			const std::size_t e = ifd + 2 + 12 * i;
			const uint32 tag = b[e] | (b[e + 1] << 8);
			if (std::find(tags.begin(), tags.end(), tag) != tags.end())
				PutLE16(b, e + 8, value);
		}
		return b;
	}

	// The file with the last strip or tile of its first page said to begin past the end of the data.
	inline Bytes WithLastBlockPastTheEnd(Bytes b)
	{
		const bool big = b[0] == 'M';
		const auto get = [&](std::size_t at, int n) {
			uint32 v = 0;
			for (int i = 0; i < n; ++i)
				v |= uint32(b[at + i]) << (8 * (big ? n - 1 - i : i));
			return v;
		};
		const uint32 ifd = get(4, 4);
		for (uint32 i = 0, entries = get(ifd, 2); i < entries; ++i)
		{
			const std::size_t e = ifd + 2 + 12 * i;
			const uint32 tag = get(e, 2), count = get(e + 4, 4);
			if (tag != TIFFTAG_STRIPOFFSETS && tag != TIFFTAG_TILEOFFSETS)
				continue;
			const int width = get(e + 2, 2) == TIFF_SHORT ? 2 : 4;
			const std::size_t at = (count * width <= 4 ? e + 8 : get(e + 8, 4)) + (count - 1) * width;
			const uint32 past = uint32(b.size() + 100);
			for (int k = 0; k < width; ++k)
				b[at + k] = uint8(past >> (8 * (big ? width - 1 - k : k)));
		}
		return b;
	}
}
