/*
 * Writes broken image files of several formats to a temporary folder and checks the log line that
 * each one causes. The files are the engine's own output or short hand-made data, cut short or
 * given a width over the limit, and each is paired with the reason expected in the message.
 * Image::Load and loadFrames must both return nothing and name the same file and reason.
 */
#include <memory>
#include <gtest/gtest.h>
#include <zlib.h>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Image/CGDIPlus.hpp>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"
#include "TiffTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	// The smallest width that is refused.
	constexpr uint32 Wide = Image::MaxSide + 1;

	// The engine's own file of a small picture with its width rewritten past the limit.
	Bytes WidePNG(const Bytes& png)
	{
		// The width is at 16 and the header's CRC at 29. The CRC is renewed so that the file is
		// refused for its size and not as damaged.
		Bytes b = png;
		PutBE32(b, 16, Wide);
		PutBE32(b, 29, uint32(crc32(0, b.data() + 12, 17)));
		return b;
	}

	// Works on its own copy, so one good file serves several cases. The fields are little-endian,
	// 32 or 16 bits wide by the flag.
	Bytes Patched(Bytes b, std::size_t at, uint32 v, bool wide32)
	{
		wide32 ? PutLE32(b, at, v) : PutLE16(b, at, v);
		return b;
	}

	// keep must not exceed the size of the file.
	Bytes Cut(const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(keep)); }
}

// Every image file that cannot be loaded is told in one line that names the file and why.
TEST(ImageLoadFailures, OneLineNamesTheFileAndTheReason)
{
	// Must exist before GetGDIPlus() is used, and it outlives the reference taken below.
	TovelEngine engine;
	ASSERT_TRUE(TovelEngine::GetGDIPlus()->init());
	ITovelGDIPlus& gdiplus = *TovelEngine::GetGDIPlus();
	const Image picture = Pattern(24, 16, true);
	const Bytes png = Encode([&](IWriter& w) { return ImageCodec::EncodePNG(picture, w); });
	const Bytes bmp = Encode([&](IWriter& w) { return ImageCodec::EncodeBMP(picture, w); });
	const Bytes tga = Encode([&](IWriter& w) { return ImageCodec::EncodeTGA(picture, w); });
	const Bytes dds = Encode([&](IWriter& w) { return ImageCodec::EncodeDDS(picture, w); });
	const Bytes jpeg = Encode([&](IWriter& w) { return ImageCodec::EncodeJPEG(picture, w); });
	const Bytes gif = Encode([&](IWriter& w) { return gdiplus.encodeGIF(w, picture); });
	const Bytes tiff = Encode([&](IWriter& w) { return gdiplus.encodeTIFF(w, picture); });
	Bytes ppm(std::begin("P3\n9000 1\n255\n"), std::end("P3\n9000 1\n255\n") - 1);
	// 9000 pixels of three samples need at least a digit and a separator each, 54000 characters,
	// so at 60000 the file is not too short for its header.
	ppm.resize(60000, ' ');

	// The whole line is compared, so these texts must match the engine's messages character for
	// character.
	const std::string noData = "画像のデータがありません", unknown = "画像の形式を判別できません";
	const std::string tooLarge = "画像の幅か高さが上限の 8192 を超えています";
	const std::string damaged = "画像のデータが壊れているか、途中で切れています";
	struct Case
	{
		const char* name;
		Bytes bytes;
		std::string reason;
	};
	// Ten bytes of a PNG count as no data, just like an empty file, while 100 bytes without a
	// known signature are an unknown format.
	const Case cases[] = {
		{ "empty.png", {}, noData },
		{ "short.png", Cut(png, 10), noData },
		{ "text.png", Bytes(100, 'x'), unknown },
		{ "wide.png", WidePNG(png), tooLarge },
		{ "wide.bmp", Patched(bmp, 18, Wide, true), tooLarge },
		{ "wide.tga", Patched(tga, 12, Wide, false), tooLarge },
		{ "wide.dds", Patched(dds, 16, Wide, true), tooLarge },
		{ "wide.gif", Patched(gif, 6, Wide, false), tooLarge },
		{ "wide.tif", WithTagValue(tiff, { 256 }, Wide), tooLarge },
		{ "wide.ppm", ppm, tooLarge },
		{ "cut.png", Cut(png, png.size() - 40), damaged },
		{ "cut.jpg", Cut(jpeg, jpeg.size() / 2), damaged },
		{ "cut.bmp", Cut(bmp, bmp.size() - 1), damaged },
		{ "cut.gif", Cut(gif, 900), damaged },
	};
	TempFolder folder;
	for (const Case& c : cases)
	{
		folder.write(c.name, c.bytes);
		// A fresh capture for each file, made after the file is written, so the list compared
		// below holds only what loading logged.
		LogCapture log;
		EXPECT_TRUE(Image::Load(folder.path(c.name)).isEmpty()) << c.name;
		const std::string line = "Image::Load() : ファイル\"" + folder.native(c.name) + "\" を読み込めませんでした (" + c.reason + ")";
		// Comparing the complete list also catches a second line or another level, where a search
		// for the text would not.
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, line } })) << c.name;

		// Frames of a file are a load as well.
		log.clear();
		EXPECT_TRUE(gdiplus.loadFrames(folder.path(c.name)).empty()) << c.name;
		const std::string frames = "CGDIPlus::loadFrames() : ファイル\"" + folder.native(c.name) + "\" を読み込めませんでした (" + c.reason + ")";
		EXPECT_TRUE(log.sawText(LogLevel::Fail, frames)) << c.name;
	}

	// A file that loads logs nothing, and a decode from memory that fails says nothing of a file it does not have.
	folder.write("good.png", png);
	// Starts empty, as the last check allows no line from either of the two calls that follow.
	LogCapture log;
	EXPECT_EQ(Image::Load(folder.path("good.png")).width(), 24u);
	MemoryReader cut = ReaderOf(Cut(png, png.size() - 40));
	EXPECT_TRUE(ImageCodec::Decode(cut).isEmpty());
	EXPECT_TRUE(log.texts().empty());
}
