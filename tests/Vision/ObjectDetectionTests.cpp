/*
 * Runs face detection on drawn images with a tiny hand-written cascade, so the expected boxes
 * follow from plain geometry. The fixture writes good and damaged cascade files to a temporary
 * folder and points the static cascade paths at them. A test then picks its two files with use(),
 * creates a detector and calls detect(), and the log shows whether a load was refused. The last
 * test goes without the fixture and runs on the paths the program itself sets.
 */
#include <gtest/gtest.h>
#include <Engine/Image/Image.hpp>
#include <Engine/Vision/CObjectDetection.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "support/Libraries.hpp"
#include "VisionTestSupport.hpp"

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	// One stage of one stump: the window's sum against four times its middle quarter, which fires
	// on a dark square with a light border of half its side.
	constexpr const char* SquareCascade = R"(<?xml version="1.0"?>
<opencv_storage>
<cascade type_id="opencv-cascade-classifier">
  <stageType>BOOST</stageType>
  <featureType>HAAR</featureType>
  <height>24</height>
  <width>24</width>
  <stageParams><maxWeakCount>1</maxWeakCount></stageParams>
  <featureParams><maxCatCount>0</maxCatCount></featureParams>
  <stageNum>1</stageNum>
  <stages>
    <_>
      <maxWeakCount>1</maxWeakCount>
      <stageThreshold>0.</stageThreshold>
      <weakClassifiers>
        <_>
          <internalNodes>0 -1 0 1.2</internalNodes>
          <leafValues>-1. 1.</leafValues></_></weakClassifiers></_></stages>
  <features>
    <_>
      <rects>
        <_>0 0 24 24 1.</_>
        <_>6 6 12 12 -4.</_></rects>
      <tilted>0</tilted></_></features></cascade>
</opencv_storage>
)";

	// Member order matters: folder is a reference into engine, so engine has to be constructed
	// before it. The test bodies create their detectors after calling use().
	class ObjectDetection : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// CascadePaths is static and outlives the test, so the old pair is kept here and put
			// back in TearDown. Without that, later tests in the same process would look in a
			// folder made for this one.
			saved = CObjectDetection::CascadePaths;
			folder.write("square.xml", std::string(SquareCascade));
			folder.write("broken.xml", std::string("<?xml version=\"1.0\"?>\n<opencv_storage><cascade><stageType>"));
			folder.write("notxml.xml", std::string("\x01\x02 not a cascade at all"));
		}
		void TearDown() override { CObjectDetection::CascadePaths = saved; }

		void use(const std::string& photo, const std::string& anime)
		{
			// The first path serves CascadeType::FacePhoto, the second CascadeType::FaceAnime.
			CObjectDetection::CascadePaths = { folder.path(photo), folder.path(anime) };
		}

		LoggedEngine engine;
		TempFolder& folder = engine.folder;
		std::array<String, 2> saved;
	};

	// Two black squares on white, of sides 60 and 16. The cascade fires on a square plus a border
	// of half its side, so the ideal windows are 120 wide at (0, 0) and 32 wide at (152, 112).
	// Both fit in the 240 x 200 image and neither is below the 24-pixel base window.
	Image Squares()
	{
		Image image(240, 200, Color(255, 255, 255));
		auto fill = [&](uint32 x0, uint32 y0, uint32 side) {
			for (uint32 y = y0; y < y0 + side; ++y)
				for (uint32 x = x0; x < x0 + side; ++x)
					image[y][x] = Color(0, 0, 0);
		};
		fill(30, 30, 60);
		fill(160, 120, 16);
		return image;
	}

	const std::string CannotRead(const TempFolder& folder, const std::string& name)
	{
		// The log holds HTML, so the quotes around the path are expected as entities, and the path
		// in the platform's native form.
		return "カスケードファイル &quot;" + folder.native(name) + "&quot; を読み込めませんでした。";
	}
}

