// Tiny files whose headers claim huge pictures: every decoder refuses them before it allocates
// the picture. This program counts the largest allocation, so it replaces operator new.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <gtest/gtest.h>
#include "support/LargestAllocation.hpp"
#include <zlib.h>
#include <Engine/Image/CGDIPlus.hpp>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"
#include "TiffTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	constexpr std::size_t PeakLimit = std::size_t(64) << 20;

	std::size_t Find(const Bytes& b, std::initializer_list<uint8> pattern)
	{
		const auto it = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
		EXPECT_NE(it, b.end());
		return std::size_t(it - b.begin());
	}

	// The engine's own small files with their sides rewritten to 8192 x 8192.
	Bytes HugePNG()
	{
		Bytes b = Encode([](IWriter& w) { return ImageCodec::EncodePNG(Pattern(4, 4, true), w); });
		PutBE32(b, 16, 8192);
		PutBE32(b, 20, 8192);
		PutBE32(b, 29, uint32(crc32(0, b.data() + 12, 17)));
		return b;
	}

	Bytes HugeJPEG()
	{
		Bytes b = Encode([](IWriter& w) { return ImageCodec::EncodeJPEG(Pattern(8, 8, false), w); });
		const std::size_t sof = Find(b, { 0xFF, 0xC0 });
		PutBE16(b, sof + 5, 8192);
		PutBE16(b, sof + 7, 8192);
		return b;
	}

	// A flat lossless picture decodes at no cost a pixel, so the rewritten one would really decode.
	Bytes HugeWebP()
	{
		Bytes b = Encode([](IWriter& w) { return ImageCodec::EncodeWebP(Image(4, 4, Color(1, 2, 3)), w, 100.0, 1); });
		const std::size_t at = Find(b, { 'V', 'P', '8', 'L' }) + 9;
		const uint32 bits = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32(b[at + 3]) << 24);
		const uint32 sides = (bits & 0xF0000000u) | (8191u << 14) | 8191u;
		for (int i = 0; i < 4; ++i)
			b[at + i] = uint8(sides >> (8 * i));
		return b;
	}

	Bytes HugeGIF(CGDIPlus& gdiplus)
	{
		Bytes b = Encode([&](IWriter& w) { return gdiplus.encodeGIF(w, Pattern(4, 4, false)); });
		PutLE16(b, 6, 8192);
		PutLE16(b, 8, 8192);
		return b;
	}

	Bytes HugeTIFF(CGDIPlus& gdiplus)
	{
		// Width and length.
		return WithTagValue(Encode([&](IWriter& w) { return gdiplus.encodeTIFF(w, Pattern(4, 4, false)); }), { 256, 257 }, 8192);
	}

	// A small picture in one tile that claims to be 8192 x 8192.
	Bytes HugeTIFFTile()
	{
		TiffPage page;
		page.width = page.height = 4;
		page.tileSide = 16;
		page.extraSamples = { EXTRASAMPLE_UNASSALPHA };
		page.samples.assign(4 * 4 * 4, 100);
		return WithTagValue(WriteTIFF(page), { TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH }, 8192);
	}
}

TEST(DecodeBudget, TinyFilesClaimingHugePicturesAllocateLittle)
{
	CGDIPlus gdiplus;
	ASSERT_TRUE(gdiplus.init());
	TempFolder folder;
	folder.write("huge.ppm", std::string("P3\n8192 8192\n255\n1 2 3\n"));

	struct Case { const char* name; Bytes bytes; std::function<Image(IReader&)> decode; };
	const Case cases[] = {
		{ "PNG", HugePNG(), [](IReader& r) { return ImageCodec::DecodePNG(r); } },
		{ "JPEG", HugeJPEG(), [](IReader& r) { return ImageCodec::DecodeJPEG(r); } },
		{ "WebP", HugeWebP(), [](IReader& r) { return ImageCodec::DecodeWebP(r); } },
		{ "GIF", HugeGIF(gdiplus), [&](IReader& r) { return gdiplus.decode(r); } },
		{ "TIFF", HugeTIFF(gdiplus), [&](IReader& r) { return gdiplus.decode(r); } },
		{ "TIFF tile", HugeTIFFTile(), [&](IReader& r) { return gdiplus.decode(r); } },
		{ "PPM", folder.readBytes("huge.ppm"), [](IReader& r) { return ImageCodec::DecodePPM(r); } },
	};
	for (const Case& c : cases)
	{
		ASSERT_LT(c.bytes.size(), 2000u) << c.name;
		MemoryReader reader = ReaderOf(c.bytes);
		g_largestAllocation = 0;
		EXPECT_TRUE(c.decode(reader).isEmpty()) << c.name;
		EXPECT_LT(g_largestAllocation.load(), PeakLimit) << c.name;
	}
	g_largestAllocation = 0;
	EXPECT_TRUE(ImageCodec::DecodePPM(folder.path("huge.ppm")).isEmpty());
	EXPECT_TRUE(gdiplus.loadFrames(folder.path("huge.ppm")).empty());
	EXPECT_LT(g_largestAllocation.load(), PeakLimit);
}

