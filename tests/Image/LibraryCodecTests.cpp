/*
 * Feeds the PNG, JPEG, WebP and JPEG 2000 codecs with files held in memory and judges them by the
 * decoded pixels; an empty Image is how a decoder reports failure. Good files come from the
 * engine's own encoders, or from libpng through MakePNG for colour types and chunks that need a
 * hand-made source. The failure tests then cut, flip or patch the bytes of a good file. The last
 * test also covers BMP, DDS and TGA, and checks that decoding starts where the reader stands.
 */
#include <csetjmp>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>
#include <png.h>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	using Decoder = Image (*)(IReader&);

	// Each call makes its own reader, so decoding starts at the first byte however often the same
	// bytes are used.
	Image DecodeWith(Decoder decode, const Bytes& bytes)
	{
		MemoryReader reader = ReaderOf(bytes);
		return decode(reader);
	}

	// A reader that claims more bytes than it can deliver.
	class ShortReader : public IReader
	{
	public:
		explicit ShortReader(const Bytes& bytes) : m_inner(ReaderOf(bytes)) {}
		bool isOpened() const override { return true; }
		// The size is the one answer that is altered. Reads go straight to the inner reader, so a
		// decoder that trusts size() asks for 100 bytes that are not there.
		int64 size() const override { return m_inner.size() + 100; }
		int64 getPos() const override { return m_inner.getPos(); }
		bool setPos(int64 pos) override { return m_inner.setPos(pos); }
		int64 skip(int64 offset) override { return m_inner.skip(offset); }
		int64 read(void* buffer, int64 pos, int64 size) override { return m_inner.read(buffer, pos, size); }
		int64 read(void* buffer, int64 size) override { return m_inner.read(buffer, size); }
		bool supportsLookahead() const override { return true; }
		int64 lookahead(void* buffer, int64 pos, int64 size) const override { return m_inner.lookahead(buffer, pos, size); }
		int64 lookahead(void* buffer, int64 size) const override { return m_inner.lookahead(buffer, size); }

	private:
		MemoryReader m_inner;
	};

	// The CRC-32 of PNG chunks, bit by bit in its reflected form: the register starts as all ones
	// and is inverted at the end.
	uint32 Crc32(const uint8* data, std::size_t size)
	{
		uint32 crc = 0xFFFFFFFFu;
		for (std::size_t i = 0; i < size; ++i)
		{
			// Each step shifts out the low bit; 0u - (crc & 1u) turns that bit into a mask of all
			// ones or all zeros, so the polynomial is applied without a branch.
			crc ^= data[i];
			for (int k = 0; k < 8; ++k)
				crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
		}
		return ~crc;
	}

	// An empty palette or trns, or a gamma of 0, means that the chunk is left out of the file.
	struct PNGSpec
	{
		uint32 width, height;
		int colorType, bitDepth;
		// Rows are packed as PNG stores them, with 16-bit samples high byte first. libpng reads a
		// full row from the pointer it is given, so each must hold width pixels at this depth and
		// colour type.
		std::vector<Bytes> rows;
		std::vector<png_color> palette{};
		Bytes trns{};
		double gamma = 0.0;
	};

	// libpng hands over the file in pieces; the pointer given to png_set_write_fn comes back
	// through png_get_io_ptr.
	void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
	{
		auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
		out->insert(out->end(), data, data + length);
	}

	// Writes PNG variants the engine never writes itself.
	Bytes MakePNG(const PNGSpec& s)
	{
		Bytes out;
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		// libpng reports errors by jumping back here with a nonzero result. png and info are
		// assigned before this point and not changed on the way, so they can still be used to free
		// the structures.
		if (setjmp(png_jmpbuf(png)))
		{
			png_destroy_write_struct(&png, &info);
			return {};
		}
		// The output function has to be in place before anything is written, and the header is set
		// before the palette and transparency that depend on its colour type.
		png_set_write_fn(png, &out, AppendToBytes, nullptr);
		png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		if (!s.palette.empty())
			png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
		if (!s.trns.empty())
			png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
		if (s.gamma > 0)
			png_set_gAMA(png, info, s.gamma);
		// Writes out the chunks set so far, so the palette, transparency and gamma must all be set
		// above this call.
		png_write_info(png, info);
		for (const Bytes& row : s.rows)
			png_write_row(png, row.data());
		png_write_end(png, info);
		png_destroy_write_struct(&png, &info);
		return out;
	}
}