TEST_F(ObjectDetection, FindsEachSquareAroundItsCentre)
{
	use("square.xml", "square.xml");
	CObjectDetection detection;
	std::vector<Rect> found = detection.detect(Squares(), CascadeType::FacePhoto, 3, {}, {});
	ASSERT_EQ(found.size(), 2u);
	// Sorting by x puts the large square (window near 0) before the small one (window near 152),
	// so the checks don't depend on the order in which detect() reports them.
	std::sort(found.begin(), found.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
	const Vec2 centres[] = { { 60, 60 }, { 168, 128 } };
	for (std::size_t i = 0; i < 2; ++i)
	{
		// For the large square the ideal box gives 0 + 120 / 2 = 60, for the small one 152 + 32 /
		// 2 = 168. The tolerance leaves room for the steps in which the window moves and grows.
		EXPECT_NEAR(found[i].x + found[i].w / 2.0, centres[i].x, 4.0) << i;
		EXPECT_NEAR(found[i].y + found[i].h / 2.0, centres[i].y, 4.0) << i;
	}
	EXPECT_GT(found[0].w, 80);
	EXPECT_LT(found[1].w, 45);

	// Size bounds: the large square only, then none at all.
	const std::vector<Rect> large = detection.detect(Squares(), CascadeType::FacePhoto, 3, { 60, 60 }, {});
	// A minimum of 60 lies between the two window sizes, 32 and 120, so the small square drops
	// out.
	ASSERT_EQ(large.size(), 1u);
	EXPECT_GT(large[0].w, 80);
	// A minimum one pixel wider than the image, then one pixel taller, then one above the maximum,
	// and last an empty image: each gives an empty result, and the paragraph count below shows
	// that none of them is logged.
	EXPECT_TRUE(detection.detect(Squares(), CascadeType::FacePhoto, 3, { 241, 10 }, {}).empty());
	EXPECT_TRUE(detection.detect(Squares(), CascadeType::FacePhoto, 3, { 10, 201 }, {}).empty());
	EXPECT_TRUE(detection.detect(Squares(), CascadeType::FacePhoto, 3, { 50, 50 }, { 40, 40 }).empty());
	EXPECT_TRUE(detection.detect(Image(), CascadeType::FacePhoto, 3, {}, {}).empty());
	EXPECT_EQ(engine.paragraphs(), 0);
}

TEST_F(ObjectDetection, UnreadableCascadeIsLoggedOnceAndTheOtherTypeStillWorks)
{
	// The NUL goes in after the 14 characters of "<?xml version=", just before the opening quote.
	// It is added as a char because a string literal would end at it.
	const std::string cascade(SquareCascade);
	// Each of these once crashed the parser.
	folder.write("nul.xml", std::string("<?xml version=") + '\0' + cascade.substr(14));
	// Adding the 8 characters of "type_id=" to its position makes the file stop right after the
	// equals sign, where a quoted value should begin.
	folder.write("cut.xml", cascade.substr(0, cascade.find("type_id=") + 8));
	// Whole, but above the size a cascade is given.
	const std::size_t storage = cascade.find("<opencv_storage>\n") + 17;
	// The padding is an XML comment of 8 MiB placed inside the root element, so the document stays
	// well formed and its size is the sole reason to refuse it.
	folder.write("oversized.xml", cascade.substr(0, storage) + "<!--" + std::string(8 << 20, 'x') + "-->\n" + cascade.substr(storage));
	for (const char* file : { "missing.xml", "broken.xml", "notxml.xml", "nul.xml", "cut.xml", "oversized.xml" })
	{
		SCOPED_TRACE(file);
		use("square.xml", file);
		CObjectDetection detection;
		// Three calls against a log count of one: the failure is remembered by the detector rather
		// than reported on each frame.
		for (int i = 0; i < 3; ++i)
			EXPECT_TRUE(detection.detect(Squares(), CascadeType::FaceAnime, 3, {}, {}).empty());
		EXPECT_EQ(engine.count(LogLevel::Fail, CannotRead(folder, file)), 1);
		// Same detector, other type: a refused anime cascade must leave the photo cascade usable.
		EXPECT_EQ(detection.detect(Squares(), CascadeType::FacePhoto, 3, {}, {}).size(), 2u);
	}
}

TEST_F(ObjectDetection, EachCascadeLoadsOnItsFirstUse)
{
	// Only the anime cascade exists: using it first must not touch the photo cascade.
	use("missing.xml", "square.xml");
	CObjectDetection detection;
	EXPECT_EQ(detection.detect(Squares(), CascadeType::FaceAnime, 3, {}, {}).size(), 2u);
	// Still no paragraph, although the photo path names a missing file. Loading both cascades
	// together would already have logged that failure.
	EXPECT_EQ(engine.paragraphs(), 0);
	EXPECT_TRUE(detection.detect(Squares(), CascadeType::FacePhoto, 3, {}, {}).empty());
	EXPECT_EQ(engine.count(LogLevel::Fail, CannotRead(folder, "missing.xml")), 1);
}

TEST_F(ObjectDetection, WithoutTheVisionModuleEveryCascadeIsRefused)
{
	// Both the refusal and the check that the library stays unloaded need a process in which
	// nothing has loaded the module before.
	if (test::LibraryLoaded("libtovel_vision"))
		GTEST_SKIP() << "the vision module is already loaded (each test runs in a process of its own under ctest)";
	use("square.xml", "square.xml");
	platform::OverrideLibrary(platform::VisionModuleName, "engine/dll/vision/missing.so");
	{
		CObjectDetection detection;
		for (int i = 0; i < 2; ++i)
			EXPECT_TRUE(detection.detect(Squares(), CascadeType::FacePhoto, 3, {}, {}).empty());
		EXPECT_EQ(engine.count(LogLevel::Fail, CannotRead(folder, "square.xml")), 1);
		EXPECT_FALSE(test::LibraryLoaded("libtovel_vision"));
	}
	// Once the module is there, the next detection loads it.
	platform::OverrideLibrary(platform::VisionModuleName, "");
	CObjectDetection detection;
	EXPECT_EQ(detection.detect(Squares(), CascadeType::FacePhoto, 3, {}, {}).size(), 2u);
	EXPECT_TRUE(test::LibraryLoaded("libtovel_vision"));
	// The one paragraph is the refusal from the block above; the successful load adds nothing to
	// the log.
	EXPECT_EQ(engine.paragraphs(), 1);
}

TEST(ObjectDetectionShipped, PhotoCascadeFindsNoFaceInABlankImageAndTheAnimeCascadeIsMissing)
{
	LoggedEngine engine;
	CObjectDetection detection;
	// A uniform grey image has no contrast for the features to respond to. The empty log is what
	// tells "loaded and found nothing" apart from "could not be loaded".
	EXPECT_TRUE(detection.detect(Image(320, 240, Color(128, 128, 128)), CascadeType::FacePhoto, 3, {}, {}).empty());
	EXPECT_EQ(engine.paragraphs(), 0);
	EXPECT_TRUE(detection.detect(Image(320, 240, Color(128, 128, 128)), CascadeType::FaceAnime, 3, {}, {}).empty());
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "カスケードファイル &quot;engine/objdetect/faceAnime.xml&quot; を読み込めませんでした。"));
}
