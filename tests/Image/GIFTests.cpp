/*
 * Tests the GIF encoder by having giflib, an independent decoder, read back what it writes. Images
 * are encoded to bytes in memory or in a temporary folder, then Slurp decodes them through a
 * Source cursor, and PixelOf and ControlOf pull colours and frame settings from the decoded
 * handle. Some tests check raw header bytes or a hash of the whole file instead, which catches
 * changes that still decode. The synthetic images come from seeded generators, so repeated runs
 * encode the same pixels.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <Engine/Image/GIFEncoder.hpp>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	struct Source
	{
		// Not owned: the byte buffer has to outlive the decoding that reads through this cursor.
		const Bytes* bytes;
		std::size_t pos = 0;
	};

	// The giflib input callback. At the end of the buffer it returns fewer bytes than asked for,
	// which giflib takes as a read error, so a truncated file makes Slurp return null instead of
	// reading past the end.
	int ReadGif(GifFileType* gif, GifByteType* out, int n)
	{
		auto* s = static_cast<Source*>(gif->UserData);
		const std::size_t k = std::min<std::size_t>(n, s->bytes->size() - s->pos);
		std::memcpy(out, s->bytes->data() + s->pos, k);
		s->pos += k;
		return static_cast<int>(k);
	}

	struct GifDeleter
	{
		void operator()(GifFileType* g) const { int e; DGifCloseFile(g, &e); }
	};
	using GifPtr = std::unique_ptr<GifFileType, GifDeleter>;

	// The whole file read by giflib, or null when giflib rejects it.
	GifPtr Slurp(const Bytes& bytes, Source& source)
	{
		// pos is not rewound here, so each file needs a fresh Source. The Source belongs to the
		// caller because the handle keeps its address in UserData after this function returns.
		source.bytes = &bytes;
		int error = 0;
		GifPtr gif(DGifOpen(&source, ReadGif, &error));
		// When decoding fails, the GifPtr closes the half-read handle on the way out.
		if (!gif || DGifSlurp(gif.get()) != GIF_OK)
			return nullptr;
		return gif;
	}

	// Looks up one raster index in one frame, with a local colour table taking precedence over the
	// global one. Frames are not composited and alpha is fixed at 255, so a transparent pixel
	// yields the colour stored in its palette entry, not what a viewer would show.
	Color PixelOf(const GifFileType* gif, int frame, std::size_t i)
	{
		const SavedImage& image = gif->SavedImages[frame];
		const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
		const GifColorType c = map->Colors[image.RasterBits[i]];
		return Color(c.Red, c.Green, c.Blue, 255);
	}

	GraphicsControlBlock ControlOf(const GifFileType* gif, int frame)
	{
		GraphicsControlBlock gcb{};
		DGifSavedExtensionToGCB(const_cast<GifFileType*>(gif), frame, &gcb);
		return gcb;
	}

	bool Contains(const Bytes& bytes, const std::string& text)
	{
		return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
	}

	// FNV-1a of the bytes.
	uint64 Fingerprint(const Bytes& bytes)
	{
		uint64 h = 14695981039346656037ull;
		// Xor comes before multiply, which is what separates FNV-1a from FNV-1. The product wraps
		// modulo 2^64, as unsigned arithmetic guarantees.
		for (const uint8 b : bytes)
			h = (h ^ b) * 1099511628211ull;
		return h;
	}

	// Many colours with long runs of equal channel values: gradients, hard-edged discs, a little noise.
	Image Busy(uint32 w, uint32 h, uint32 seed)
	{
		Image image = Pattern(w, h, false, seed);
		// The standard fixes the mt19937 sequence, and the code reduces it with % rather than a
		// library distribution, whose results may differ between implementations. The recorded
		// fingerprints depend on this, and on the number and order of the draws below.
		std::mt19937 rng(seed);
		for (int disc = 0; disc < 24; ++disc)
		{
			const int cx = int(rng() % w), cy = int(rng() % h), r = 3 + int(rng() % 30);
			// Brace initialisation evaluates left to right, so red, green and blue take successive
			// draws. With parentheses the order would be unspecified and the image could differ
			// between compilers.
			const Color c{ uint8(rng()), uint8(rng()), uint8(rng()) };
			// The box is clipped to the image. Leaving out cy + r loses nothing, since a point at
			// distance r already fails the strict test against r * r.
			for (int y = std::max(0, cy - r); y < std::min(int(h), cy + r); ++y)
				for (int x = std::max(0, cx - r); x < std::min(int(w), cx + r); ++x)
					if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
						image[y][x] = c;
		}
		// About a quarter of the pixels gain 0 to 2 in green, capped so that 254 + 2 gives 255 and
		// does not wrap to 0.
		for (Color& c : image)
			if (rng() % 4 == 0)
				c.g = uint8(std::min(255, c.g + int(rng() % 3)));
		return image;
	}

	Bytes Still(const Image& image)
	{
		return Encode([&](IWriter& w) {
			GIFEncoder encoder(&w);
			return encoder.begin(image.width(), image.height(), 0, 8, false)
				&& encoder.writeFrame(image.dataAsUint8(), image.width(), image.height(), 0, 1, 8, false) && encoder.end();
		});
	}
}

TEST(GIFWriter, SingleColourStill)
{
	TempFolder folder;
	ASSERT_TRUE(SaveGIF(Image(1, 1, Color(12, 34, 56)), folder.path("one.gif"), false));
	const Bytes file = folder.readBytes("one.gif");
	ASSERT_GT(file.size(), 20u);
	EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
	// The packed field of the screen descriptor: 0x80 announces a global colour table and the low
	// three bits, being 0, give it two entries. Signature 6 + descriptor 7 + table 6 bytes makes
	// 19, the offset where the next check starts.
	EXPECT_EQ(file[10], 0xF0);
	EXPECT_FALSE(Contains(file, "NETSCAPE2.0"));
	// A graphics control extension: 0x05 is disposal 1 shifted left by two, plus the transparency
	// flag. Then come a two-byte delay of 0, transparent index 0 and the terminator.
	EXPECT_EQ(Bytes(file.begin() + 19, file.begin() + 27), (Bytes{ 0x21, 0xF9, 0x04, 0x05, 0, 0, 0, 0 }));
	EXPECT_EQ(file.back(), 0x3B);

	Source source;
	GifPtr gif = Slurp(file, source);
	ASSERT_TRUE(gif);
	ASSERT_EQ(gif->ImageCount, 1);
	EXPECT_EQ(gif->SavedImages[0].RasterBits[0], 255);
	EXPECT_EQ(PixelOf(gif.get(), 0, 0), Color(12, 34, 56));
	// Entry 0 is reserved for transparency, so it must not hold the image's colour, whose red is
	// 12.
	EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap->Colors[0].Red, 0);
}

TEST(GIFWriter, FewColoursSurviveExactlyAcrossDictionaryResets)
{
	// Random data of four colours makes thousands of dictionary entries, so the 4095 reset happens
	// several times; giflib must read back every index.
	const Color colours[4] = { Color(255, 0, 0), Color(0, 255, 0), Color(10, 20, 200), Color(250, 250, 250) };
	Image image(300, 200);
	std::mt19937 rng(5);
	for (Color& c : image)
		c = colours[rng() % 4];
	image[0][0] = Color(1, 2, 3, 254); // not opaque: transparent index 0

	const Bytes file = Still(image);
	Source source;
	GifPtr gif = Slurp(file, source);
	ASSERT_TRUE(gif);
	ASSERT_EQ(gif->ImageCount, 1);
	EXPECT_EQ(gif->SavedImages[0].RasterBits[0], 0);
	EXPECT_EQ(ControlOf(gif.get(), 0).TransparentColor, 0);
	// Starts at 1 because pixel 0 was made transparent and has no colour to compare.
	for (std::size_t i = 1; i < image.num_pixels(); ++i)
		ASSERT_EQ(PixelOf(gif.get(), 0, i), image.data()[i]) << i;
}

TEST(GIFWriter, AnimationWritesUnchangedPixelsAsTransparent)
{
	const Image first(8, 4, Color(90, 60, 30));
	Image second = first;
	second[2][5] = Color(200, 10, 10);
	const Bytes file = Encode([&](IWriter& w) {
		GIFEncoder encoder(&w);
		return encoder.begin(8, 4, 10, 8, false)
			&& encoder.writeFrame(first.dataAsUint8(), 8, 4, 10, 2, 8, false)
			&& encoder.writeFrame(first.dataAsUint8(), 8, 4, 10, 2, 8, false)
			&& encoder.writeFrame(second.dataAsUint8(), 8, 4, 10, 2, 8, false)
			&& encoder.writeFrame(first.dataAsUint8(), 8, 4, 7, 3, 8, false) && encoder.end();
	});
	ASSERT_TRUE(Contains(file, "NETSCAPE2.0"));
	Source source;
	GifPtr gif = Slurp(file, source);
	ASSERT_TRUE(gif);
	ASSERT_EQ(gif->ImageCount, 4);
	const SavedImage* frames = gif->SavedImages;
	for (int i = 0; i < 32; ++i)
	{
		EXPECT_NE(frames[0].RasterBits[i], 0) << i;
		EXPECT_EQ(frames[1].RasterBits[i], 0) << i;
		// Only the pixel at row 2, column 5 changed, which is raster index 2 * 8 + 5 = 21.
		EXPECT_EQ(frames[2].RasterBits[i] != 0, i == 2 * 8 + 5) << i;
		// This frame differs from the one before it in a single pixel, yet every pixel is written:
		// disposal argument 3 asks for a complete frame.
		EXPECT_NE(frames[3].RasterBits[i], 0) << i;
	}
	EXPECT_EQ(PixelOf(gif.get(), 2, 21), Color(200, 10, 10));
	EXPECT_EQ(PixelOf(gif.get(), 3, 0), Color(90, 60, 30));
	// The encoder's disposal arguments are not the file's codes: 2 is written as "do not dispose"
	// (1 in GIF) and 3 as "restore to background" (2 in GIF).
	EXPECT_EQ(ControlOf(gif.get(), 1).DisposalMode, DISPOSE_DO_NOT);
	EXPECT_EQ(ControlOf(gif.get(), 1).DelayTime, 10);
	EXPECT_EQ(ControlOf(gif.get(), 3).DisposalMode, DISPOSE_BACKGROUND);
	// The delay comes from the writeFrame call, 7, and not from the 10 given to begin.
	EXPECT_EQ(ControlOf(gif.get(), 3).DelayTime, 7);
	EXPECT_EQ(file.back(), 0x3B);
}

TEST(GIFWriter, DitheredFramesDecode)
{
	const Image image = Pattern(64, 48, false);
	const Bytes file = Encode([&](IWriter& w) {
		GIFEncoder encoder(&w);
		return encoder.begin(64, 48, 6, 8, true) && encoder.writeFrame(image.dataAsUint8(), 64, 48, 6, 2, 8, true)
			&& encoder.writeFrame(image.dataAsUint8(), 64, 48, 6, 2, 8, true) && encoder.end();
	});
	Source source;
	GifPtr gif = Slurp(file, source);
	ASSERT_TRUE(gif);
	ASSERT_EQ(gif->ImageCount, 2);
	// Diffused error keeps the average colour of a region close to the source.
	long sumSource = 0, sumGif = 0;
	// Only frame 0 is summed, because PixelOf does not composite and a later frame may hold
	// transparent pixels.
	for (std::size_t i = 0; i < image.num_pixels(); ++i)
	{
		sumSource += image.data()[i].r + image.data()[i].g + image.data()[i].b;
		const Color c = PixelOf(gif.get(), 0, i);
		sumGif += c.r + c.g + c.b;
	}
	// The cast forces floating-point division; with integers, 99 / 100 would be 0. Totals may
	// differ by 3 percent either way.
	EXPECT_NEAR(double(sumGif) / sumSource, 1.0, 0.03);
}

TEST(GIFWriter, MisuseIsRefused)
{
	const Image image(4, 4, Color(1, 2, 3));
	GIFEncoder noWriter;
	EXPECT_FALSE(noWriter.begin(4, 4, 0, 8, false));
	EXPECT_FALSE(noWriter.writeFrame(image.dataAsUint8(), 4, 4, 0, 1, 8, false));
	EXPECT_FALSE(noWriter.end());

	MemoryWriter writer;
	GIFEncoder encoder(&writer);
	EXPECT_FALSE(encoder.writeFrame(image.dataAsUint8(), 4, 4, 0, 1, 8, false)); // before begin
	ASSERT_TRUE(encoder.begin(2, 2, 0, 8, false));
	EXPECT_FALSE(encoder.writeFrame(image.dataAsUint8(), 4, 4, 0, 1, 8, false)); // larger than begin's size
	EXPECT_FALSE(encoder.writeFrame(image.dataAsUint8(), 2, 2, 0, 1, 1, false)); // depth below the LZW minimum
	// The refused calls above must leave the encoder usable, so a valid frame still goes through.
	EXPECT_TRUE(encoder.writeFrame(image.dataAsUint8(), 2, 2, 0, 1, 8, false));

	TempFolder folder;
	EXPECT_FALSE(SaveGIF(Image(), folder.path("e.gif"), false));
	// A refused save must not leave an empty file behind.
	EXPECT_FALSE(folder.exists("e.gif"));
}

TEST(GIFWriter, FilesKeepTheirFingerprints)
{
	// Fingerprints of files this encoder writes: work on the palette, mapping or coder that changes a byte shows here.
	const Image busy = Busy(200, 150, 3);
	Image moved = busy;
	// Copies a 110 by 50 block from columns 70 to 179 and rows 10 to 59, which stays inside the
	// 200 by 150 image. It reads from busy, not moved, so the overlap of source and target does no
	// harm.
	for (uint32 y = 40; y < 90; ++y)
		for (uint32 x = 20; x < 130; ++x)
			moved[y][x] = busy[y - 30][x + 50];
	Image fewColours(120, 90);
	std::mt19937 rng(8);
	const Color four[4] = { Color(250, 0, 0), Color(0, 250, 0, 200), Color(10, 20, 200), Color(250, 250, 250) };
	for (Color& c : fewColours)
		c = four[rng() % 4];
	const Image translucent = Pattern(64, 48, true, 4);
	const Image large = Busy(640, 480, 9);

	// The fields after image follow the order of writeFrame's arguments. The pointers refer to the
	// local images above.
	struct Frame { const Image* image; uint16 delay; int32 disposal; int32 depth; bool dither; };
	struct Case { const char* name; std::vector<Frame> frames; uint64 fingerprint; };
	const Case cases[] = {
		{ "still", { { &busy, 0, 1, 8, false } }, 0x5868886f9a3affe8ull },
		{ "large still", { { &large, 0, 1, 8, false } }, 0x613d01cfead108e2ull },
		{ "animation", { { &busy, 10, 2, 8, false }, { &moved, 10, 2, 8, false }, { &moved, 10, 2, 8, false }, { &busy, 10, 2, 8, false } }, 0xfccc3e16b3b130b1ull },
		{ "complete frames", { { &busy, 5, 3, 8, false }, { &moved, 5, 3, 8, false } }, 0x0676ce3fed4cde78ull },
		{ "dithered animation", { { &busy, 6, 2, 8, true }, { &moved, 6, 2, 8, true }, { &moved, 6, 2, 8, true } }, 0x2bdeeed8564e6824ull },
		{ "few colours", { { &fewColours, 0, 1, 8, false } }, 0xc27190e470b8a764ull },
		{ "few colours dithered", { { &fewColours, 4, 2, 8, true }, { &fewColours, 4, 3, 8, true } }, 0x04a6eab4f0e0b942ull },
		{ "four bits", { { &translucent, 3, 2, 4, false }, { &translucent, 3, 2, 2, false } }, 0x3f15da03f534f1e2ull },
		{ "four bits dithered", { { &translucent, 3, 2, 4, true } }, 0xa97c8236135bd189ull },
	};
	for (const Case& c : cases)
	{
		// The first frame sets the size for the whole case, so all images in one case must share
		// its dimensions.
		const Image& first = *c.frames.front().image;
		const Bytes file = Encode([&](IWriter& w) {
			GIFEncoder encoder(&w);
			bool ok = encoder.begin(first.width(), first.height(), c.frames.front().delay, 8, false);
			for (const Frame& f : c.frames)
			{
				ok = ok && encoder.writeFrame(f.image->dataAsUint8(), first.width(), first.height(), f.delay, f.disposal, f.depth, f.dither);
			}
			return ok && encoder.end();
		});
		ASSERT_FALSE(file.empty()) << c.name;
		Source source;
		// Checked apart from the hash, so that a fingerprint recorded from an undecodable file
		// cannot pass.
		EXPECT_TRUE(Slurp(file, source)) << c.name;
		// A mismatch prints the new hash in hex, ready to go into the table if the change in
		// output was intended.
		EXPECT_EQ(Fingerprint(file), c.fingerprint) << c.name << ": 0x" << std::hex << Fingerprint(file);
	}
}

TEST(GIFWriter, OpaquePixelsTakeAClosestEntry)
{
	// Every split bounds the colours below it, so the palette's tree walk finds a closest entry (black, entry 0,
	// aside): a faster search must too.
	const Image image = Busy(160, 120, 5);
	const Bytes file = Still(image);
	Source source;
	GifPtr gif = Slurp(file, source);
	ASSERT_TRUE(gif);
	const ColorMapObject* map = gif->SavedImages[0].ImageDesc.ColorMap;
	ASSERT_TRUE(map);
	// Sum of absolute channel differences: (10, 20, 30) against (13, 18, 30) gives 5. Closeness is
	// judged by this measure, so a search using another one, such as squared distance, could fail
	// here.
	auto distance = [](const Color& a, const GifColorType& b) { return std::abs(a.r - b.Red) + std::abs(a.g - b.Green) + std::abs(a.b - b.Blue); };
	int wrong = 0;
	for (std::size_t i = 0; i < image.num_pixels(); ++i)
	{
		// Above any possible distance, which is at most 3 * 255 = 765.
		int closest = 1 << 30;
		for (int e = 1; e < map->ColorCount; ++e)
			closest = std::min(closest, distance(image.data()[i], map->Colors[e]));
		const int index = gif->SavedImages[0].RasterBits[i];
		// Distances are compared rather than indices, so a tie or a duplicate palette entry counts
		// as correct. Index 0 is an error for an opaque pixel even if black would be closest.
		wrong += index == 0 || distance(image.data()[i], map->Colors[index]) != closest;
	}
	EXPECT_EQ(wrong, 0);
}