TEST(PNG, RoundTripIsExact)
{
	const Image image = Pattern(37, 19, true);
	const Bytes file = BytesOf(image.encodePNG());
	ASSERT_FALSE(file.empty());
	EXPECT_TRUE(SamePixels(DecodeWith(ImageCodec::DecodePNG, file), image));
	// A single row filter (none = 0x08) still gives a valid file.
	const Bytes unfiltered = Encode([&](IWriter& w) { return ImageCodec::EncodePNG(image, w, 0x08); });
	EXPECT_TRUE(SamePixels(DecodeWith(ImageCodec::DecodePNG, unfiltered), image));
}

TEST(PNG, ColourTypesAreExpandedToRGBA)
{
	// Samples are packed from the high bit down, and a set bit must come out as 255, not as 1.
	PNGSpec grey1{ 3, 1, PNG_COLOR_TYPE_GRAY, 1, { Bytes{ 0x40 } } }; // bits 0 1 0
	Image image = DecodeWith(ImageCodec::DecodePNG, MakePNG(grey1));
	ASSERT_EQ(image.width(), 3u);
	EXPECT_EQ(image[0][0], Color(0, 0, 0, 255));
	EXPECT_EQ(image[0][1], Color(255, 255, 255, 255));

	PNGSpec indexed{ 2, 1, PNG_COLOR_TYPE_PALETTE, 8, { Bytes{ 0, 1 } } };
	indexed.palette = { { 10, 20, 30 }, { 40, 50, 60 } };
	// One transparency value for two palette entries: the entry without one is opaque.
	indexed.trns = { 0 };
	image = DecodeWith(ImageCodec::DecodePNG, MakePNG(indexed));
	ASSERT_EQ(image.width(), 2u);
	EXPECT_EQ(image[0][0], Color(10, 20, 30, 0));
	EXPECT_EQ(image[0][1], Color(40, 50, 60, 255));

	// 16-bit samples come out as their high bytes: 0x1234 gives 0x12 and 0xABCD gives 0xAB.
	PNGSpec deep{ 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, { Bytes{ 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x80, 0x80 } } };
	image = DecodeWith(ImageCodec::DecodePNG, MakePNG(deep));
	ASSERT_EQ(image.num_pixels(), 1u);
	EXPECT_EQ(image.data()[0], Color(0x12, 0xAB, 0xFF, 0x80));

	PNGSpec greyAlpha{ 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, { Bytes{ 77, 99 } } };
	EXPECT_EQ(DecodeWith(ImageCodec::DecodePNG, MakePNG(greyAlpha)).data()[0], Color(77, 77, 77, 99));
}

TEST(PNG, GammaOfOneOverTwoPointTwoChangesNothing)
{
	// Ramps are used because a gamma correction leaves 0 and 255 alone and would show only in the
	// values between.
	Bytes row;
	for (int i = 0; i < 16; ++i)
		row.insert(row.end(), { uint8(i * 16), uint8(255 - i * 16), uint8(i * 7) });
	PNGSpec plain{ 16, 1, PNG_COLOR_TYPE_RGB, 8, { row } };
	PNGSpec withGamma = plain;
	withGamma.gamma = 1.0 / 2.2;
	const Image a = DecodeWith(ImageCodec::DecodePNG, MakePNG(plain));
	ASSERT_FALSE(a.isEmpty());
	EXPECT_TRUE(SamePixels(a, DecodeWith(ImageCodec::DecodePNG, MakePNG(withGamma))));
}

