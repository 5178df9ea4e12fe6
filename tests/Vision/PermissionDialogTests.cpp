/*
 * Drives the camera permission dialog as a user would: the webcam is started on a scripted camera,
 * the panel it puts up is inspected, and a simulated mouse clicks one of its buttons. The answer
 * travels from the mouse through the GUI update to the webcam update, so the click helper steps
 * all three in that order. The test goes through allowing and then denying on one webcam, which
 * also covers asking again after an answer.
 */
#include <gtest/gtest.h>
#include <climits>
#include "FakeCamera.hpp"
#include "Graphics/FontTestSupport.hpp"
#include "support/MouseDriver.hpp"
#include <Engine/Graphics/CGUI.hpp>
#include <Engine/Vision/GUIPermissionDialog.hpp>

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	// The webcam with its own dialog, on a fake camera, over fixed-box glyphs (a font of size n is 2n high,
	// glyphs 6 wide) in a 640 x 480 client area.
	class PermissionDialog : public test::FontTest
	{
	protected:
		void SetUp() override
		{
			test::FontTest::SetUp();
			fonts();
			ASSERT_TRUE(guis().init());
			mouse.frame();
			// The factory captures a copy of the shared pointer, so the script stays alive for as
			// long as the webcam keeps the factory, and each source it creates follows the same
			// script.
			webcam().setCameraSourceFactory([camera = camera] { return std::make_unique<FakeCamera>(camera); });
			webcam().setAdjustMilliseconds(1);
		}
		void TearDown() override { webcam().stop(); }

		static CGUI& guis() { return *static_cast<CGUI*>(TovelEngine::GetGUI()); }
		static CWebcam& webcam() { return *static_cast<CWebcam*>(TovelEngine::GetWebcam()); }

		// The GUIs besides the Null GUI.
		std::vector<std::pair<uint32, GUIData*>> shown()
		{
			std::vector<std::pair<uint32, GUIData*>> list;
			for (const auto& [id, gui] : guis().table().entries())
				if (id != 0)
					list.emplace_back(id, gui.get());
			return list;
		}

		// A click in the middle of the named widget's content box, then the webcam's frame step.
		void click(uint32 id, const GUIData& gui, const String& name)
		{
			// The widget's position is relative to the content area, so the title bar and padding
			// are added to the panel's position. The title is taken as 1.3 font heights,
			// truncated: a font 20 high gives 26. This holds just for a GUI that shows its title,
			// which the test asserts beforehand.
			const GUIStyle& s = gui.style;
			const int32 title = int32(s.font.height() * 1.3);
			for (const GUIData::Entry& e : gui.widgets)
			{
				if (e.name != name)
					continue;
				const Size outer = e.widget->getSize();
				const Point at{ guis().getPos(id).x + s.paddingLeft + e.pos.x + outer.width / 2,
					guis().getPos(id).y + title + s.paddingTop + e.pos.y + outer.height / 2 };
				// A click needs a frame with the button down and another with it up. In each, the
				// mouse state is taken first, then the GUI reacts to it, then the webcam picks up
				// what the GUI reports.
				for (bool down : { true, false })
				{
					mouse.move(at.x, at.y);
					mouse.press(down);
					mouse.frame();
					guis().update();
					webcam().update();
				}
				// Returns without touching the widget list again, because the answer may have
				// removed the panel and the GUI data with it.
				return;
			}
			ADD_FAILURE() << "no widget of that name";
		}

		test::MouseDriver mouse;
		WindowThread windowThread;
		std::shared_ptr<CameraScript> camera = std::make_shared<CameraScript>();
	};
}

TEST_F(PermissionDialog, AskedInAGUIPanelCentredOverEveryOtherAndAnsweredByItsButtons)
{
	for (const bool allow : { true, false })
	{
		// Starting asks when there is no answer yet; after one the application asks again itself.
		if (!allow)
			webcam().showPermissionGUI();
		ASSERT_TRUE(webcam().start(0));
		webcam().update();
		ASSERT_EQ(shown().size(), 1u);
		// The id gives access to the panel's place on screen, the pointer to its contents. The
		// pointer is valid just until the panel is removed by the answer.
		const auto [id, gui] = shown().front();
		EXPECT_EQ(gui->title, u"カメラの使用");
		EXPECT_TRUE(gui->style.showTitle);
		// The highest possible order, so no other GUI can be drawn above the question.
		EXPECT_EQ(gui->style.order, INT32_MAX);
		ASSERT_EQ(gui->widgets.size(), 4u);
		EXPECT_EQ(gui->widgets[0].widget->getTypeName(), u"Text");
		EXPECT_EQ(static_cast<GUIText&>(*gui->widgets[0].widget).text, u"アプリケーションがカメラを\n使うことを許可しますか?");
		EXPECT_EQ(gui->widgets[1].widget->getTypeName(), u"NewLine");
		EXPECT_EQ(gui->widgets[2].name, u"allow");
		EXPECT_EQ(gui->widgets[3].name, u"deny");
		EXPECT_EQ(static_cast<GUIButton&>(*gui->widgets[2].widget).label, u"はい");
		EXPECT_EQ(static_cast<GUIButton&>(*gui->widgets[3].widget).label, u"いいえ");
		EXPECT_EQ(gui->widgets[2].pos.y, gui->widgets[3].pos.y) << "the two buttons share the second row";
		EXPECT_GT(gui->widgets[2].pos.y, 0);
		const Rect r = guis().getRect(id);
		// Half of the 640 x 480 client area less half the panel, in whole pixels: a panel 101 wide
		// would start at 320 - 50 = 270.
		EXPECT_EQ(r.x, 320 - r.w / 2);
		EXPECT_EQ(r.y, 240 - r.h / 2);

		// In the second round this also proves that asking again dropped the earlier answer;
		// otherwise the value from the first round would still be here.
		EXPECT_FALSE(webcam().permission().has_value());
		click(id, *gui, allow ? u"allow" : u"deny");
		ASSERT_TRUE(webcam().permission().has_value());
		EXPECT_EQ(*webcam().permission(), allow);
		EXPECT_TRUE(shown().empty()) << "the panel goes with the answer";
		webcam().stop();
	}
}