// Files large enough for the picture they claim at their format's best, which end long before it: the picture is
// not allocated before its data arrive.
TEST(DecodeBudget, FilesThatEndBeforeTheirPictureAllocateLittle)
{
	CGDIPlus gdiplus;
	ASSERT_TRUE(gdiplus.init());
	Image noise(160, 160);
	uint32 seed = 7;
	for (Color& c : noise)
	{
		seed = seed * 1664525u + 1013904223u;
		c = Color(uint8(seed >> 24), uint8(seed >> 16), uint8(seed >> 8));
	}
	// The engine's single-frame GIF: the screen's sides at 6, the frame's at 789 + 5.
	Bytes gif = Encode([&](IWriter& w) { return gdiplus.encodeGIF(w, noise); });
	for (const std::size_t at : { std::size_t(6), std::size_t(8), std::size_t(794), std::size_t(796) })
		PutLE16(gif, at, 8192);
	const Bytes tiff = WithTagValue(Encode([&](IWriter& w) { return gdiplus.encodeTIFF(w, noise); }), { 256, 257 }, 8192);
	struct Case { const char* name; const Bytes& bytes; };
	for (const Case& c : { Case{ "GIF", gif }, Case{ "TIFF", tiff } })
	{
		// Past the budget's floor at the best the format compresses, so only the data's end stops it.
		ASSERT_GT(c.bytes.size() * 4096, uint64(8192) * 8192) << c.name;
		MemoryReader reader = ReaderOf(c.bytes);
		g_largestAllocation = 0;
		EXPECT_TRUE(gdiplus.decode(reader).isEmpty()) << c.name;
		EXPECT_LT(g_largestAllocation.load(), PeakLimit) << c.name;
	}
}

TEST(DecodeBudget, PicturesTheDataCanHoldStillDecode)
{
	// A flat 2048 x 2048 PNG compresses to a few kilobytes: still within what deflate can expand.
	const Image flat(2048, 2048, Color(10, 20, 30));
	const Bytes png = Encode([&](IWriter& w) { return ImageCodec::EncodePNG(flat, w); });
	MemoryReader reader = ReaderOf(png);
	const Image back = ImageCodec::DecodePNG(reader);
	ASSERT_EQ(back.width(), 2048u);
	EXPECT_EQ(back[2047][2047], Color(10, 20, 30));
}

TEST(DecodeBudget, JPEG2000WithMoreComponentsThanColourAndAlphaIsRefused)
{
	if (!HaveTool("opj_compress"))
		GTEST_SKIP() << "opj_compress missing";
	TempFolder folder;
	for (const int components : { 4, 5 })
	{
		const std::string raw = folder.native("in.raw"), jp2 = folder.native(std::to_string(components) + ".jp2");
		folder.write("in.raw", Bytes(std::size_t(16) * 16 * components, 0x80));
		ASSERT_TRUE(RunTool("opj_compress -n 2 -i " + raw + " -o " + jp2 + " -F 16,16," + std::to_string(components) + ",8,u"));
		MemoryReader reader = ReaderOf(folder.readBytes(std::to_string(components) + ".jp2"));
		EXPECT_EQ(ImageCodec::DecodeJPEG2000(reader).isEmpty(), components > 4) << components;
	}
}