TEST(PNG, CorruptDataFailsInsteadOfAborting)
{
	const Bytes good = BytesOf(Pattern(20, 20, true).encodePNG());
	Bytes badCrc = good;
	// The CRC sits behind the 8-byte signature, the length, the type and 13 bytes of data: 8 + 4 +
	// 4 + 13 = 29.
	badCrc[29] ^= 0xFF; // IHDR's CRC
	EXPECT_TRUE(DecodeWith(ImageCodec::DecodePNG, badCrc).isEmpty());

	// The damage starts behind the header chunk, which ends at byte 33, and spares the last 20
	// bytes with the 12-byte end chunk, so the header and the end still look right.
	Bytes badData = good;
	for (std::size_t i = 60; i < badData.size() - 20; i += 7)
		badData[i] ^= 0x5A;
	EXPECT_TRUE(DecodeWith(ImageCodec::DecodePNG, badData).isEmpty());

	// The cuts leave the signature alone, half a header, the header with a few bytes more, half
	// the file, and a file without its end chunk and the byte before it.
	for (std::size_t cut : { std::size_t(8), std::size_t(20), std::size_t(40), good.size() / 2, good.size() - 13 })
		EXPECT_TRUE(DecodeWith(ImageCodec::DecodePNG, Bytes(good.begin(), good.begin() + cut)).isEmpty()) << cut;

	// A valid header announcing 9000 pixels a side is refused before anything is allocated.
	Bytes huge = good;
	// Width and height are big-endian fields at 16 and 20.
	for (int i = 0; i < 2; ++i)
	{
		const uint32 side = 9000;
		for (int k = 0; k < 4; ++k)
			huge[16 + 4 * i + k] = uint8(side >> (24 - 8 * k));
	}
	// The checksum covers the type and the data, 4 + 13 = 17 bytes from offset 12. Left stale, it
	// would get the file refused for the wrong reason.
	const uint32 crc = Crc32(&huge[12], 17);
	for (int k = 0; k < 4; ++k)
		huge[29 + k] = uint8(crc >> (24 - 8 * k));
	EXPECT_TRUE(DecodeWith(ImageCodec::DecodePNG, huge).isEmpty());
}

TEST(JPEG, OpaqueResultAndQualityClamp)
{
	// The source has varying alpha, so the check for 255 below shows that the alpha is really
	// dropped.
	Image image = Pattern(33, 17, true);
	const Bytes q100 = BytesOf(image.encodeJPEG(100));
	ASSERT_FALSE(q100.empty());
	// Out-of-range qualities act as the nearest end of 0 to 100. The comparison with 50 makes sure
	// that the quality has an effect at all.
	EXPECT_EQ(BytesOf(image.encodeJPEG(150)), q100);
	EXPECT_EQ(BytesOf(image.encodeJPEG(-5)), BytesOf(image.encodeJPEG(0)));
	EXPECT_NE(BytesOf(image.encodeJPEG(50)), q100);

	const Image decoded = DecodeWith(ImageCodec::DecodeJPEG, q100);
	ASSERT_EQ(decoded.width(), 33u);
	for (const Color& c : decoded)
		ASSERT_EQ(c.a, 255);
	// JPEG is lossy even at quality 100, so the colours are held to a bound and not to equality.
	EXPECT_LE(MaxColourDifference(decoded, image), 40);
}

TEST(JPEG, TruncatedAndGarbageGiveEmptyImages)
{
	const Bytes good = BytesOf(Pattern(64, 64, false).encodeJPEG(90));
	// Two bytes are just the start marker; the last cut removes only the end marker, and even that
	// must count as a failure.
	for (std::size_t cut : { std::size_t(2), std::size_t(100), good.size() / 2, good.size() - 2 })
		EXPECT_TRUE(DecodeWith(ImageCodec::DecodeJPEG, Bytes(good.begin(), good.begin() + cut)).isEmpty()) << cut;
	// 0xFF begins every JPEG marker, but no start marker ever follows here.
	EXPECT_TRUE(DecodeWith(ImageCodec::DecodeJPEG, Bytes(300, 0xFF)).isEmpty());
}

