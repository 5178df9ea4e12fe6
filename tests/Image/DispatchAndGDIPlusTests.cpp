/*
 * Checks how a picture's format is found, how loading and saving choose a codec, and how the GDI+
 * component reads and writes GIF and TIFF. Cases that need that component derive from WithEngine,
 * which builds an engine and starts the component before the body runs. Many take one path: make a
 * file with the engine, WriteTIFF or a command-line tool, read it back through Image::Load, decode
 * or loadFrames, and compare pixels. Later ones damage files or make reads, writes and closes
 * fail, then check the result, the log and what is left on disk.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Image/CGDIPlus.hpp>
#include <Engine/Image/GIFEncoder.hpp>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"
#include "TiffTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::test;
namespace faulty = tvl::test::faulty;

namespace
{
	// An engine object whose GDI+ component has been started, as start-up does.
	class WithEngine : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The engine has to exist before GetGDIPlus is asked for the component, and init is
			// asserted so that no body runs with a component that did not start.
			m_engine = std::make_unique<TovelEngine>();
			ASSERT_TRUE(TovelEngine::GetGDIPlus()->init());
		}
		void TearDown() override
		{
			m_engine.reset();
			// The two switches are static and outlive the engine, so a test that turns them off
			// would otherwise affect those that run after it.
			CGDIPlus::OfferTIFFEncoder = CGDIPlus::OfferGIFEncoder = true;
		}
		// The reference comes from the running engine, so it should not be kept past TearDown,
		// which destroys that engine.
		ITovelGDIPlus& gdiplus() { return *TovelEngine::GetGDIPlus(); }

		TempFolder folder;

	private:
		std::unique_ptr<TovelEngine> m_engine;
	};

	// Pads the given bytes with zeros to 16, the length detection needs before it recognises
	// anything. A longer list would be cut to 16.
	Bytes WithPrefix(std::initializer_list<int> head)
	{
		Bytes b;
		for (int v : head)
			b.push_back(static_cast<uint8>(v));
		b.resize(16, 0);
		return b;
	}

	// With the default empty path the bytes alone decide.
	ImageFormat Detect(const Bytes& bytes, const char16_t* path = u"")
	{
		MemoryReader reader = ReaderOf(bytes);
		return ImageCodec::DetectFormat(reader, path);
	}

	// Takes the array itself and not a pointer, so its length is known and zeros inside the text
	// are kept, as in the RIFF cases. N - 1 drops the terminator. The result has exactly 16 bytes:
	// shorter text is padded, longer text cut.
	template <std::size_t N>
	Bytes Ascii(const char (&text)[N])
	{
		Bytes b(text, text + N - 1);
		b.resize(16, 0);
		return b;
	}
}

TEST(ImageFormatDetection, ByFirstBytesThenByName)
{
	struct Case { Bytes bytes; const char16_t* path; ImageFormat expected; };
	// Known bytes win over the name: PNG bytes called a.jpg are PNG. A JPEG is recognised by
	// marker and tag together, FF E0 with JFIF or FF E1 with Exif, so the two mixed pairs are
	// Unknown. The extension is consulted when the bytes say nothing, and its case does not
	// matter.
	const Case cases[] = {
		{ Ascii("DDS |"), u"", ImageFormat::DDS },
		{ WithPrefix({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }), u"a.jpg", ImageFormat::PNG },
		{ WithPrefix({ 0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F' }), u"", ImageFormat::JPEG },
		{ WithPrefix({ 0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f' }), u"", ImageFormat::JPEG },
		{ WithPrefix({ 0xFF, 0xD8, 0xFF, 0xDB, 0, 16, 'J', 'F', 'I', 'F' }), u"", ImageFormat::Unknown },
		{ WithPrefix({ 0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'E', 'x', 'i', 'f' }), u"", ImageFormat::Unknown },
		{ WithPrefix({ 0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A }), u"", ImageFormat::JPEG2000 },
		{ Ascii("BM"), u"", ImageFormat::BMP },
		{ Ascii("RIFF\x10\0\0\0WEBPVP8L"), u"", ImageFormat::WebP },
		{ Ascii("RIFF\x10\0\0\0WEBPVP8X"), u"", ImageFormat::WebP },
		{ Ascii("RIFF\x10\0\0\0WAVEfmt "), u"", ImageFormat::Unknown },
		{ Ascii("GIF87a"), u"", ImageFormat::GIF },
		{ WithPrefix({ 'I', 'I', 0x2A, 0 }), u"", ImageFormat::TIFF },
		{ WithPrefix({ 'M', 'M', 0, 0x2A }), u"", ImageFormat::TIFF },
		{ Ascii("P3\n1 1\n255\n"), u"", ImageFormat::PPM },
		{ Ascii("anything"), u"X.PPM", ImageFormat::PPM },
		{ Ascii("anything"), u"dir/Picture.TgA", ImageFormat::TGA },
		{ Ascii("anything"), u"", ImageFormat::Unknown },
		{ Bytes{ 'B', 'M', 0, 0 }, u"", ImageFormat::Unknown }, // fewer than 16 bytes
	};
	int i = 0;
	for (const Case& c : cases)
		EXPECT_EQ(Detect(c.bytes, c.path), c.expected) << "case " << i++;

	// The position does not move.
	Bytes bmp = Ascii("xxBM");
	// Detection starts at position 2, so 18 bytes leave the 16 it needs.
	bmp.resize(18, 0);
	MemoryReader reader = ReaderOf(bmp);
	reader.setPos(2);
	EXPECT_EQ(ImageCodec::DetectFormat(reader, u""), ImageFormat::BMP);
	EXPECT_EQ(reader.getPos(), 2);
}

TEST(ImageFormatDetection, FormatFromExtension)
{
	// Just the part after the last dot counts, in either case: archive.tar.gz is judged by gz.
	const std::pair<const char16_t*, ImageFormat> cases[] = {
		{ u"a.dds", ImageFormat::DDS }, { u"a.PNG", ImageFormat::PNG }, { u"a.JPEG", ImageFormat::JPEG },
		{ u"a.jpg", ImageFormat::JPEG }, { u"a.jp2", ImageFormat::JPEG2000 }, { u"a.bmp", ImageFormat::BMP },
		{ u"a.webp", ImageFormat::WebP }, { u"a.gif", ImageFormat::GIF }, { u"a.tif", ImageFormat::TIFF },
		{ u"a.tiff", ImageFormat::TIFF }, { u"a.tga", ImageFormat::TGA }, { u"a.ppm", ImageFormat::PPM },
		{ u"archive.tar.gz", ImageFormat::Unknown }, { u"noextension", ImageFormat::Unknown },
	};
	for (const auto& [path, format] : cases)
		EXPECT_EQ(ImageCodec::FormatFromExtension(path), format) << Unicode::ToUTF8(StringView(path));
}

TEST(ImageDispatch, TGAOnlyByNameAndShortFilesLoadEmpty)
{
	TempFolder folder;
	const Image image = Pattern(3, 3, true);
	const Bytes tga = Encode([&](IWriter& w) { return ImageCodec::EncodeTGA(image, w); });
	MemoryReader reader = ReaderOf(tga);
	// A TGA has no signature, so a reader without a name gives nothing to go by; the same bytes
	// load below once the path ends in .TGA.
	EXPECT_TRUE(ImageCodec::Decode(reader).isEmpty());
	folder.write("pic.TGA", tga);
	EXPECT_TRUE(SamePixels(Image::Load(folder.path("pic.TGA")), image));

	// Five bytes are too few for detection, even though they begin with BM and the name says bmp.
	folder.write("short.bmp", Bytes{ 'B', 'M', 1, 2, 3 });
	EXPECT_TRUE(Image::Load(folder.path("short.bmp")).isEmpty());
	LogCapture log;
	EXPECT_TRUE(Image::Load(folder.path("missing.png")).isEmpty());
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Image::Load() : ファイル\"" + folder.native("missing.png") + "\" を開けませんでした。"));
	// This text is exactly 16 bytes, so Ascii neither pads nor cuts it. Although it is a whole
	// one-pixel PPM and the format is named, decoding it from this memory reader is expected to
	// give an empty image.
	MemoryReader ppmBytes = ReaderOf(Ascii("P3\n1 1\n255\n1 2 3"));
	EXPECT_TRUE(ImageCodec::Decode(ppmBytes, ImageFormat::PPM).isEmpty());
}

TEST(ImageDispatch, ContentDecidesLoadingAndTheNameDecidesSaving)
{
	TempFolder folder;
	const Image image = Pattern(16, 16, false);
	// JPEG bytes under a PNG name: loading goes by the content, so this must decode, within the
	// tolerance of a lossy format.
	folder.write("picture.png", BytesOf(image.encodeJPEG(90)));
	const Image loaded = Image::Load(folder.path("picture.png"));
	ASSERT_EQ(loaded.width(), 16u);
	EXPECT_LE(MaxColourDifference(loaded, image), 40);

	// Saving over the same path now writes a real PNG, because the name decides. The second byte
	// shows it: a PNG begins 0x89 'P'.
	ASSERT_TRUE(image.save(folder.path("picture.png")));
	const Bytes saved = folder.readBytes("picture.png");
	ASSERT_GE(saved.size(), 8u);
	EXPECT_EQ(saved[1], 'P');
	ASSERT_TRUE(image.save(folder.path("shot.PNG")));
	EXPECT_TRUE(SamePixels(Image(folder.path("shot.PNG")), image));
	// An extension that names no format is refused before a file appears at the path.
	EXPECT_FALSE(image.save(folder.path("unknown.xyz")));
	EXPECT_FALSE(folder.exists("unknown.xyz"));
}

TEST_F(WithEngine, EveryFormatSavesAndLoadsBack)
{
	const Image image = Pattern(64, 48, false);
	struct Case { const char* name; int tolerance; };
	// Zero means the colours must come back exactly. JPEG, JPEG 2000 and WebP are given room for
	// lossy coding, GIF for its palette. The last entry also needs directories that this test does
	// not create first.
	const Case cases[] = {
		{ "a.dds", 0 }, { "a.png", 0 }, { "a.jpg", 40 }, { "a.jp2", 60 }, { "a.bmp", 0 }, { "a.webp", 40 },
		{ "a.gif", 40 }, { "a.tif", 0 }, { "a.tga", 0 }, { "a.ppm", 0 }, { "sub/dir/b.png", 0 },
	};
	for (const Case& c : cases)
	{
		ASSERT_TRUE(image.save(folder.path(c.name))) << c.name;
		const Image loaded = Image::Load(folder.path(c.name));
		ASSERT_EQ(loaded.width(), 64u) << c.name;
		ASSERT_EQ(loaded.height(), 48u) << c.name;
		EXPECT_LE(MaxColourDifference(loaded, image), c.tolerance) << c.name;
	}
}

TEST_F(WithEngine, EveryFormatRefusesAFileWhoseReadFailsPartWay)
{
	const Image image = Pattern(128, 96, false);
	for (const char* name : { "a.dds", "a.png", "a.jpg", "a.jp2", "a.bmp", "a.webp", "a.gif", "a.tif", "a.tga", "a.ppm" })
	{
		ASSERT_TRUE(image.save(folder.path(name))) << name;
		// Half the saved length lets the signature and the first part of the data be read, so the
		// failure comes after the format has been recognised.
		const int64 size = int64(folder.read(name).size());
		// A fresh scope and log for each format keep the counts apart; below, two readings must
		// give two messages.
		faulty::Scope fault;
		faulty::FailReadsAfter(name, size / 2);
		LogCapture log;
		EXPECT_TRUE(Image::Load(folder.path(name)).isEmpty()) << name;
		EXPECT_TRUE(gdiplus().loadFrames(folder.path(name)).empty()) << name;
		EXPECT_EQ(log.countText(LogLevel::Fail, "ファイル \"" + folder.native(name) + "\" を読み込めませんでした (Input/output error)"), 2u)
			<< "once for each reading: " << name;
	}
}

TEST_F(WithEngine, FilesMadeByOtherToolsDecode)
{
	if (!HaveTool("convert") || !HaveTool("cwebp") || !HaveTool("opj_compress"))
		GTEST_SKIP() << "ImageMagick, cwebp or opj_compress missing";
	// A picture of a few flat colours, so lossy formats can be checked closely.
	Image image(32, 32);
	// Four flat 16 x 16 squares, red at top left and bottom right and blue in the other two. The
	// edges fall on multiples of eight, where JPEG blocks also end.
	for (uint32 y = 0; y < 32; ++y)
		for (uint32 x = 0; x < 32; ++x)
			image[y][x] = (x < 16) == (y < 16) ? Color(200, 40, 40) : Color(30, 90, 220);
	folder.write("src.ppm", Encode([&](IWriter& w) { return ImageCodec::EncodePPM(image, w); }));
	const std::string src = folder.native("src.ppm");
	struct Case { std::string output; std::string command; int tolerance; };
	// The order matters: cwebp reads the im.png that the first entry makes. The last entry runs
	// the command true, which does nothing, because src.ppm has already been written.
	const Case cases[] = {
		{ "im.png", "convert " + src + " " + folder.native("im.png"), 0 },
		{ "im.jpg", "convert " + src + " -quality 95 " + folder.native("im.jpg"), 24 },
		{ "im.bmp", "convert " + src + " BMP3:" + folder.native("im.bmp"), 0 },
		{ "im.tga", "convert " + src + " -orient TopLeft " + folder.native("im.tga"), 0 },
		{ "im.tif", "convert " + src + " " + folder.native("im.tif"), 0 },
		{ "im.gif", "convert " + src + " " + folder.native("im.gif"), 0 },
		{ "im.dds", "convert " + src + " -define dds:compression=none " + folder.native("im.dds"), 0 },
		{ "cw.webp", "cwebp -quiet -lossless " + folder.native("im.png") + " -o " + folder.native("cw.webp"), 0 },
		{ "opj.jp2", "opj_compress -i " + src + " -o " + folder.native("opj.jp2"), 0 },
		{ "src.ppm", "true", 0 },
	};
	for (const Case& c : cases)
	{
		ASSERT_TRUE(RunTool(c.command)) << c.command;
		const Image loaded = Image::Load(folder.path(c.output));
		ASSERT_EQ(loaded.width(), 32u) << c.output;
		EXPECT_LE(MaxColourDifference(loaded, image), c.tolerance) << c.output;
		// The GDI+ component reads every format the engine does, as one frame (a TGA stream has no
		// signature: only a file's name tells it).
		BinaryReader file(folder.path(c.output));
		EXPECT_EQ(SamePixels(gdiplus().decode(file), loaded), c.output != "im.tga") << c.output;
		const std::vector<Image> frames = gdiplus().loadFrames(folder.path(c.output));
		ASSERT_EQ(frames.size(), 1u) << c.output;
		EXPECT_TRUE(SamePixels(frames[0], loaded)) << c.output;
	}
}

TEST(JPEG2000Files, GreyAndSignedSixteenBitComponents)
{
	if (!HaveTool("opj_compress"))
		GTEST_SKIP() << "opj_compress missing";
	TempFolder folder;
	folder.write("g.pgm", "P2\n2 1\n255\n10 200\n");
	ASSERT_TRUE(RunTool("opj_compress -n 1 -i " + folder.native("g.pgm") + " -o " + folder.native("g.jp2")));
	const Image grey = Image::Load(folder.path("g.jp2"));
	ASSERT_EQ(grey.width(), 2u);
	// A single grey component is copied to red, green and blue, and alpha is filled with 255.
	EXPECT_EQ(grey[0][0], Color(10, 10, 10, 255));
	EXPECT_EQ(grey[0][1], Color(200, 200, 200, 255));

	// Big-endian raw samples -32768 and 32767.
	folder.write("s.raw", Bytes{ 0x80, 0x00, 0x7F, 0xFF });
	// The samples are declared signed, so the range is shifted before it is reduced to eight bits:
	// -32768 becomes 0 and 32767 becomes 255.
	ASSERT_TRUE(RunTool("opj_compress -n 1 -F 2,1,1,16,s -i " + folder.native("s.raw") + " -o " + folder.native("s.jp2")));
	const Image wide = Image::Load(folder.path("s.jp2"));
	ASSERT_EQ(wide.width(), 2u);
	EXPECT_EQ(wide[0][0].r, 0);
	EXPECT_EQ(wide[0][1].r, 255);

	// Chroma on a grid half the size of the luma.
	Image colour(8, 8, Color(30, 140, 230));
	folder.write("c.ppm", Encode([&](IWriter& w) { return ImageCodec::EncodePPM(colour, w); }));
	// If convert fails, opj_compress writes the same c.jp2, so what follows has a file to read
	// either way.
	ASSERT_TRUE(RunTool("convert " + folder.native("c.ppm") + " -define jp2:sampling-factor=2x2 " + folder.native("c.jp2"))
		|| RunTool("opj_compress -n 1 -i " + folder.native("c.ppm") + " -o " + folder.native("c.jp2")));
	const Image sub = Image::Load(folder.path("c.jp2"));
	ASSERT_EQ(sub.width(), 8u);
	EXPECT_LE(MaxColourDifference(sub, colour), 12);
}

TEST_F(WithEngine, DecodeGivesTheFirstFrameAndLoadFramesAllOfThem)
{
	if (!HaveTool("convert"))
		GTEST_SKIP() << "ImageMagick missing";
	// Each frame has its own flat colour, so one pixel is enough to tell frames apart and to show
	// that their order is kept.
	const Color colours[3] = { Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255) };
	std::string frames;
	for (int i = 0; i < 3; ++i)
	{
		const std::string name = "f" + std::to_string(i) + ".ppm";
		folder.write(name, Encode([&](IWriter& w) { return ImageCodec::EncodePPM(Image(6, 5, colours[i]), w); }));
		// The leading space lets the list follow directly after the options in the commands below.
		frames += " " + folder.native(name);
	}
	ASSERT_TRUE(RunTool("convert -delay 10" + frames + " " + folder.native("anim.gif")));
	ASSERT_TRUE(RunTool("convert" + frames + " " + folder.native("pages.tif")));

	for (const char* name : { "anim.gif", "pages.tif" })
	{
		const std::vector<Image> all = gdiplus().loadFrames(folder.path(name));
		ASSERT_EQ(all.size(), 3u) << name;
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(all[i][4][5], colours[i]) << name << " frame " << i;
		const Image first = Image::Load(folder.path(name));
		EXPECT_TRUE(SamePixels(first, all[0])) << name;
	}
	EXPECT_TRUE(gdiplus().loadFrames(folder.path("missing.gif")).empty());
}

TEST_F(WithEngine, TranslucentPixelsKeepTheirColourThroughTIFF)
{
	Image image = Pattern(9, 7, true);
	// A translucent pixel with known colour. Stored premultiplied, its red of 200 would become
	// about 100 and could not be recovered exactly; the comparison below demands the exact values.
	image[0][0] = Color(200, 100, 50, 128);
	const Bytes file = Encode([&](IWriter& w) { return gdiplus().encodeTIFF(w, image); });
	ASSERT_FALSE(file.empty());
	MemoryReader reader = ReaderOf(file);
	EXPECT_TRUE(SamePixels(gdiplus().decode(reader), image));

	if (HaveTool("tiffcp"))
	{
		// Tiled storage is read as stored too.
		folder.write("a.tif", file);
		// One 16 x 16 tile is larger than the 9 x 7 picture, so the reader must leave out the
		// filler to the right and below.
		ASSERT_TRUE(RunTool("tiffcp -t -w 16 -l 16 " + folder.native("a.tif") + " " + folder.native("tiled.tif")));
		const Image tiled = Image::Load(folder.path("tiled.tif"));
		ASSERT_EQ(tiled.width(), 9u);
		EXPECT_EQ(tiled[0][0].a, 128);
		EXPECT_EQ(tiled[0][0].r, 200);
		EXPECT_EQ(tiled[0][0].g, 100);
		EXPECT_TRUE(SamePixels(tiled, image));
	}
}

namespace
{
	// Pixels as "(r,g,b,a)" in reading order, so a wrong one shows in the failure.
	std::string Pixels(const Image& image)
	{
		// The size comes first, so an empty image still gives a text, "0x0", which the cases with
		// damaged files compare against.
		std::string text = fmt::format("{}x{}", image.width(), image.height());
		for (const Color& c : image)
			text += fmt::format(" ({},{},{},{})", c.r, c.g, c.b, c.a);
		return text;
	}

	std::vector<std::string> Pixels(const std::vector<Image>& frames)
	{
		std::vector<std::string> texts;
		for (const Image& frame : frames)
			texts.push_back(Pixels(frame));
		return texts;
	}

	// 16-bit samples whose high bytes are the given 8-bit values.
	std::vector<uint16> Wide(std::vector<uint16> samples)
	{
		// Multiplying by 257 repeats the byte: 200 becomes 51400, or 0xC8C8. Cutting to the high
		// byte gives 200 back, and 255 becomes the full 65535.
		for (uint16& v : samples)
			v = uint16(v * 257);
		return samples;
	}
}

TEST_F(WithEngine, TIFFSamplesReadAsStoredWithAlphaApart)
{
	const std::vector<uint16> unassociated{ EXTRASAMPLE_UNASSALPHA };
	const std::vector<uint16> greyAlpha{ 23, 20, 200, 129, 90, 255 };
	const std::vector<uint16> rgba{ 200, 40, 120, 3, 10, 250, 90, 255, 255, 255, 255, 0 };
	const std::string greyExpected = "3x1 (23,23,23,20) (200,200,200,129) (90,90,90,255)";
	const std::string rgbaExpected = "3x1 (200,40,120,3) (10,250,90,255) (255,255,255,0)";

	struct Case { const char* name; TiffPage page; std::string expected; };
	std::vector<Case> cases;
	// Starts from a default TiffPage three pixels wide and lets the callback change what the case
	// is about. The expected text shows one row, so the page's height is left at its default.
	const auto add = [&](const char* name, std::string expected, auto&& set) {
		TiffPage page;
		page.width = 3;
		set(page);
		cases.push_back({ name, page, std::move(expected) });
	};
	add("grey 8 + alpha", greyExpected, [&](TiffPage& p) { p.photometric = PHOTOMETRIC_MINISBLACK; p.extraSamples = unassociated; p.samples = greyAlpha; });
	add("grey 16 + alpha", greyExpected, [&](TiffPage& p) { p.photometric = PHOTOMETRIC_MINISBLACK; p.extraSamples = unassociated; p.samples = Wide(greyAlpha); p.bits = 16; });
	// Samples are listed pixel by pixel here as well, so WriteTIFF does the splitting into planes.
	// A 16-pixel tile is wider than the three-pixel row.
	add("grey 16 + alpha, planes in tiles", greyExpected, [&](TiffPage& p) {
		p.photometric = PHOTOMETRIC_MINISBLACK; p.extraSamples = unassociated; p.samples = Wide(greyAlpha); p.bits = 16; p.planar = true; p.tileSide = 16; });
	add("RGBA 8", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = rgba; });
	add("RGBA 8 in planes", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = rgba; p.planar = true; });
	add("RGBA 8 in tiles, LZW", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = rgba; p.tileSide = 16; p.compression = COMPRESSION_LZW; });
	add("RGBA 16", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = Wide(rgba); p.bits = 16; });
	add("RGBA 16 big-endian", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = Wide(rgba); p.bits = 16; p.bigEndian = true; });
	add("RGBA 16 in tiles", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = Wide(rgba); p.bits = 16; p.tileSide = 16; });
	add("RGBA 16 in planes", rgbaExpected, [&](TiffPage& p) { p.extraSamples = unassociated; p.samples = Wide(rgba); p.bits = 16; p.planar = true; });
	add("RGBA 16 in planes in tiles, big-endian", rgbaExpected, [&](TiffPage& p) {
		p.extraSamples = unassociated; p.samples = Wide(rgba); p.bits = 16; p.planar = true; p.tileSide = 16; p.bigEndian = true; });
	// Associated alpha stores premultiplied colour; the picture's colour is straight.
	add("RGBA 8 associated", "3x1 (200,40,120,51) (10,250,90,255) (0,0,0,0)", [&](TiffPage& p) {
		// Dividing by alpha restores the colour: 40 * 255 / 51 = 200, 8 gives 40 and 24 gives 120.
		// With alpha zero there is nothing to divide by, and the pixel is expected to be all zero.
		p.extraSamples = { EXTRASAMPLE_ASSOCALPHA }; p.samples = { 40, 8, 24, 51, 10, 250, 90, 255, 0, 0, 0, 0 }; });
	// At 16 bits colour is divided before it is cut to its high byte; alpha keeps its high byte.
	const std::vector<uint16> associated16{ 606, 121, 364, 773, 10 * 257, 250 * 257, 90 * 257, 65535, 100, 50, 0, 200 };
	// For the first pixel 606 * 65535 / 773 is about 51377, whose high byte is 200, and alpha 773
	// has high byte 3. In the last pixel 100 of 200 is half, rounded to 32768, so red is 128 even
	// though alpha 200 itself is cut to 0. Cutting to eight bits before dividing would lose these
	// colours.
	const std::string associated16Expected = "3x1 (200,40,120,3) (10,250,90,255) (128,64,0,0)";
	add("RGBA 16 associated", associated16Expected, [&](TiffPage& p) {
		p.extraSamples = { EXTRASAMPLE_ASSOCALPHA }; p.samples = associated16; p.bits = 16; });
	add("RGBA 16 associated in planes, LZW", associated16Expected, [&](TiffPage& p) {
		p.extraSamples = { EXTRASAMPLE_ASSOCALPHA }; p.samples = associated16; p.bits = 16; p.planar = true; p.compression = COMPRESSION_LZW; });
	add("RGBA 16 associated in planes in tiles, big-endian", associated16Expected, [&](TiffPage& p) {
		p.extraSamples = { EXTRASAMPLE_ASSOCALPHA }; p.samples = associated16; p.bits = 16; p.planar = true; p.tileSide = 16; p.bigEndian = true; });
	// The same division with one colour sample: 606 over 773 gives 200, 2570 over 65535 gives 10,
	// and 100 over 200 gives 128.
	add("grey 16 associated in tiles", "3x1 (200,200,200,3) (10,10,10,255) (128,128,128,0)", [&](TiffPage& p) {
		p.photometric = PHOTOMETRIC_MINISBLACK; p.extraSamples = { EXTRASAMPLE_ASSOCALPHA }; p.bits = 16; p.tileSide = 16;
		p.samples = { 606, 773, 10 * 257, 65535, 100, 200 }; });
	// Each pixel has five samples. The 7 at the end of each is of unspecified meaning and must be
	// stepped over, or the next pixel would start one sample early.
	add("RGB 16 with an extra sample after alpha", "3x1 (200,40,120,3) (10,250,90,255) (255,255,255,0)", [&](TiffPage& p) {
		p.extraSamples = { EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED }; p.bits = 16;
		p.samples = Wide({ 200, 40, 120, 3, 7, 10, 250, 90, 255, 7, 255, 255, 255, 0, 7 }); });
	add("grey 16", "3x1 (23,23,23,255) (200,200,200,255) (90,90,90,255)", [&](TiffPage& p) {
		p.photometric = PHOTOMETRIC_MINISBLACK; p.bits = 16; p.samples = Wide({ 23, 200, 90 }); });

	for (const Case& c : cases)
	{
		const Bytes file = WriteTIFF(c.page);
		ASSERT_FALSE(file.empty()) << c.name;
		MemoryReader reader = ReaderOf(file);
		EXPECT_EQ(Pixels(gdiplus().decode(reader)), c.expected) << c.name;
		folder.write("page.tif", file);
		const std::vector<Image> frames = gdiplus().loadFrames(folder.path("page.tif"));
		ASSERT_EQ(frames.size(), 1u) << c.name;
		EXPECT_EQ(Pixels(frames[0]), c.expected) << c.name;
		// Eight bytes are just the TIFF header with no directory behind it; half the file removes
		// part of what the page needs. Neither may give a partial picture.
		for (const std::size_t cut : { std::size_t(8), file.size() / 2 })
		{
			MemoryReader truncated = ReaderOf(Bytes(file.begin(), file.begin() + cut));
			EXPECT_TRUE(gdiplus().decode(truncated).isEmpty()) << c.name << " cut at " << cut;
		}
		// Here the file keeps its structure but its last block points beyond the end, so the block
		// bounds are what must be checked.
		MemoryReader damaged = ReaderOf(WithLastBlockPastTheEnd(file));
		EXPECT_EQ(Pixels(gdiplus().decode(damaged)), "0x0") << c.name;
	}
}

TEST_F(WithEngine, TIFFRowsComeAsStoredWhateverTheOrientationTag)
{
	// Blue stored first, red second; orientation 4 says the first row is the bottom one.
	const std::string expected = "1x2 (0,0,255,255) (255,0,0,255)";
	struct Case { const char* name; TiffPage page; };
	std::vector<Case> cases;
	// A tile side of 0 stands for strips, so the two loops give four cases: strips and tiles, each
	// with and without alpha.
	for (const uint32 tile : { 0u, 16u })
		for (const bool alpha : { false, true })
		{
			TiffPage page;
			page.height = 2;
			page.orientation = ORIENTATION_BOTLEFT;
			page.tileSide = tile;
			page.samples = alpha ? std::vector<uint16>{ 0, 0, 255, 255, 255, 0, 0, 255 } : std::vector<uint16>{ 0, 0, 255, 255, 0, 0 };
			if (alpha)
				page.extraSamples = { EXTRASAMPLE_UNASSALPHA };
			cases.push_back({ alpha ? (tile ? "RGBA in tiles" : "RGBA") : (tile ? "RGB in tiles" : "RGB"), page });
		}
	TiffPage palette;
	palette.height = 2;
	palette.orientation = ORIENTATION_BOTLEFT;
	palette.photometric = PHOTOMETRIC_PALETTE;
	palette.bits = 1;
	palette.samples = { 0, 1 };
	// The map lists all reds, then all greens, then all blues. With two entries, index 0 is (0, 0,
	// 65535), blue, and index 1 is (65535, 0, 0), red.
	palette.colourMap = { 0, 65535, 0, 0, 65535, 0 };
	cases.push_back({ "palette", palette });
	for (const Case& c : cases)
	{
		MemoryReader reader = ReaderOf(WriteTIFF(c.page));
		EXPECT_EQ(Pixels(gdiplus().decode(reader)), expected) << c.name;
	}
}

namespace
{
	// A TIFF page and the picture it holds, as Pixels writes it.
	struct PageAndPicture
	{
		TiffPage page;
		std::string pixels;
	};

	// Pages only libtiff's RGBA reader serves, 17 x 3 pixels so that 16 x 16 tiles leave a partial
	// tile at the right edge.

	PageAndPicture PalettePage(uint16 bits, uint32 tileSide)
	{
		PageAndPicture p;
		p.page.width = 17;
		p.page.height = 3;
		p.page.photometric = PHOTOMETRIC_PALETTE;
		p.page.bits = bits;
		p.page.tileSide = tileSide;
		// 256 entries for 8 bits, 16 for 4. The map below holds three runs of this length, so
		// entry e has its green at entries + e and its blue at 2 * entries + e.
		const std::size_t entries = std::size_t(1) << bits;
		p.page.colourMap.resize(entries * 3);
		for (std::size_t e = 0; e < entries; ++e)
		{
			// Each channel follows its own rule, so swapped channels or a wrong index show: entry
			// 5 is (35, 250, 15). The map holds 16-bit values, hence the factor 257.
			p.page.colourMap[e] = uint16((e * 7 % 256) * 257);
			p.page.colourMap[entries + e] = uint16((255 - e % 256) * 257);
			p.page.colourMap[2 * entries + e] = uint16((e * 3 % 256) * 257);
		}
		Image picture(17, 3);
		for (uint32 y = 0; y < 3; ++y)
			for (uint32 x = 0; x < 17; ++x)
			{
				// Numbers the pixels in reading order. With 256 entries the 51 pixels all differ;
				// with 16 the index wraps, and pixel 16 uses entry 0 again.
				const uint16 e = uint16((x + y * 17) % entries);
				p.page.samples.push_back(e);
				picture[y][x] = Color(uint8(e * 7 % 256), uint8(255 - e % 256), uint8(e * 3 % 256), 255);
			}
		p.pixels = Pixels(picture);
		return p;
	}

	PageAndPicture GreyPage(uint16 bits, uint32 tileSide)
	{
		PageAndPicture p;
		p.page.width = 17;
		p.page.height = 3;
		p.page.photometric = PHOTOMETRIC_MINISBLACK;
		p.page.bits = bits;
		p.page.tileSide = tileSide;
		// The largest sample, 15 for 4 bits and 3 for 2. Both divide 255, so the scaling below is
		// exact: steps of 17 or 85, with the largest sample becoming 255.
		const uint16 top = uint16((1 << bits) - 1);
		Image picture(17, 3);
		for (uint32 y = 0; y < 3; ++y)
			for (uint32 x = 0; x < 17; ++x)
			{
				// Each row starts five steps further on, so a row read from the wrong place does
				// not match.
				const uint16 v = uint16((x + y * 5) % (top + 1));
				p.page.samples.push_back(v);
				const uint8 grey = uint8(v * 255 / top);
				picture[y][x] = Color(grey, grey, grey, 255);
			}
		p.pixels = Pixels(picture);
		return p;
	}
}

TEST_F(WithEngine, TIFFPalettesAndFewBitGreyReadFromUncompressedTilesAsFromStrips)
{
	struct Case { std::string name; PageAndPicture fixture; };
	std::vector<Case> cases;
	// The same fixtures are written in tiles and in strips, and the expected pixels do not depend
	// on the layout.
	for (const uint32 tile : { 16u, 0u })
	{
		const std::string layout = tile ? " in tiles" : " in strips";
		cases.push_back({ "palette 8" + layout, PalettePage(8, tile) });
		cases.push_back({ "palette 4" + layout, PalettePage(4, tile) });
		cases.push_back({ "grey 4" + layout, GreyPage(4, tile) });
		cases.push_back({ "grey 2" + layout, GreyPage(2, tile) });
	}
	for (const Case& c : cases)
	{
		const Bytes file = WriteTIFF(c.fixture.page);
		ASSERT_FALSE(file.empty()) << c.name;
		MemoryReader reader = ReaderOf(file);
		EXPECT_EQ(Pixels(gdiplus().decode(reader)), c.fixture.pixels) << c.name;
		folder.write("page.tif", file);
		// Comparing the whole list of texts also checks that there is exactly one frame.
		EXPECT_EQ(Pixels(gdiplus().loadFrames(folder.path("page.tif"))), std::vector<std::string>{ c.fixture.pixels }) << c.name;
		// Read from the file's memory, a block past its end is refused, not taken in part.
		MemoryReader damaged = ReaderOf(WithLastBlockPastTheEnd(file));
		EXPECT_EQ(Pixels(gdiplus().decode(damaged)), "0x0") << c.name;
	}
}

TEST_F(WithEngine, LoadFramesOfATIFFKeepsThePagesItCanRead)
{
	// Built by a lambda called on the spot, so the fixture can be filled field by field and still
	// be const.
	const PageAndPicture red = [] {
		PageAndPicture p;
		p.page.width = p.page.height = 2;
		p.page.samples = { 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0 };
		p.pixels = "2x2 (255,0,0,255) (255,0,0,255) (255,0,0,255) (255,0,0,255)";
		return p;
	}();
	const PageAndPicture palette = PalettePage(8, 16), grey = GreyPage(4, 16);
	const PageAndPicture associated = [] {
		PageAndPicture p;
		p.page.width = 3;
		p.page.bits = 16;
		p.page.extraSamples = { EXTRASAMPLE_ASSOCALPHA };
		p.page.samples = { 606, 121, 364, 773, 10 * 257, 250 * 257, 90 * 257, 65535, 100, 50, 0, 200 };
		p.pixels = "3x1 (200,40,120,3) (10,250,90,255) (128,64,0,0)";
		return p;
	}();
	// Pages the decoder cannot read: one libtiff's RGBA reader refuses once the frame was asked
	// for (separated ink needs four samples), and one wider than an image may be.
	TiffPage separated;
	separated.width = separated.height = 2;
	separated.photometric = PHOTOMETRIC_SEPARATED;
	// Four samples for 2 x 2 pixels, so one for each pixel where separated ink needs four.
	separated.samples = { 1, 2, 3, 4 };
	TiffPage wide;
	// One pixel over the largest side an image may have.
	wide.width = Image::MaxSide + 1;
	wide.photometric = PHOTOMETRIC_MINISBLACK;
	wide.compression = COMPRESSION_LZW;
	wide.samples.assign(wide.width, 7);

	const auto pagesOf = [](std::initializer_list<const PageAndPicture*> fixtures) {
		std::vector<TiffPage> pages;
		for (const PageAndPicture* f : fixtures)
			pages.push_back(f->page);
		return pages;
	};
	// These shorter files are also used as measures. Pages are written one after another, so the
	// length of a file with the first pages tells where the next page's data begins in the longer
	// one.
	const Bytes redAlone = WriteTIFF(red.page);
	const Bytes redAndPalette = WriteTIFF(pagesOf({ &red, &palette }));
	const Bytes three = WriteTIFF(pagesOf({ &red, &palette, &grey }));
	ASSERT_FALSE(redAlone.empty());
	ASSERT_FALSE(redAndPalette.empty());
	ASSERT_FALSE(three.empty());

	const std::string lead = "CGDIPlus::loadFrames() : \"" + folder.native("pages.tif") + "\" の ";
	const std::string tail = "を読み込めなかったため、除きました。";
	struct Case { std::string name; Bytes file; std::vector<std::string> frames; std::string skipped; };
	// Skipped pages are counted from 1 and listed one by one while their directories can still be
	// read. After a cut the message instead names the first lost page and all from there on, since
	// the number of pages behind it cannot be known. The cut is 40 bytes into the page's data,
	// well inside its tile of 128 or 256 bytes.
	const std::vector<Case> cases = {
		{ "pages of every reading path", WriteTIFF(pagesOf({ &red, &palette, &grey, &associated })),
			{ red.pixels, palette.pixels, grey.pixels, associated.pixels }, "" },
		{ "a page of a kind not read", WriteTIFF({ red.page, separated, palette.page, separated }),
			{ red.pixels, palette.pixels }, "2 ページ目、4 ページ目" },
		{ "a first page too wide", WriteTIFF({ wide, grey.page }), { grey.pixels }, "1 ページ目" },
		// libtiff writes each page's data before its directory: a cut in a page's data loses the directory too.
		{ "cut in the third page", Bytes(three.begin(), three.begin() + redAndPalette.size() + 40), { red.pixels, palette.pixels }, "3 ページ目以降" },
		{ "cut in the second page", Bytes(three.begin(), three.begin() + redAlone.size() + 40), { red.pixels }, "2 ページ目以降" },
	};
	for (const Case& c : cases)
	{
		ASSERT_FALSE(c.file.empty()) << c.name;
		folder.write("pages.tif", c.file);
		LogCapture log;
		EXPECT_EQ(Pixels(gdiplus().loadFrames(folder.path("pages.tif"))), c.frames) << c.name;
		// When no page is skipped, no warning with this opening may appear; otherwise the whole
		// text must match, page numbers included.
		if (c.skipped.empty())
			EXPECT_FALSE(log.sawTextContaining(LogLevel::Warning, lead)) << c.name;
		else
			EXPECT_TRUE(log.sawText(LogLevel::Warning, lead + c.skipped + tail)) << c.name;

		// decode gives the first page, or nothing when that one cannot be read.
		MemoryReader reader = ReaderOf(c.file);
		EXPECT_EQ(Pixels(gdiplus().decode(reader)), c.name == "a first page too wide" ? Pixels(Image()) : c.frames.front()) << c.name;
	}
}

TEST_F(WithEngine, SavedGIFHasTheSpliceLayout)
{
	Image image(5, 4, Color(255, 0, 0));
	image[1][1] = Color(0, 0, 0, 0);
	const Bytes file = Encode([&](IWriter& w) { return gdiplus().encodeGIF(w, image); });
	ASSERT_GE(file.size(), 790u);
	// The offsets follow from a full colour table: 6 bytes of signature and 7 of screen
	// descriptor, then 256 entries of three bytes, end at 781. The graphic control block there
	// takes 8 bytes, which puts the image descriptor, 0x2C, at 789. 0xF7 announces the table of
	// 256 entries. Code that splices or patches frames by offset depends on this layout.
	EXPECT_EQ(file[10], 0xF7);
	EXPECT_EQ(Bytes(file.begin() + 781, file.begin() + 784), (Bytes{ 0x21, 0xF9, 0x04 }));
	EXPECT_EQ(file[789], 0x2C);
	EXPECT_EQ(file.back(), 0x3B);
	MemoryReader reader = ReaderOf(file);
	const Image decoded = gdiplus().decode(reader);
	ASSERT_EQ(decoded.width(), 5u);
	EXPECT_EQ(decoded[0][0], Color(255, 0, 0, 255));
	// GIF alpha is either on or off, so the fully transparent pixel comes back with alpha 0 while
	// the red around it stays opaque.
	EXPECT_EQ(decoded[1][1].a, 0);
}

TEST_F(WithEngine, AnimatedGIFSplicesFramesWithOneHeaderAndLoop)
{
	const std::vector<Image> frames = { Image(6, 4, Color(255, 0, 0)), Image(6, 4, Color(0, 255, 0)), Image(6, 4, Color(0, 0, 255)) };
	ASSERT_TRUE(gdiplus().saveAnimatedGIF(folder.path("anim.gif"), frames, 10));
	const Bytes file = folder.readBytes("anim.gif");
	// Counts matches anywhere in the file. The search goes on one byte after the start of a match,
	// so overlapping ones would count too.
	auto count = [&](const Bytes& pattern) {
		int n = 0;
		for (auto it = file.begin(); (it = std::search(it, file.end(), pattern.begin(), pattern.end())) != file.end(); ++it)
			++n;
		return n;
	};
	EXPECT_EQ(count(Bytes{ 'G', 'I', 'F', '8', '9', 'a' }), 1);
	// The two zero bytes after 3, 1 are the loop count, and zero means repeat without end.
	EXPECT_EQ(count(Bytes{ 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0 }), 1);
	// One control block for each frame: 0x09 clears the frame's area before the next one and turns
	// transparency on, 0x0A, 0x00 is the delay of 10, and 0xFF is the transparent index.
	EXPECT_EQ(count(Bytes{ 0x21, 0xF9, 0x04, 0x09, 0x0A, 0x00, 0xFF, 0x00 }), 3);
	EXPECT_EQ(file.back(), 0x3B);
	// The loop extension stands directly behind the colour table, where a single-frame file has
	// its control block.
	EXPECT_EQ(Bytes(file.begin() + 781, file.begin() + 784), (Bytes{ 0x21, 0xFF, 0x0B }));

	const std::vector<Image> back = gdiplus().loadFrames(folder.path("anim.gif"));
	ASSERT_EQ(back.size(), 3u);
	for (int i = 0; i < 3; ++i)
		EXPECT_TRUE(SamePixels(back[i], frames[i])) << i;
}

TEST_F(WithEngine, AnimatedGIFSplicesFramesOfOtherSizes)
{
	const std::vector<Image> frames = { Image(6, 4, Color(255, 0, 0)), Image(8, 8, Color(0, 255, 0)), Image(2, 3, Color(0, 0, 255)) };
	ASSERT_TRUE(gdiplus().saveAnimatedGIF(folder.path("sizes.gif"), frames, 7));
	const Bytes file = folder.readBytes("sizes.gif");
	// The logical screen is the first frame's; each image descriptor keeps its frame's size.
	EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 10), (Bytes{ 6, 0, 4, 0 }));
	std::vector<std::pair<int, int>> sizes;
	// As above, but with the delay of 7 passed to this save.
	const Bytes control{ 0x21, 0xF9, 0x04, 0x09, 0x07, 0x00, 0xFF, 0x00 };
	for (auto it = file.begin(); (it = std::search(it, file.end(), control.begin(), control.end())) != file.end(); ++it)
	{
		// The control block is 8 bytes long, so the image descriptor must follow at once. Its
		// width and height come after the marker and two 16-bit offsets, at 8 + 5 = 13 and 15, low
		// byte first.
		ASSERT_EQ(*(it + 8), 0x2C);
		sizes.emplace_back(*(it + 13) | (*(it + 14) << 8), *(it + 15) | (*(it + 16) << 8));
	}
	EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{ { 6, 4 }, { 8, 8 }, { 2, 3 } }));

	const std::vector<Image> back = gdiplus().loadFrames(folder.path("sizes.gif"));
	ASSERT_EQ(back.size(), 3u);
	EXPECT_EQ(back[1][3][5], Color(0, 255, 0)); // clipped to the screen
	EXPECT_EQ(back[2][1][1], Color(0, 0, 255));
}

TEST_F(WithEngine, FailedAnimatedGIFLeavesNoFile)
{
	// The empty image comes second, so the failure is met with a valid frame ahead of it, and
	// still no file may remain at the path.
	const std::vector<Image> withEmpty = { Image(4, 4, Color(1, 1, 1)), Image() };
	EXPECT_FALSE(gdiplus().saveAnimatedGIF(folder.path("a.gif"), withEmpty, 5));
	EXPECT_FALSE(folder.exists("a.gif"));
	EXPECT_FALSE(gdiplus().saveAnimatedGIF(folder.path("c.gif"), {}, 5));
}

TEST_F(WithEngine, MissingEncodersAreReportedAndSavingFails)
{
	LogCapture messages;
	CGDIPlus::OfferTIFFEncoder = false;
	CGDIPlus::OfferGIFEncoder = false;
	// SetUp has already started the component with both encoders on offer. The switches are
	// changed first and init is called again, because the warnings come from init.
	ASSERT_TRUE(gdiplus().init());
	EXPECT_TRUE(messages.saw(73, LogLevel::Warning));
	EXPECT_TRUE(messages.saw(74, LogLevel::Warning));
	const Image image(4, 4, Color(1, 2, 3));
	// One save names the format and the other goes by the extension; both must fail and leave no
	// file.
	EXPECT_FALSE(ImageCodec::Save(image, ImageFormat::TIFF, folder.path("a.tif")));
	EXPECT_FALSE(image.save(folder.path("a.gif")));
	EXPECT_FALSE(folder.exists("a.tif"));
	EXPECT_FALSE(folder.exists("a.gif"));
	MemoryWriter writer;
	EXPECT_FALSE(gdiplus().encodeGIF(writer, image));
	EXPECT_FALSE(gdiplus().encodeTIFF(writer, image));
}

TEST_F(WithEngine, HostileGIFAndTIFFGiveEmptyImages)
{
	const Image image = Pattern(20, 20, true);
	const Bytes gif = Encode([&](IWriter& w) { return gdiplus().encodeGIF(w, image); });
	const Bytes tif = Encode([&](IWriter& w) { return gdiplus().encodeTIFF(w, image); });
	// The cuts fall inside the signature, right behind the 13-byte start of a GIF, at byte 100, in
	// the middle and shortly before the end. None may give a partly filled picture.
	for (const Bytes* file : { &gif, &tif })
		for (std::size_t cut : { std::size_t(4), std::size_t(13), std::size_t(100), file->size() / 2, file->size() - 10 })
		{
			MemoryReader reader = ReaderOf(Bytes(file->begin(), file->begin() + std::min(cut, file->size())));
			EXPECT_TRUE(gdiplus().decode(reader).isEmpty()) << cut;
		}
	Bytes hugeScreen = gif;
	hugeScreen[6] = hugeScreen[7] = 0xFF; // 65535 wide
	MemoryReader huge = ReaderOf(hugeScreen);
	EXPECT_TRUE(gdiplus().decode(huge).isEmpty());
	Bytes hugeFrame = gif;
	// The frame's descriptor starts at 789, with its width at 5 and height at 7 from there. Both
	// become 65535 while the screen stays 20 x 20, so checking the screen's size alone would not
	// catch this.
	hugeFrame[789 + 5] = hugeFrame[789 + 6] = 0xFF;
	hugeFrame[789 + 7] = hugeFrame[789 + 8] = 0xFF;
	MemoryReader frameReader = ReaderOf(hugeFrame);
	EXPECT_TRUE(gdiplus().decode(frameReader).isEmpty());
	MemoryReader notAnImage = ReaderOf(Bytes(64, 0x11));
	EXPECT_TRUE(gdiplus().decode(notAnImage).isEmpty());
}

TEST_F(WithEngine, AFailedSaveKeepsTheFileAtThePathAndAFinishedOneReplacesIt)
{
	// Noise hardly compresses: every format takes far more than the limit below.
	Image noise(128, 128);
	// A fixed seed gives the same picture on each run, so the sizes of the saved files do not
	// vary.
	uint32 seed = 1;
	for (uint32 y = 0; y < noise.height(); ++y)
		for (uint32 x = 0; x < noise.width(); ++x)
		{
			seed = seed * 1664525u + 1013904223u;
			noise[y][x] = Color(uint8(seed >> 24), uint8(seed >> 16), uint8(seed >> 8));
		}
	// Every format of Image::save, the animated GIF and the engine's own GIF encoder.
	const std::vector<std::string> names = { "a.bmp", "a.dds", "a.gif", "a.jp2", "a.jpg", "a.png", "a.ppm", "a.tga", "a.tif", "a.webp",
		"anim.gif", "own.gif" };
	// Two of the names stand for encoders that Image::save does not reach here; the others go
	// through Image::save, which picks the format by extension.
	const auto save = [&](const std::string& name) {
		if (name == "anim.gif")
			return gdiplus().saveAnimatedGIF(folder.path(name), { noise, noise }, 5);
		if (name == "own.gif")
			return SaveGIF(noise, folder.path(name), false);
		return noise.save(folder.path(name));
	};
	struct Fault
	{
		bool fullDisk; // else the close fails
		std::string step;
	};
	// The text in brackets in the log names the step that failed and the system's reason: EFBIG
	// from the size limit while writing, EIO from the close.
	const Fault faults[] = {
		{ true, std::string("書き込み: ") + std::strerror(EFBIG) },
		{ false, std::string("クローズ: ") + std::strerror(EIO) },
	};
	for (const std::string& name : names)
	{
		for (const Fault& fault : faults)
		{
			SCOPED_TRACE(name + (fault.fullDisk ? ", full disk" : ", close fails"));
			// Puts known content at the path before each fault, so a save that truncated or
			// removed the file would be noticed.
			folder.write(name, "older file");
			LogCapture log;
			{
				// The inner block ends the faults before the checks that follow, and before the
				// next round writes its own file.
				faulty::Scope faults;
				// Optional, because the size limit should exist just in the full-disk case. 4096
				// bytes are far below the 49152 that the raw colours of 128 x 128 pixels take.
				std::optional<FileSizeLimit> full;
				if (fault.fullDisk)
				{
					full.emplace(4096);
					ASSERT_TRUE(full->active());
				}
				else
					faulty::FailCloseOfWritten(name);
				EXPECT_FALSE(save(name));
			}
			EXPECT_TRUE(folder.read(name) == "older file");
			// Together with the next check this means the failure is reported once and nothing
			// else is logged, whichever encoder was running.
			EXPECT_EQ(log.texts().size(), 1u);
			EXPECT_EQ(log.countText(LogLevel::Fail, "ファイル \"" + folder.native(name) + "\" を保存できませんでした (" + fault.step + ")"), 1u);
		}
		LogCapture log;
		// With the faults gone the same save succeeds without a message, and loading the 128-pixel
		// picture shows that the older content was replaced.
		ASSERT_TRUE(save(name)) << name;
		EXPECT_TRUE(log.texts().empty()) << name;
		EXPECT_EQ(Image::Load(folder.path(name)).width(), 128u) << name;
	}
	std::vector<std::string> files;
	for (const auto& e : std::filesystem::directory_iterator(folder.native()))
		files.push_back(e.path().filename().string());
	// directory_iterator gives no fixed order, so both lists are sorted. Equality then means that
	// the folder holds exactly the saved names and nothing left over from the failed attempts.
	std::sort(files.begin(), files.end());
	std::vector<std::string> expected = names;
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(files, expected) << "no part file is left behind";
}
