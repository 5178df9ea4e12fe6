/*
 * Puts the webcam's permission question through the real GUI component, with only the camera
 * scripted. The fixture's frame() runs input, GUI and webcam in that order, so a button released
 * in a frame is already seen by the webcam at the end of it. The test starts the webcam, checks
 * the panel's widgets and place, then answers by clicking at positions worked out from the panel's
 * layout.
 */
#include <gtest/gtest.h>
#include <climits>
#include <Engine/Graphics/CGUI.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include "FakeCamera.hpp"
#include "Graphics/FontTestSupport.hpp"
#include "support/MouseDriver.hpp"

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	// The webcam's own dialog: a panel of the GUI component, answered with the mouse.
	class WebcamGUIDialog : public test::FontTest
	{
	protected:
		void SetUp() override
		{
			test::FontTest::SetUp();
			fonts();
			ASSERT_TRUE(guis().init());
			mouse.frame();
			// Captures the shared script by value, so each source made by the factory follows the
			// same `camera` the fixture holds.
			webcam.setCameraSourceFactory([c = camera] { return std::make_unique<FakeCamera>(c); });
			webcam.setAdjustMilliseconds(1);
		}

		static CGUI& guis() { return *static_cast<CGUI*>(TovelEngine::GetGUI()); }

		// The one GUI besides the Null GUI, if there is one.
		static std::pair<uint32, const GUIData*> panel()
		{
			for (const auto& [id, data] : guis().table().entries())
				if (id != 0)
					return { id, data.get() };
			// Id 0 belongs to the Null GUI, so callers test the pointer; it is borrowed from the
			// table and has to be fetched again once the panel may be gone.
			return { 0, nullptr };
		}

		// A frame as the engine runs it: input, the GUIs, then the webcam.
		void frame()
		{
			mouse.frame();
			guis().update();
			webcam.update();
		}

		// Presses and releases the left button over the middle of the named button.
		void click(const String& name)
		{
			const GUIData* gui = panel().second;
			// A failed ASSERT leaves only click(), and the calling test goes on to its next check.
			ASSERT_NE(gui, nullptr);
			for (const GUIData::Entry& entry : gui->widgets)
			{
				if (entry.name != name)
					continue;
				const auto& button = static_cast<const GUIButton&>(*entry.widget);
				const Point at{ gui->pos.x + gui->style.paddingLeft + entry.pos.x,
					gui->pos.y + CGUI::TitleHeight(*gui) + gui->style.paddingTop + entry.pos.y };
				const Rect box = WidgetBoxes::Of(button.style, at, button.contentSize()).content;
				// Move, press and release get a frame each, so the GUI meets them as separate
				// states, and the last frame's webcam.update() lets the caller check the answer at
				// once.
				mouse.move(box.x + box.w / 2, box.y + box.h / 2);
				frame();
				mouse.press(true);
				frame();
				mouse.press(false);
				frame();
				return;
			}
			FAIL() << "no button of that name";
		}

		WindowThread windowThread;
		test::MouseDriver mouse;
		std::shared_ptr<CameraScript> camera = std::make_shared<CameraScript>();
		CWebcam& webcam = *static_cast<CWebcam*>(TovelEngine::GetWebcam());
	};
}

TEST_F(WebcamGUIDialog, ThePanelAsksAtTheCentreOverEverythingAndEachButtonAnswers)
{
	const std::size_t before = guis().table().size();
	ASSERT_TRUE(webcam.start(0));
	ASSERT_EQ(guis().table().size(), before + 1);
	const auto [id, gui] = panel();
	ASSERT_NE(gui, nullptr);
	EXPECT_EQ(gui->title, u"カメラの使用");
	EXPECT_TRUE(gui->style.showTitle);
	EXPECT_TRUE(gui->style.movable);
	EXPECT_EQ(gui->style.order, INT32_MAX);

	// The question, a row break, then both buttons on the second row.
	ASSERT_EQ(gui->widgets.size(), 4u);
	ASSERT_EQ(gui->widgets[0].widget->getTypeName(), GUIText::TypeName());
	EXPECT_EQ(static_cast<const GUIText&>(*gui->widgets[0].widget).text, u"アプリケーションがカメラを\n使うことを許可しますか?");
	EXPECT_EQ(gui->widgets[1].widget->getTypeName(), GUINewLine::TypeName());
	const String names[] = { u"allow", u"deny" };
	const String labels[] = { u"はい", u"いいえ" };
	for (int i = 0; i < 2; ++i)
	{
		const GUIData::Entry& entry = gui->widgets[2 + i];
		EXPECT_EQ(entry.name, names[i]);
		ASSERT_EQ(entry.widget->getTypeName(), GUIButton::TypeName());
		EXPECT_EQ(static_cast<const GUIButton&>(*entry.widget).label, labels[i]);
	}
	EXPECT_EQ(gui->widgets[2].pos.y, gui->widgets[3].pos.y);
	EXPECT_GT(gui->widgets[3].pos.x, gui->widgets[2].pos.x);

	const Rect r = guis().getRect(id);
	ASSERT_GT(r.w, 0);
	// The halves are integers: a width of 301 puts the left edge 150 pixels left of the centre.
	EXPECT_EQ(r.x, Window::Center().x - r.w / 2);
	EXPECT_EQ(r.y, Window::Center().y - r.h / 2);

	frame();
	EXPECT_FALSE(webcam.permission().has_value()) << "no button pushed yet";

	click(u"deny");
	EXPECT_EQ(webcam.permission(), Optional<bool>(false));
	EXPECT_EQ(guis().table().size(), before) << "the panel goes in the frame of the answer";

	// Asking again drops the earlier denial: permission() goes from false back to empty until the
	// next click.
	webcam.showPermissionGUI();
	ASSERT_NE(panel().second, nullptr) << "the application may ask again";
	EXPECT_FALSE(webcam.permission().has_value());
	click(u"allow");
	EXPECT_EQ(webcam.permission(), Optional<bool>(true));
	EXPECT_EQ(panel().second, nullptr);
	webcam.stop();
}
