/*
 * Checks the arithmetic that places a window beside the taskbar, the parsing of window dimensions,
 * and the refusals of a window component that has no window yet. The layout functions work on
 * plain rectangles and sizes, so these tests need no display. The component test compares the
 * state and the log with what they were before the calls.
 */
#include <gtest/gtest.h>
#include "Core/CoreTestSupport.hpp"
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Engine/Window/WindowLayout.hpp>

using namespace tvl;

TEST(WindowLayout, TaskbarPositionFromItsShape)
{
	struct Case
	{
		const char* name;
		Rect taskbar;
		int32 position;
	};
	const Size screen{ 1920, 1080 };
	// The shape decides: a bar as wide as the screen is at the bottom (0) or top (2), one as high
	// as the screen at the left (1) or right (3). A bar without height, meaning there is none,
	// counts as bottom.
	const Case cases[] = {
		{ "bottom", { 0, 1040, 1920, 40 }, 0 },
		{ "left", { 0, 0, 60, 1080 }, 1 },
		{ "top", { 0, 0, 1920, 30 }, 2 },
		{ "right", { 1860, 0, 60, 1080 }, 3 },
		{ "none", { 0, 1080, 1920, 0 }, 0 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(WindowLayout::TaskbarPosition(c.taskbar, screen), c.position) << c.name;
}

TEST(WindowLayout, TaskbarIsTheStripTheUsableAreaLeavesOut)
{
	const Rect screen{ 0, 0, 1920, 1080 };
	// The second rectangle is the usable area: 1080 - 1040 leaves a strip 40 high at the bottom.
	// When nothing is left out, the result is a strip of height 0 at the lower edge, which
	// TaskbarPosition reads as bottom.
	EXPECT_EQ(WindowLayout::TaskbarFromBounds(screen, { 0, 0, 1920, 1040 }), (Rect{ 0, 1040, 1920, 40 }));
	EXPECT_EQ(WindowLayout::TaskbarFromBounds(screen, { 0, 30, 1920, 1050 }), (Rect{ 0, 0, 1920, 30 }));
	EXPECT_EQ(WindowLayout::TaskbarFromBounds(screen, { 64, 0, 1856, 1080 }), (Rect{ 0, 0, 64, 1080 }));
	EXPECT_EQ(WindowLayout::TaskbarFromBounds(screen, { 0, 0, 1856, 1080 }), (Rect{ 1856, 0, 64, 1080 }));
	EXPECT_EQ(WindowLayout::TaskbarFromBounds(screen, screen), (Rect{ 0, 1080, 1920, 0 }));
}

TEST(WindowLayout, CentringLeavesTheTaskbarFreeAndNeverGoesNegative)
{
	const Size screen{ 1920, 1080 };
	// For the bottom bar, x is (1920 - 646) / 2 = 637 and y is (1040 - 509) / 2 = 265, rounded
	// down. A top bar adds its 40 to y, giving 305. A left bar gives (1820 - 646) / 2 + 100 = 687.
	const Size outer{ 646, 509 };
	// Bottom: the height above the bar.
	EXPECT_EQ(WindowLayout::CenteredPosition(screen, { 0, 1040, 1920, 40 }, 0, outer), (Point{ 637, 265 }));
	// Top: shifted below the bar.
	EXPECT_EQ(WindowLayout::CenteredPosition(screen, { 0, 0, 1920, 40 }, 2, outer), (Point{ 637, 305 }));
	// Left: centred in the area right of the bar.
	EXPECT_EQ(WindowLayout::CenteredPosition(screen, { 0, 0, 100, 1080 }, 1, outer), (Point{ 687, 285 }));
	// Right: the width left of the bar.
	EXPECT_EQ(WindowLayout::CenteredPosition(screen, { 1820, 0, 100, 1080 }, 3, outer), (Point{ 587, 285 }));
	// Larger than the free area.
	EXPECT_EQ(WindowLayout::CenteredPosition(screen, { 0, 0, 100, 1080 }, 1, Size{ 2500, 1200 }), (Point{ 0, 0 }));
}

TEST(WindowLayout, DimensionsParseWithAutomaticBaseAnd32BitRules)
{
	struct Case
	{
		const char16_t* text;
		uint32 value;
	};
	// A leading 0 means octal, so 0640 is 6 * 64 + 4 * 8 = 416 and 09 stops before the 9 with 0.
	// Parsing ends at the first character that does not fit. Negative numbers wrap to 32 bits, too
	// large ones stop at the maximum, and text without a number gives the fallback 7.
	const Case cases[] = {
		{ u"640", 640 }, { u"0x280", 640 }, { u"0X280", 640 }, { u"0640", 416 }, { u"0", 0 },
		{ u"  800", 800 }, { u"+12", 12 }, { u"1024px", 1024 }, { u"09", 0 }, { u"0x", 0 },
		{ u"-1", 4294967295u }, { u"4294967295", 4294967295u }, { u"99999999999", 4294967295u },
		{ u"", 7 }, { u"abc", 7 }, { u"-", 7 }, { u"  ", 7 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(WindowLayout::ParseDimension(StringView(c.text), 7), c.value) << Unicode::ToUTF8(StringView(c.text));
}

// Without a created window the component keeps its state and answers the way the failures say.
TEST(WindowComponent, RefusalsLeaveTheStateAlone)
{
	coretest::LoggedEngine engine({});
	ASSERT_TRUE(engine.logger().init());
	ITovelWindow* window = TovelEngine::GetWindow();
	const WindowState before = window->getState();

	window->maximize();
	EXPECT_FALSE(window->getState().maximized);

	EXPECT_FALSE(window->setFullscreen(true, Size{ 123, 45 }));
	EXPECT_FALSE(window->getState().fullscreen);

	EXPECT_FALSE(window->setIcon(Image()));

	// Asking for the size and position the window already has changes nothing.
	window->resize(before.clientSize);
	EXPECT_EQ(window->getState().clientSize, before.clientSize);
	window->setPos(before.windowPos);
	EXPECT_EQ(window->getState().windowPos, before.windowPos);
	// The whole log is compared, so the empty icon, the resize and the move must not add a line.
	EXPECT_EQ(engine.body(),
		"<p class=\"fail\">ウィンドウを最大化するには、ウィドウタイプが WindowType::Sizeable でなければいけません。</p>\n"
		"<p class=\"fail\">スクリーンモードの切り替えに対応していない解像度です。: 123x45</p>\n");
}
