// Image loads, decodes and saves when allocations fail: this program replaces the global allocation functions.
#include <gtest/gtest.h>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Image/CGDIPlus.hpp>
#include <Engine/Image/GIFEncoder.hpp>
#include <Engine/Image/ImageCodec.hpp>
#include "ImageTestSupport.hpp"
#include "support/AllocationSweep.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	const char* const Names[] = { "a.bmp", "a.dds", "a.gif", "a.jp2", "a.jpg", "a.png", "a.ppm", "a.tga", "a.tif", "a.webp" };

	// libopenjp2 and libtiff read through what a malloc that failed gave them: only operator new fails for them.
	bool NewOnly(const std::string& name)
	{
		return name == "a.jp2" || name == "a.tif";
	}

	class ImageAllocations : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_engine = std::make_unique<TovelEngine>();
			ASSERT_TRUE(TovelEngine::GetGDIPlus()->init());
		}
		void TearDown() override { m_engine.reset(); }

		// Loaded with the faults paused: what the call left behind.
		Image loaded(const std::string& name)
		{
			failing::Pause pause;
			return Image::Load(folder.path(name));
		}

		TempFolder folder;
		const Image picture = Pattern(20, 12, true);

	private:
		std::unique_ptr<TovelEngine> m_engine;
	};
}

// Nothing comes out of a load, a failed one gives an empty picture with a line naming the file, and libpng's
// error jump is always set when it takes it.
TEST_F(ImageAllocations, LoadsAndDecodesFailWithoutThrowing)
{
	for (const char* name : Names)
		ASSERT_TRUE(picture.save(folder.path(name))) << name;
	ASSERT_TRUE(TovelEngine::GetGDIPlus()->saveAnimatedGIF(folder.path("anim.gif"), { picture, picture }, 5));
	const MemoryReader png = picture.encodePNG();
	const Bytes pngBytes = BytesOf(png);

	std::vector<AllocationSweep> sweeps;
	for (const char* name : Names)
	{
		const String path = folder.path(name);
		sweeps.emplace_back(std::string("Image::Load of ") + name, [path] { return Image::Load(path).width() == 20; }, name);
		sweeps.back().newOnly = NewOnly(name);
	}
	const String anim = folder.path("anim.gif");
	sweeps.emplace_back("loadFrames", [anim] { return TovelEngine::GetGDIPlus()->loadFrames(anim).size() == 2; }, "anim.gif");
	MemoryReader pngReader = ReaderOf(pngBytes);
	sweeps.emplace_back("DecodePNG", [&] {
		pngReader.setPos(0);
		return ImageCodec::DecodePNG(pngReader).height() == 12;
	}, std::to_string(pngBytes.size()) + " バイト");
	for (AllocationSweep& sweep : sweeps)
	{
		sweep.randomRuns = 10;
		sweep.run();
	}
}

// Nothing comes out of a save, a failed one is told with the file's name, and the file it was to replace stays.
TEST_F(ImageAllocations, SavesFailWithoutThrowingAndKeepTheOlderFile)
{
	std::vector<AllocationSweep> sweeps;
	for (const char* name : Names)
	{
		const String path = folder.path(name);
		AllocationSweep sweep(std::string("Image::save of ") + name, [this, path] { return picture.save(path); }, name);
		sweep.newOnly = NewOnly(name);
		sweep.after = [this, name = std::string(name)](const std::string& run) {
			failing::Pause pause;
			if (folder.read(name) != "older file")
			{
				EXPECT_EQ(loaded(name).width(), 20u) << name << ", " << run << ": neither the older file nor the new one: " << folder.read(name).size() << " bytes";
			}
			folder.write(name, "older file");
		};
		sweep.randomRuns = 10;
		folder.write(name, "older file");
		sweeps.push_back(std::move(sweep));
	}
	const String own = folder.path("own.gif");
	AllocationSweep engineGIF("SaveGIF without GDI+", [this, own] { return SaveGIF(picture, own, false); }, "own.gif");
	engineGIF.after = [this](const std::string&) {
		failing::Pause pause;
		folder.write("own.gif", "older file");
	};
	sweeps.push_back(std::move(engineGIF));
	for (const AllocationSweep& sweep : sweeps)
		sweep.run();

	failing::Pause pause;
	for (const auto& entry : Tree(folder.native()))
		EXPECT_EQ(entry.find(".part"), std::string::npos) << entry << " is left";
}

// A picture or a copy that memory cannot hold is empty, with a line naming its size.
TEST_F(ImageAllocations, PicturesMemoryCannotHoldAreEmpty)
{
	LogCapture log;
	Image made, copied;
	{
		failing::Scope scope;
		failing::FailLargerThan(1 << 20);
		made = Image(2048, 2048, Color(1, 2, 3));
		const Image small(4, 4);
		Image big(1024, 1024);
		copied = big;
		failing::Clear();
		EXPECT_FALSE(small.isEmpty());
	}
	EXPECT_TRUE(made.isEmpty());
	EXPECT_TRUE(copied.isEmpty());
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Image: 2048 x 2048 の画像のメモリを確保できませんでした (Cannot allocate memory)"));
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Image: 1024 x 1024 の画像のメモリを確保できませんでした (Cannot allocate memory)"));
}
