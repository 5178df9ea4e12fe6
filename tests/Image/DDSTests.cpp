/*
 * Checks the DDS codec: header fields and block bytes as written, colours as decoded, and headers
 * that must be refused. Header turns a HeaderFields into the 128 bytes before the pixel data;
 * cases append blocks or pixels by hand and pass the whole to Decode, while EncodeDDS supplies the
 * engine's own files. Expected block values are exact, so a change in how endpoints are chosen or
 * widened shows here even when the picture still looks right.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	uint32 U32(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32(b[at + 3]) << 24); }
	uint16 U16(const Bytes& b, std::size_t at) { return static_cast<uint16>(b[at] | (b[at + 1] << 8)); }
	void Put32(Bytes& b, std::size_t at, uint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8(v >> (8 * i)); }

	struct HeaderFields
	{
		uint32 width = 4, height = 4;
		const char* fourCC = nullptr;
		uint32 bitCount = 0;
		uint32 masks[4] = {};
		uint32 caps2 = 0;
	};

	// The 128 bytes are the magic and a 124-byte header. With a null fourCC the bytes at 84 stay
	// zero, and bit count and masks describe the pixels instead.
	Bytes Header(const HeaderFields& s)
	{
		Bytes b(128, 0);
		std::memcpy(b.data(), "DDS ", 4);
		Put32(b, 4, 124);
		Put32(b, 8, 0x1007);
		Put32(b, 12, s.height);
		Put32(b, 16, s.width);
		Put32(b, 76, 32);
		if (s.fourCC)
			std::memcpy(&b[84], s.fourCC, 4);
		Put32(b, 88, s.bitCount);
		for (int i = 0; i < 4; ++i)
			Put32(b, 92 + 4 * i, s.masks[i]);
		Put32(b, 112, s.caps2);
		return b;
	}

	Image Decode(const Bytes& bytes)
	{
		MemoryReader reader = ReaderOf(bytes);
		return ImageCodec::DecodeDDS(reader);
	}

	Bytes EncodeDDS(const Image& image, DDSType type)
	{
		return Encode([&](IWriter& w) { return ImageCodec::EncodeDDS(image, w, type); });
	}
}

TEST(DDS, UncompressedHeaderAndRoundTrip)
{
	const Image image = Pattern(5, 3, true);
	const Bytes file = EncodeDDS(image, DDSType::Uncompressed);
	ASSERT_EQ(file.size(), 128u + 5 * 3 * 4);
	EXPECT_EQ(std::memcmp(file.data(), "DDS ", 4), 0);
	// Offset 20 holds the bytes of one row, 5 * 4 = 20. The masks put red in the lowest byte, so
	// pixels lie in the file as red, green, blue, alpha.
	const std::pair<std::size_t, uint32> fields[] = {
		{ 4, 124 }, { 8, 0x1007 }, { 12, 3 }, { 16, 5 }, { 20, 20 }, { 76, 32 }, { 80, 0x41 }, { 84, 0 }, { 88, 32 },
		{ 92, 0xFF }, { 96, 0xFF00 }, { 100, 0xFF0000 }, { 104, 0xFF000000 }, { 108, 0x1000 }, { 112, 0 },
	};
	for (const auto& [at, value] : fields)
		EXPECT_EQ(U32(file, at), value) << "offset " << at;
	EXPECT_TRUE(SamePixels(Decode(file), image));
}

TEST(DDS, UniformBlockKeepsFourColourModeThroughBitFive)
{
	const Bytes file = EncodeDDS(Image(4, 4, Color(100, 150, 200)), DDSType::DXT1);
	ASSERT_EQ(file.size(), 136u);
	EXPECT_EQ(std::string(file.begin() + 84, file.begin() + 88), "DXT1");
	EXPECT_EQ(U32(file, 80), 0x5u);
	EXPECT_EQ(U32(file, 20), 0u);
	// Packed to 5, 6 and 5 bits, (100, 150, 200) is 12, 37, 25, or 0x64B9. The second endpoint is
	// the same less 0x20, one step of green, because equal endpoints would select three-colour
	// mode.
	EXPECT_EQ(U16(file, 128), 0x64B9);
	EXPECT_EQ(U16(file, 130), 0x6499);
	EXPECT_EQ(U32(file, 132), 0u);
	// The shifts back give 12 * 8 = 96, 37 * 4 = 148 and 25 * 8 = 200, the first endpoint, since
	// the indices are all zero.
	for (const Color& c : Decode(file))
		EXPECT_EQ(c, Color(96, 148, 200, 255));
}

TEST(DDS, BlackAndWhiteBlockUsesTheFullRange)
{
	Image image(4, 4, Color(255, 255, 255));
	for (uint32 x = 0; x < 4; ++x)
		image[1][x] = Color(0, 0, 0);
	const Bytes file = EncodeDDS(image, DDSType::DXT1);
	EXPECT_EQ(U16(file, 128), 0xFFFF);
	EXPECT_EQ(U16(file, 130), 0x0000);
	// Row 1 (pixels 4-7) black at index 1, the rest white at index 0.
	EXPECT_EQ(U32(file, 132), 0x00005500u);
	// Widening by shifts only: 31 becomes 248 and 63 becomes 252.
	const Image decoded = Decode(file);
	EXPECT_EQ(decoded[0][0], Color(248, 252, 248, 255));
	EXPECT_EQ(decoded[1][3], Color(0, 0, 0, 255));
}

TEST(DDS, AlphaBlocks)
{
	const Bytes dxt5 = EncodeDDS(Image(4, 4, Color(10, 20, 30, 255)), DDSType::DXT5);
	ASSERT_EQ(dxt5.size(), 128u + 16);
	// The alpha endpoints are 255 and 254, again kept apart with the larger first, and the six
	// index bytes of zero pick the first for all 16 pixels.
	EXPECT_EQ(dxt5[128], 255);
	EXPECT_EQ(dxt5[129], 254);
	for (int i = 130; i < 136; ++i)
		EXPECT_EQ(dxt5[i], 0) << i;

	const Bytes dxt3 = EncodeDDS(Image(4, 4, Color(10, 20, 30, 128)), DDSType::DXT3);
	for (int i = 128; i < 136; ++i)
		EXPECT_EQ(dxt3[i], 0x88) << i;
	// DXT3 keeps four bits of alpha: 128 becomes 8, two pixels fill a byte as 0x88, and 8 * 17 =
	// 136 comes back.
	for (const Color& c : Decode(dxt3))
		EXPECT_EQ(c.a, 136);
}

TEST(DDS, CompressedRoundTripStaysClose)
{
	const Image image = Pattern(16, 12, true, 7);
	for (const DDSType type : { DDSType::DXT1, DDSType::DXT3, DDSType::DXT5 })
	{
		const Image out = Decode(EncodeDDS(image, type));
		ASSERT_EQ(out.width(), 16u) << int(type);
		EXPECT_LE(MaxColourDifference(out, image), 40) << int(type);
		int worstAlpha = 0;
		for (std::size_t i = 0; i < out.num_pixels(); ++i)
			worstAlpha = std::max(worstAlpha, std::abs(out.data()[i].a - (type == DDSType::DXT1 ? 255 : image.data()[i].a)));
		// DXT3 levels lie 17 apart, so the nearest one is at most 8 away. DXT1 is measured against
		// 255, and DXT5 interpolates between two endpoints, which allows larger errors.
		EXPECT_LE(worstAlpha, type == DDSType::DXT5 ? 40 : 8) << int(type);
	}
}

TEST(DDS, CompressionNeedsSidesThatAreMultiplesOfFour)
{
	LogCapture messages;
	MemoryWriter writer;
	EXPECT_FALSE(ImageCodec::EncodeDDS(Image(6, 8, Color(1, 2, 3)), writer, DDSType::DXT1));
	EXPECT_TRUE(messages.saw(92, LogLevel::Fail));
	EXPECT_EQ(writer.size(), 0);
	// The sides are valid here, so it is the type value alone that must cause the refusal.
	EXPECT_FALSE(ImageCodec::EncodeDDS(Image(4, 4), writer, static_cast<DDSType>(4)));
}

TEST(DDS, ThreeColourBlockDecodesIndexThreeAsOpaqueBlack)
{
	HeaderFields fields;
	fields.fourCC = "DXT1";
	Bytes file = Header(fields);
	// c0 <= c1: index 2 is the average, index 3 black.
	const uint8 block[8] = { 0x00, 0x00, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4 }; // indices 0,1,2,3 per row
	// 0xE4 is 11 10 01 00 in binary, and the lowest two bits belong to the leftmost pixel, which
	// gives indices 0, 1, 2, 3.
	file.insert(file.end(), block, block + 8);
	const Image image = Decode(file);
	ASSERT_EQ(image.width(), 4u);
	EXPECT_EQ(image[0][0], Color(0, 0, 0, 255));
	EXPECT_EQ(image[0][1], Color(248, 252, 248, 255));
	// The average of black and the widened white (248, 252, 248).
	EXPECT_EQ(image[0][2], Color(124, 126, 124, 255));
	EXPECT_EQ(image[0][3], Color(0, 0, 0, 255));
}

TEST(DDS, UncompressedMasksDecideTheChannelOrder)
{
	const uint8 pixel[4] = { 1, 2, 3, 4 };
	struct Case { uint32 masks[4]; uint32 bits; Color expected; };
	const Case cases[] = {
		{ { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 }, 32, Color(3, 2, 1, 4) }, // A8R8G8B8
		{ { 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000 }, 32, Color(1, 2, 3, 4) }, // A8B8G8R8
		{ { 0x00FF0000, 0x0000FF00, 0x000000FF, 0 }, 24, Color(3, 2, 1, 255) },
	};
	for (const Case& c : cases)
	{
		HeaderFields fields;
		fields.width = fields.height = 1;
		fields.bitCount = c.bits;
		std::memcpy(fields.masks, c.masks, sizeof(fields.masks));
		Bytes file = Header(fields);
		// The 24-bit case takes just the first three bytes; with no alpha mask the alpha becomes
		// 255.
		file.insert(file.end(), pixel, pixel + c.bits / 8);
		const Image image = Decode(file);
		ASSERT_EQ(image.num_pixels(), 1u) << c.bits;
		EXPECT_EQ(image.data()[0], c.expected) << c.bits;
	}
}

TEST(DDS, RejectedHeaders)
{
	LogCapture messages;
	HeaderFields cube;
	cube.bitCount = 32;
	cube.caps2 = 0x200 | 0xFC00;
	Bytes cubeFile = Header(cube);
	cubeFile.resize(cubeFile.size() + 64, 0);
	EXPECT_TRUE(Decode(cubeFile).isEmpty());
	EXPECT_TRUE(messages.saw(88, LogLevel::Fail));

	// Appends data so that the small headers are not refused merely for being short: 4 x 4 pixels
	// at 32 bits need exactly 64 bytes.
	auto withData = [](HeaderFields fields, std::size_t bytes) {
		Bytes file = Header(fields);
		file.resize(file.size() + bytes, 0x55);
		return file;
	};
	HeaderFields rgb10;
	rgb10.bitCount = 32;
	rgb10.masks[0] = 0x3FF00000;
	EXPECT_TRUE(Decode(withData(rgb10, 64)).isEmpty());
	for (const char* code : { "ATI1", "ATI2" })
	{
		HeaderFields s;
		s.fourCC = code;
		EXPECT_TRUE(Decode(withData(s, 16)).isEmpty()) << code;
	}
	HeaderFields numbered;
	Bytes f = withData(numbered, 512);
	// A number in place of the four characters; Header left these bytes zero because fourCC is
	// null.
	Put32(f, 84, 113);
	EXPECT_TRUE(Decode(f).isEmpty());
	HeaderFields sixteen;
	sixteen.bitCount = 16;
	EXPECT_TRUE(Decode(withData(sixteen, 32)).isEmpty());
	HeaderFields huge;
	huge.fourCC = "DXT5";
	// Width times height is 2 to the power 60, which is zero when cut to 32 bits, so a size worked
	// out that narrowly would seem to fit the data.
	huge.width = 0x40000000;
	huge.height = 0x40000000;
	EXPECT_TRUE(Decode(withData(huge, 1024)).isEmpty());
}

TEST(DDS, OddSidesAndShortDataNeverWritePastTheImage)
{
	HeaderFields fields;
	fields.fourCC = "DXT5";
	fields.width = 6;
	fields.height = 5;
	Bytes file = Header(fields);
	// Whole blocks cover 8 x 8: four blocks.
	for (int i = 0; i < 4; ++i)
	{
		// Alpha indices of zero pick the first endpoint, 200. Both colour endpoints are 0xF800,
		// full red, which widens to 248. The decoder must drop the block pixels beyond 6 x 5.
		const uint8 block[16] = { 200, 100, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0 };
		file.insert(file.end(), block, block + 16);
	}
	const Image image = Decode(file);
	ASSERT_EQ(image.width(), 6u);
	ASSERT_EQ(image.height(), 5u);
	for (const Color& c : image)
		EXPECT_EQ(c, Color(248, 0, 0, 200));

	// The cuts leave nothing, part of the header, the header alone, and all but the last byte.
	for (std::size_t cut : { std::size_t(0), std::size_t(100), std::size_t(128), file.size() - 1 })
	{
		const Bytes truncated(file.begin(), file.begin() + cut);
		EXPECT_TRUE(Decode(truncated).isEmpty()) << cut;
	}
}