TEST(JPEG, SeveralThreadsShareTheCodec)
{
	const Image image = Pattern(128, 96, false);
	// The expected bytes and pixels are made before the threads start; after that the threads only
	// read them.
	const Bytes expected = BytesOf(image.encodeJPEG(80));
	const Image expectedPixels = DecodeWith(ImageCodec::DecodeJPEG, expected);
	std::vector<std::thread> threads;
	// Threads only count here, which needs an atomic; the check itself waits until all are joined.
	std::atomic<int> mismatches{ 0 };
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&] {
			for (int i = 0; i < 10; ++i)
			{
				if (BytesOf(image.encodeJPEG(80)) != expected)
					++mismatches;
				if (!SamePixels(DecodeWith(ImageCodec::DecodeJPEG, expected), expectedPixels))
					++mismatches;
			}
		});
	// The lambdas hold references to locals of this test, so each thread must end before the test
	// does.
	for (std::thread& t : threads)
		t.join();
	EXPECT_EQ(mismatches.load(), 0);
}

TEST(WebP, QualityHundredIsLosslessEvenUnderTransparentPixels)
{
	Image image = Pattern(16, 16, true);
	// An encoder may drop colour that cannot be seen; clearing the alpha of every third pixel
	// shows whether it is kept.
	for (std::size_t i = 0; i < image.num_pixels(); i += 3)
		image.data()[i].a = 0; // colour kept under zero alpha
	const Bytes lossless = Encode([&](IWriter& w) { return ImageCodec::EncodeWebP(image, w, 100.0, 1); });
	ASSERT_FALSE(lossless.empty());
	EXPECT_TRUE(SamePixels(DecodeWith(ImageCodec::DecodeWebP, lossless), image));

	// 99.9 must already be lossy: lossless coding belongs to 100 itself and is not reached by
	// rounding.
	const Bytes lossy = Encode([&](IWriter& w) { return ImageCodec::EncodeWebP(image, w, 99.9, 1); });
	const Image decoded = DecodeWith(ImageCodec::DecodeWebP, lossy);
	ASSERT_EQ(decoded.width(), 16u);
	EXPECT_FALSE(SamePixels(decoded, image));
	for (int mode = 0; mode <= 3; ++mode)
		EXPECT_FALSE(Encode([&](IWriter& w) { return ImageCodec::EncodeWebP(image, w, 80.0, mode); }).empty()) << mode;
}

TEST(WebP, ShortStreamTruncationAndGarbage)
{
	const Bytes good = Encode([](IWriter& w) { return ImageCodec::EncodeWebP(Pattern(20, 20, true), w, 100.0, 1); });
	// All bytes of the file are there, yet the reader promised 100 more, and a read that falls
	// short must be a failure.
	ShortReader shortReader(good);
	EXPECT_TRUE(ImageCodec::DecodeWebP(shortReader).isEmpty());
	// Twelve bytes are exactly the RIFF header, and the last cut lacks a single byte.
	for (std::size_t cut : { std::size_t(12), std::size_t(30), good.size() - 1 })
		EXPECT_TRUE(DecodeWith(ImageCodec::DecodeWebP, Bytes(good.begin(), good.begin() + cut)).isEmpty()) << cut;
}

