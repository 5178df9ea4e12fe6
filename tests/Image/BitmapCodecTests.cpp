/*
 * Checks the BMP, TGA and PPM codecs from both sides: encoded files are compared byte by byte or
 * decoded again, and hand-built ones must give known colours or an empty image. BMPHeader and
 * TGAHeader supply a plain header, a case then patches single bytes or appends pixel data, and
 * DecodeBMP and DecodeTGA read the result from memory. PPM is decoded through a path, so its cases
 * pass through a TempFolder.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	// The top byte is widened to uint32 before its shift: uint8 promotes to int, and 0x80 or more
	// moved up 24 bits would reach the sign bit.
	uint32 U32(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32(b[at + 3]) << 24); }
	void Put32(Bytes& b, std::size_t at, uint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8(v >> (8 * i)); }

	Image DecodeBMP(const Bytes& bytes) { MemoryReader r = ReaderOf(bytes); return ImageCodec::DecodeBMP(r); }
	Image DecodeTGA(const Bytes& bytes) { MemoryReader r = ReaderOf(bytes); return ImageCodec::DecodeTGA(r); }

	// The 54 bytes are a 14-byte file header and a 40-byte info header. Fields not set here stay
	// zero, among them compression at 30 and colours used at 46, so a case changes just the field
	// it is about.
	Bytes BMPHeader(int32 width, int32 height, uint16 bits)
	{
		Bytes b(54, 0);
		b[0] = 'B';
		b[1] = 'M';
		Put32(b, 10, 1234); // the data offset is not used
		Put32(b, 14, 40);
		Put32(b, 18, static_cast<uint32>(width));
		// A negative height passes through the cast as two's complement: -2 is stored as FE FF FF
		// FF.
		Put32(b, 22, static_cast<uint32>(height));
		b[26] = 1;
		b[28] = static_cast<uint8>(bits);
		return b;
	}

	Bytes TGAHeader(uint16 w, uint16 h, uint8 depth, uint8 descriptor, uint8 idLength = 0)
	{
		Bytes b(18, 0);
		b[0] = idLength;
		b[2] = 2;
		b[12] = uint8(w); b[13] = uint8(w >> 8);
		b[14] = uint8(h); b[15] = uint8(h >> 8);
		b[16] = depth;
		b[17] = descriptor;
		return b;
	}
}

TEST(BMP, OnePixelFileLayout)
{
	const Bytes file = Encode([](IWriter& w) { return ImageCodec::EncodeBMP(Image(1, 1, Color(10, 20, 30, 40)), w); });
	ASSERT_EQ(file.size(), 58u);
	EXPECT_EQ(U32(file, 2), 58u);
	EXPECT_EQ(U32(file, 10), 54u);
	EXPECT_EQ(U32(file, 14), 40u);
	EXPECT_EQ(U32(file, 22), 1u);
	EXPECT_EQ(file[28], 24);
	EXPECT_EQ(U32(file, 34), 4u);
	// Stored as blue, green, red without the alpha of 40, then one zero that fills the three-byte
	// row to a multiple of four: 54 + 4 = 58.
	EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{ 30, 20, 10, 0 }));
}

TEST(BMP, RoundTripIsBottomUpWithOpaqueAlpha)
{
	const Image image = Pattern(5, 3, true);
	const Bytes file = Encode([&](IWriter& w) { return ImageCodec::EncodeBMP(image, w); });
	// The first stored row is the bottom one.
	EXPECT_EQ(file[54 + 2], image[2][0].r);
	Image expected = image;
	for (Color& c : expected)
		c.a = 255;
	EXPECT_TRUE(SamePixels(DecodeBMP(file), expected));
}

TEST(BMP, StoredLayouts)
{
	// Negative height: top row first.
	Bytes top = BMPHeader(1, -2, 32);
	top.insert(top.end(), { 1, 2, 3, 9, 4, 5, 6, 9 });
	Image image = DecodeBMP(top);
	ASSERT_EQ(image.height(), 2u);
	EXPECT_EQ(image[0][0], Color(3, 2, 1, 255));
	EXPECT_EQ(image[1][0], Color(6, 5, 4, 255));

	// 8 bits: 256 palette entries whatever the colours-used field says, rows padded to 4.
	Bytes indexed = BMPHeader(2, 1, 8);
	// The field claims two colours, yet the pixels below use entries 7 and 200. A reader that
	// trusted it would look for the pixels right after two entries, inside the palette.
	Put32(indexed, 46, 2);
	Bytes palette(1024, 0);
	palette[7 * 4 + 0] = 70; palette[7 * 4 + 1] = 80; palette[7 * 4 + 2] = 90;
	palette[200 * 4 + 2] = 255;
	indexed.insert(indexed.end(), palette.begin(), palette.end());
	// Two one-byte indices and two bytes of row padding.
	indexed.insert(indexed.end(), { 7, 200, 0, 0 });
	image = DecodeBMP(indexed);
	ASSERT_EQ(image.width(), 2u);
	EXPECT_EQ(image[0][0], Color(90, 80, 70, 255));
	EXPECT_EQ(image[0][1], Color(255, 0, 0, 255));
}

TEST(BMP, RejectedHeadersAndShortData)
{
	struct Case { const char* name; Bytes file; };
	Bytes compressed = BMPHeader(1, 1, 24);
	Put32(compressed, 30, 1);
	const Bytes full = BMPHeader(1, 1, 24);
	Bytes badInfo = BMPHeader(1, 1, 24);
	Put32(badInfo, 14, 108);
	const Case cases[] = {
		{ "compressed", compressed },
		{ "info size", badInfo },
		{ "wide", BMPHeader(8193, 1, 24) },
		{ "zero width", BMPHeader(0, 1, 24) },
		{ "INT32_MIN height", BMPHeader(1, INT32_MIN, 24) },
		{ "16 bits", BMPHeader(1, 1, 16) },
		{ "no pixels", BMPHeader(4000, 4000, 32) },
		{ "short header", Bytes(full.begin(), full.begin() + 40) },
	};
	for (const Case& c : cases)
	{
		Bytes file = c.file;
		// The other cases get 16 spare bytes, enough for a one-pixel picture, so that they are
		// refused for their header and not for lack of data. These two must stay short, since that
		// is what they check.
		if (std::string(c.name) != "no pixels" && std::string(c.name) != "short header")
			file.resize(file.size() + 16, 0);
		EXPECT_TRUE(DecodeBMP(file).isEmpty()) << c.name;
	}
}

TEST(TGA, WrittenTopDownWithAlphaAndRoundTrips)
{
	const Image image = Pattern(3, 2, true);
	const Bytes file = Encode([&](IWriter& w) { return ImageCodec::EncodeTGA(image, w); });
	// 3 x 2 pixels of four bytes make 24 bytes after the 18-byte header; TGA rows have no padding.
	ASSERT_EQ(file.size(), 18u + 24);
	EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), TGAHeader(3, 2, 32, 0x20));
	EXPECT_EQ(file[18], image[0][0].b);
	EXPECT_EQ(file[18 + 3], image[0][0].a);
	EXPECT_TRUE(SamePixels(DecodeTGA(file), image));
}

TEST(TGA, OriginIdFieldAndDepths)
{
	// Descriptor 0x08: bottom row first, alpha kept.
	Bytes bottomUp = TGAHeader(1, 2, 32, 0x08, 3);
	bottomUp.insert(bottomUp.end(), { 'i', 'd', '!', 1, 2, 3, 4, 5, 6, 7, 8 });
	Image image = DecodeTGA(bottomUp);
	ASSERT_EQ(image.height(), 2u);
	EXPECT_EQ(image[1][0], Color(3, 2, 1, 4));
	EXPECT_EQ(image[0][0], Color(7, 6, 5, 8));

	Bytes rgb = TGAHeader(1, 1, 24, 0x20);
	rgb.insert(rgb.end(), { 1, 2, 3 });
	EXPECT_EQ(DecodeTGA(rgb).data()[0], Color(3, 2, 1, 255));

	// A true-colour file's colour map lies between the ID field and the pixels.
	Bytes mapped = TGAHeader(1, 1, 24, 0x20, 1);
	// Marks a colour map as present. Two entries of 15 bits, each rounded up to two bytes, make
	// four bytes to skip after the one-byte ID; the 0xAA filler would show in the colour if the
	// skip were wrong.
	mapped[1] = 1;
	mapped[5] = 2; // two entries
	mapped[7] = 15; // of two bytes each
	mapped.insert(mapped.end(), { 'x', 0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3 });
	EXPECT_EQ(DecodeTGA(mapped).data()[0], Color(3, 2, 1, 255));

	// Only uncompressed true colour of 24 or 32 bits has pixels to give.
	for (const uint8 depth : { 0, 8, 15, 16, 40 })
	{
		Bytes f = TGAHeader(1, 1, depth, 0);
		f.resize(f.size() + 8, 0x77);
		EXPECT_TRUE(DecodeTGA(f).isEmpty()) << int(depth);
	}
	for (const uint8 type : { 0, 1, 3, 9, 10, 11 }) // none, colour-mapped, grey, and their run-length forms
	{
		Bytes f = TGAHeader(1, 1, 32, 0);
		f[2] = type;
		f.resize(f.size() + 8, 0x77);
		EXPECT_TRUE(DecodeTGA(f).isEmpty()) << int(type);
	}
	Bytes wide = TGAHeader(9000, 1, 32, 0);
	wide.resize(wide.size() + 9000 * 4, 0);
	EXPECT_TRUE(DecodeTGA(wide).isEmpty());
	// 4 x 4 pixels of four bytes need 64 bytes; the 63 given below are one short.
	Bytes truncated = TGAHeader(4, 4, 32, 0);
	truncated.resize(truncated.size() + 63, 0);
	EXPECT_TRUE(DecodeTGA(truncated).isEmpty());
}

TEST(PPM, WriterLayoutAndRoundTrip)
{
	TempFolder folder;
	const Image image = Pattern(2, 2, true);
	const Bytes file = Encode([&](IWriter& w) { return ImageCodec::EncodePPM(image, w); });
	std::string expected = "P3\n2 2\n255\n";
	for (const Color& c : image)
		expected += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
	EXPECT_EQ(std::string(file.begin(), file.end()), expected);

	folder.write("a.ppm", file);
	Image opaque = image;
	for (Color& c : opaque)
		c.a = 255;
	EXPECT_TRUE(SamePixels(ImageCodec::DecodePPM(folder.path("a.ppm")), opaque));
}

TEST(PPM, ReaderCases)
{
	TempFolder folder;
	struct Case { const char* text; bool ok; Color first; };
	// Samples are scaled from the file's maximum to 255: with a maximum of 15, 7 becomes 7 * 255 /
	// 15 = 119. Samples outside the range keep their low byte, so 300 gives 44 and -1 gives 255.
	// Five samples for two pixels are one too few, and the whole picture is refused.
	const Case cases[] = {
		{ "P3\n# made by hand\n1 1\n# max\n15\n15 7 0\n", true, Color(255, 119, 0) },
		{ "P3\n1 1\n255\n300 -1 7\n", true, Color(300 & 0xFF, 0xFF, 7) },
		{ "P3 1 1\n255\n1 2 3\n", false, {} },
		{ "P3\n1 1\n0\n1 2 3\n", false, {} },
		{ "P3\n1 1\n256\n1 2 3\n", false, {} },
		{ "P3\n8193 1\n255\n1 2 3\n", false, {} },
		{ "P3\n2 1\n255\n1 2 3 4 5\n", false, {} },
		{ "P3\n1\n255\n1 2 3\n", false, {} },
		{ "", false, {} },
	};
	int i = 0;
	for (const Case& c : cases)
	{
		const std::string name = "case" + std::to_string(i++) + ".ppm";
		folder.write(name, c.text);
		const Image image = ImageCodec::DecodePPM(folder.path(name));
		EXPECT_EQ(!image.isEmpty(), c.ok) << c.text;
		// EXPECT_EQ above does not stop the test, so the emptiness check is repeated before the
		// first pixel is read.
		if (c.ok && !image.isEmpty())
		{
			EXPECT_EQ(image.data()[0], c.first) << c.text;
		}
	}
	EXPECT_TRUE(ImageCodec::DecodePPM(folder.path("missing.ppm")).isEmpty());
}