TEST(JPEG2000, RoundTripAndSmallImages)
{
	const Image image = Pattern(40, 24, false);
	const Bytes file = Encode([&](IWriter& w) { return ImageCodec::EncodeJPEG2000(image, w, 0.0); });
	ASSERT_FALSE(file.empty());
	// The signature box that opens a JP2 file. The length is given because the text contains zero
	// bytes.
	EXPECT_EQ(std::memcmp(file.data(), "\x00\x00\x00\x0CjP  \r\n\x87\n", 12), 0);
	EXPECT_TRUE(SamePixels(DecodeWith(ImageCodec::DecodeJPEG2000, file), image));

	// A rate of 0.0 gave exact pixels above; 10.0 must trade them for a smaller file.
	const Bytes lossy = Encode([&](IWriter& w) { return ImageCodec::EncodeJPEG2000(image, w, 10.0); });
	ASSERT_FALSE(lossy.empty());
	EXPECT_LT(lossy.size(), file.size());
	// JPEG 2000 halves the picture with each wavelet level, which makes a side of one pixel the
	// extreme case.
	const Image tiny(1, 1, Color(9, 8, 7));
	const Bytes tinyFile = Encode([&](IWriter& w) { return ImageCodec::EncodeJPEG2000(tiny, w, 0.0); });
	EXPECT_TRUE(SamePixels(DecodeWith(ImageCodec::DecodeJPEG2000, tinyFile), tiny));
}

TEST(JPEG2000, TruncatedAndGarbageGiveEmptyImages)
{
	const Bytes good = Encode([](IWriter& w) { return ImageCodec::EncodeJPEG2000(Pattern(40, 24, false), w, 0.0); });
	for (std::size_t cut : { std::size_t(12), std::size_t(60), good.size() / 2, good.size() - 3 })
		EXPECT_TRUE(DecodeWith(ImageCodec::DecodeJPEG2000, Bytes(good.begin(), good.begin() + cut)).isEmpty()) << cut;
	// The true signature followed by 388 filler bytes, so the failure has to come from what
	// follows the signature.
	Bytes garbage(good.begin(), good.begin() + 12);
	garbage.resize(400, 0xA5);
	EXPECT_TRUE(DecodeWith(ImageCodec::DecodeJPEG2000, garbage).isEmpty());
}

TEST(Decoders, ReadFromTheReadersCurrentPosition)
{
	const Image image = Pattern(24, 16, false);
	struct Case { const char* name; Bytes file; Decoder decode; };
	const Case cases[] = {
		{ "png", BytesOf(image.encodePNG()), ImageCodec::DecodePNG },
		{ "jpeg", BytesOf(image.encodeJPEG(95)), ImageCodec::DecodeJPEG },
		{ "webp", Encode([&](IWriter& w) { return ImageCodec::EncodeWebP(image, w, 100.0, 1); }), ImageCodec::DecodeWebP },
		{ "jp2", Encode([&](IWriter& w) { return ImageCodec::EncodeJPEG2000(image, w, 0.0); }), ImageCodec::DecodeJPEG2000 },
		{ "bmp", Encode([&](IWriter& w) { return ImageCodec::EncodeBMP(image, w); }), ImageCodec::DecodeBMP },
		{ "dds", Encode([&](IWriter& w) { return ImageCodec::EncodeDDS(image, w, DDSType::Uncompressed); }), ImageCodec::DecodeDDS },
		{ "tga", Encode([&](IWriter& w) { return ImageCodec::EncodeTGA(image, w); }), ImageCodec::DecodeTGA },
	};
	for (const Case& c : cases)
	{
		ASSERT_FALSE(c.file.empty()) << c.name;
		// The yardstick is a decode from position 0, not the source picture, because JPEG does not
		// give that back exactly.
		const Image direct = DecodeWith(c.decode, c.file);
		Bytes shifted = { 'j', 'u', 'n', 'k', '!' };
		shifted.insert(shifted.end(), c.file.begin(), c.file.end());
		MemoryReader reader = ReaderOf(shifted);
		// Skips the five junk bytes. A decoder that sought to an offset counted from the start of
		// the reader would land five bytes too early.
		reader.setPos(5);
		const Image fromMiddle = c.decode(reader);
		EXPECT_FALSE(direct.isEmpty()) << c.name;
		EXPECT_TRUE(SamePixels(fromMiddle, direct)) << c.name;
	}
}
