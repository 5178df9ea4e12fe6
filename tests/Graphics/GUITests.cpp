/*
 * Exercises the GUI system through its handles and checks layout, stacking, dragging, titles,
 * button state and drawn vertices. A handle carries an id into the table behind guis(); a test
 * changes the style or moves the mouse, runs update or draw, then reads back the table, the
 * widgets or the vertices recorded in the sprite. Mouse input has to be set before the update that
 * should see it. Vertices pile up in the sprite until it is flushed, so a flush separates draws
 * that are compared on their own.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "FontTestSupport.hpp"
#include "support/MouseDriver.hpp"
#include <Engine/Graphics/CGUI.hpp>
#include <Engine/Graphics/GUI.hpp>

namespace tvl
{
	namespace
	{
		// A widget of a fixed outer size that writes what it is asked to do.
		class RecordingWidget final : public IWidget
		{
		public:
			RecordingWidget(std::string tag, Size size, std::shared_ptr<std::vector<std::string>> log)
				: m_tag(std::move(tag)), m_size(size), m_log(std::move(log)) {}

			// This name is half of the key for widget lookups, the other half being the name given
			// to add. The string is static because a reference to it is returned.
			const String& getTypeName() const override { static const String name(u"Recording"); return name; }
			Size getSize() const override { return m_size; }
			bool forceNewLineBefore() const override { return false; }
			bool forceNewLineAfter() const override { return false; }
			void update(const WidgetContext& c) override
			{
				// The whole context is copied so that a test can look at the position, size and
				// flags after update has returned.
				last = c;
				m_log->push_back("update " + m_tag);
			}
			void draw(const WidgetContext&) override { m_log->push_back("draw " + m_tag); }

			// Holds a default context until the first update.
			WidgetContext last;

		private:
			std::string m_tag;
			Size m_size;
			// Shared by the recorders of one test, so one list shows the order of calls across
			// widgets and GUIs.
			std::shared_ptr<std::vector<std::string>> m_log;
		};
	}

	// GUIs on fixed-box glyphs: a font of size n is 2n high; glyphs are 6 wide and advance 6, the space 5.
	// The default GUI font (size 11) is 22 high, so a title bar is 28 high.
	class GUITest : public test::FontTest
	{
	protected:
		// The base fixture and the fonts come before the GUI system, whose default font the tests
		// measure. A failed init is fatal here, so gtest skips the test body.
		void SetUp() override
		{
			test::FontTest::SetUp();
			fonts();
			ASSERT_TRUE(guis().init());
			mouse.frame();
		}

		// The downcast is unchecked and relies on the engine's GUI component being a CGUI; the
		// tests need it for the table and the static helpers.
		static CGUI& guis() { return *static_cast<CGUI*>(TovelEngine::GetGUI()); }
		// The result of the lookup is dereferenced unchecked, so pass a GUI that has not been
		// released.
		static GUIData& data(const GUI& gui) { return *guis().table().get(gui.id()); }

		std::shared_ptr<RecordingWidget> recorder(std::string tag, Size size = { 10, 10 })
		{
			return std::make_shared<RecordingWidget>(std::move(tag), size, calls);
		}

		// Only the font is set. The default margins of 5 and paddings of 0 stay, and the expected
		// positions in the tests count on them.
		static WidgetStyle styleOf(int32 fontSize)
		{
			WidgetStyle s;
			s.font = Font(fontSize, u"Face");
			return s;
		}

		// A GUI without shadow, frame or fill: only what is asked for is drawn.
		static GUIStyle bare()
		{
			GUIStyle s;
			s.shadowColor = none;
			s.frameColor = none;
			s.background.color = none;
			return s;
		}

		// The mouse state advances first so that update sees the input set just before. Nothing is
		// drawn; tests that look at vertices call draw themselves.
		void frame()
		{
			mouse.frame();
			guis().update();
		}

		// The colours of the frame's vertices with repeats in a row collapsed.
		std::vector<Color> colourRuns()
		{
			// Reads from vertex 0 up to the write position, so whatever was drawn since the last
			// flush is included. Neighbouring shapes of one colour merge into a single run: a
			// black text followed by another black text gives one entry.
			std::vector<Color> runs;
			for (uint32 i = 0; i < sprite().vertexWritePos(); ++i)
			{
				const Color c = sprite().vertices()[i].color;
				if (runs.empty() || !(runs.back() == c))
					runs.push_back(c);
			}
			return runs;
		}

		test::MouseDriver mouse;
		// gtest builds a new fixture for each test, so the log starts empty every time.
		std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
	};

	TEST_F(GUITest, RowsFromAddAndAddlnAndTheRectangle)
	{
		const GUI empty{ GUIStyle() };
		EXPECT_EQ(empty.style().font, guis().getDefaultFont());
		EXPECT_EQ(guis().getRect(empty.id()), (Rect{}));
		empty.setTitle(u"Nothing");
		guis().draw();
		EXPECT_TRUE(sprite().isEmpty()) << "no widget: not even the title bar";

		// Texts of 12 x 20 and 12 x 40 have outer boxes of 22 x 30 and 22 x 50 with the default margins.
		const GUI gui{ GUIStyle() };
		gui.add(u"a", GUIText::Create(u"AB", styleOf(10)));
		gui.addln(u"b", GUIText::Create(u"AB", styleOf(20)));
		gui.add(u"c", GUIText::Create(u"AB", styleOf(10)));
		gui.add(u"d", GUIText::Create(u"AB", styleOf(10)));
		const GUIData& d = data(gui);
		// Index 2 is the break that addln put after "b", which is why "c" and "d" are found at 3
		// and 4 below.
		ASSERT_EQ(d.widgets.size(), 5u) << "addln adds a row break";
		EXPECT_EQ(d.widgets[2].widget->getTypeName(), u"NewLine");
		// The break is as high as the default font, 22, and has no width. It therefore neither
		// widens the first row nor raises it above the 50 of "b".
		EXPECT_EQ(d.widgets[2].widget->getSize(), (Size{ 0, 22 }));
		EXPECT_EQ(d.widgets[0].pos, (Point{ 0, 0 }));
		EXPECT_EQ(d.widgets[1].pos, (Point{ 22, 0 }));
		EXPECT_EQ(d.widgets[3].pos, (Point{ 0, 50 })) << "the new row starts below the tallest of the first";
		EXPECT_EQ(d.widgets[4].pos, (Point{ 22, 50 }));
		// Two boxes of 22 side by side give 44; rows of 50 and 30 give 80.
		EXPECT_EQ(d.contentSize, (Size{ 44, 80 }));

		guis().setPos(gui.id(), Point{ 3, 4 });
		// The default paddings of 10 on each side turn 44 x 80 into 64 x 100.
		EXPECT_EQ(guis().getRect(gui.id()), (Rect{ 3, 4, 64, 100 }));
		gui.setTitle(u"T");
		EXPECT_EQ(guis().getRect(gui.id()), (Rect{ 3, 4, 64, 128 })) << "int(22 x 1.3) for the bar";
		// A reference to the live style: the changes below show in the next getRect without an
		// update.
		GUIStyle& s = gui.style();
		s.paddingLeft = -4;
		s.width = 300;
		EXPECT_EQ(guis().getRect(gui.id()).w, 300);
		// The left padding of -4 counts as 0 here, so 300 - 0 - 10 = 290. The height is not fixed
		// and stays that of the content.
		EXPECT_EQ(CGUI::ContentArea(d), (Size{ 290, 80 })) << "a fixed width less the paddings, clamped at 0";
		s.width = none;
		EXPECT_EQ(guis().getRect(gui.id()).w, 44 - 4 + 10) << "without a fixed width the paddings count with their sign";

		EXPECT_EQ(gui.widget(u"Text", u"c"), d.widgets[3].widget);
		EXPECT_EQ(gui.widget(u"Button", u"c"), nullptr) << "the type must match too";
		gui.setCenter(Point{ 100, 100 });
		EXPECT_EQ(gui.style().paddingLeft, -4);
		// Centring uses the full rectangle, title bar included: 50 x 128 around (100, 100) puts
		// the corner at (75, 36).
		EXPECT_EQ(guis().getPos(gui.id()), (Point{ 100 - 50 / 2, 100 - 128 / 2 }));
	}

	TEST_F(GUITest, WidgetBoxesClampPaddingsButNotMargins)
	{
		WidgetStyle s = styleOf(10);
		s.paddingLeft = -3;
		s.paddingTop = 2;
		s.marginLeft = -4;
		s.marginBottom = 0;
		const WidgetBoxes b = WidgetBoxes::Of(s, Point{ 10, 20 }, Size{ 30, 40 });
		// Width: paddings 0 (from -3) and 0, margins -4 and 5, content 30, in all 31. Height:
		// paddings 2 and 0, margins 5 and 0, content 40, in all 47.
		EXPECT_EQ(b.outer, (Rect{ 10, 20, 0 + 0 - 4 + 5 + 30, 2 + 0 + 5 + 0 + 40 }));
		// The negative margin moves the frame left of the outer box, 10 - 4 = 6, while the clamped
		// padding leaves its width at 30.
		EXPECT_EQ(b.frame, (Rect{ 6, 25, 30, 42 }));
		EXPECT_EQ(b.content, (Rect{ 6, 27, 30, 40 }));
	}

	TEST_F(GUITest, NullAndUnknownIDsChangeNothing)
	{
		guis().addWidget(0, u"x", recorder("x"));
		guis().setTitle(0, u"T");
		guis().setPos(0, Point{ 5, 5 });
		guis().release(0);
		// Id 0 has an entry of its own in the table, which must stay empty after the calls above,
		// release included.
		EXPECT_TRUE(guis().table().get(0)->widgets.empty());
		EXPECT_EQ(guis().getTitle(0), u"");
		EXPECT_EQ(guis().getPos(0), (Point{}));
		EXPECT_EQ(guis().getRect(12345), (Rect{}));
		EXPECT_EQ(guis().getWidget(12345, u"Recording", u"x"), nullptr);

		uint32 id = 0;
		{
			const GUI gui{ GUIStyle() };
			id = gui.id();
			ASSERT_NE(id, 0u);
			// The copy shares the id, so the entry has to last until both handles are gone.
			const GUI copy = gui;
		}
		EXPECT_FALSE(guis().table().find(id)) << "the last copy releases it";

		GUI gui{ GUIStyle() };
		id = gui.id();
		// An explicit release frees the entry at once and leaves the handle itself empty.
		gui.release();
		EXPECT_TRUE(gui.isEmpty());
		EXPECT_FALSE(guis().table().find(id));
	}

	TEST_F(GUITest, StackingByOrderThenByCreation)
	{
		GUIStyle top = bare();
		// GUI a is created first but has the highest order, so it comes last; b and c tie and keep
		// their order of creation.
		top.order = 5;
		const GUI a{ top };
		const GUI b{ bare() };
		const GUI c{ bare() };
		a.add(u"", recorder("a"));
		b.add(u"", recorder("b"));
		c.add(u"", recorder("c"));
		guis().update();
		guis().draw();
		EXPECT_EQ(*calls, (std::vector<std::string>{ "update b", "update c", "update a", "draw b", "draw c", "draw a" }));

		// The log only grows, so it is emptied before the second pass is compared.
		calls->clear();
		c.style().order = -1;
		c.style().visible = false;
		guis().update();
		guis().draw();
		EXPECT_EQ(*calls, (std::vector<std::string>{ "update c", "update b", "update a", "draw b", "draw a" })) << "an invisible GUI still updates";
	}

	TEST_F(GUITest, WidgetsSeeTheirPlaceAndTheContentArea)
	{
		GUIStyle style = bare();
		style.paddingLeft = 7;
		style.paddingTop = 3;
		style.enabled = false;
		style.showBoxModel = true;
		const GUI gui{ style };
		auto first = recorder("1", Size{ 10, 12 });
		auto second = recorder("2", Size{ 20, 5 });
		gui.add(u"", first);
		gui.add(u"", second);
		gui.setTitle(u"T");
		guis().setPos(gui.id(), Point{ 100, 200 });
		frame();
		// x is the GUI's 100, the padding 7 and the first widget's width 10, in all 117. y is 200,
		// the title bar's 28 and the padding 3, in all 231.
		EXPECT_EQ(second->last.pos, (Point{ 100 + 7 + 10, 200 + 28 + 3 }));
		// The size handed over is the GUI's content area, 10 + 20 wide and 12 high, not the
		// widget's own 20 x 5.
		EXPECT_EQ(second->last.size, (Size{ 30, 12 }));
		EXPECT_FALSE(second->last.enabled);
		EXPECT_TRUE(second->last.showBoxModel);
	}

	TEST_F(GUITest, TitleBarDragFollowsTheMouseInsideTheWindow)
	{
		const GUI gui{ GUIStyle() };
		gui.add(u"", recorder("w", Size{ 80, 40 }));
		gui.setTitle(u"Drag");
		guis().setPos(gui.id(), Point{ 100, 100 });
		const Rect r = guis().getRect(gui.id());
		// The widget's 80 x 40 plus 20 of padding each way, with 28 for the bar, gives 100 x 88.
		ASSERT_EQ(r, (Rect{ 100, 100, 100, 88 }));

		mouse.move(110, 105);
		mouse.press(true);
		frame();
		// The offset is the grab point relative to the GUI's corner, 110 - 100 and 105 - 100.
		EXPECT_EQ(data(gui).dragOffset, (Point{ 10, 5 }));
		struct Step { int x, y; Point expected; };
		// Each target is the mouse less the offset (10, 5), then clamped to the 640 x 480 window.
		// The last step shows that clamping leaves the offset alone: 320 - 10 = 310 and 240 - 5 =
		// 235.
		const Step steps[] = {
			{ 300, 200, { 290, 195 } },
			{ -50, -50, { 0, 0 } },
			{ 1000, 1000, { 640 - 100, 480 - 28 } },  // the bar stays on screen
			{ 320, 240, { 310, 235 } },
		};
		for (const Step& s : steps)
		{
			mouse.move(s.x, s.y);
			frame();
			EXPECT_EQ(guis().getPos(gui.id()), s.expected) << s.x << "," << s.y;
		}
		mouse.press(false);
		frame();
		EXPECT_FALSE(data(gui).dragOffset);
		mouse.move(10, 10);
		frame();
		EXPECT_EQ(guis().getPos(gui.id()), (Point{ 310, 235 })) << "released: it stays";

		// A press below the bar starts nothing.
		mouse.move(320, 235 + 30);
		// The bar covers y from 235 to 263, so a press at 265 misses it.
		mouse.press(true);
		frame();
		EXPECT_FALSE(data(gui).dragOffset);
		mouse.press(false);
		frame();

		// Wider than the window: it stops at x = 0.
		gui.style().width = 800;
		// The right-hand limit is 640 - 800 = -160, so the limit at 0 has to win. No button is
		// held, which shows that the clamp also works without a drag.
		guis().setPos(gui.id(), Point{ 50, 50 });
		frame();
		EXPECT_EQ(guis().getPos(gui.id()).x, 0);

		// Neither moved nor clamped without a title bar or when not movable.
		gui.style().movable = false;
		// The title bar is still on, so turning off movable alone is what lifts the clamp.
		guis().setPos(gui.id(), Point{ -30, 900 });
		frame();
		EXPECT_EQ(guis().getPos(gui.id()), (Point{ -30, 900 }));
	}

	TEST_F(GUITest, TitlesLoseControlsAndShortenToFit)
	{
		const GUI gui{ GUIStyle() };
		// The literal is split after \x7F because a hex escape takes in every hex digit that
		// follows, and the D would become part of it.
		gui.setTitle(u"A\tB\nC\x7F" u"D\x85");
		EXPECT_EQ(guis().getTitle(gui.id()), u"ABCD");
		EXPECT_TRUE(gui.style().showTitle);

		// Ten glyphs of 6 in bars with a title height of 28; "..." is 18 wide.
		const Font font(10, u"Face");
		struct Case { int32 barWidth; const char16_t* shown; };
		// For 80, 80 - 18 - 28 = 34 leaves room for five glyphs, 30 wide. For 40 the rest is
		// negative, yet the dots are still returned.
		const Case cases[] = {
			{ 88, u"ABCDEFGHIJ" },  // 60 fits in 88 - 28
			{ 87, u"ABCDEF..." },   // six fit in 87 - 18 - 28 = 41
			{ 80, u"ABCDE..." },
			{ 40, u"..." },         // none fit
		};
		for (const Case& c : cases)
			EXPECT_EQ(CGUI::FittedTitle(u"ABCDEFGHIJ", font, c.barWidth, 28), c.shown) << c.barWidth;
	}

	TEST_F(GUITest, DrawingOrderOfAPanel)
	{
		const GUI gui{ GUIStyle() };
		gui.add(u"", GUIText::Create(u"X", styleOf(10)));
		gui.setTitle(u"T");
		guis().update();
		guis().draw();
		const Color black(0, 0, 0, 255);
		const std::vector<Color> expected = {
			Color(0, 0, 0, 153),        // shadow
			Color(242, 242, 242, 255),  // background
			Color(90, 90, 90, 70),      // frame
			Color(226, 226, 226, 255),  // title bar
			Color(0, 0, 0, 0), Color(0, 0, 0, 16),  // its gradient
			black,                      // title
			Color(160, 160, 160, 255),  // the bar's bottom line
			black,                      // the text widget
		};
		EXPECT_EQ(colourRuns(), expected);
		// Empties the vertices so that the next colourRuns starts with the next draw.
		sprite().flush();

		// A transparent fill draws nothing; the rest stays.
		gui.style().background.color = Color(1, 2, 3, 0);
		gui.style().showTitle = false;
		guis().draw();
		// The fill with alpha 0 leaves no vertices at all, or its colour would show up as a run of
		// its own.
		EXPECT_EQ(colourRuns(), (std::vector<Color>{ Color(0, 0, 0, 153), Color(90, 90, 90, 70), black }));
		sprite().flush();

		// Square corners: the fill is one quad.
		gui.style().borderRadius = 0;
		gui.style().background.color = Color(9, 9, 9, 255);
		gui.style().shadowColor = none;
		gui.style().frameColor = none;
		guis().draw();
		ASSERT_GE(sprite().vertexWritePos(), 4u);
		const Rect r = guis().getRect(gui.id());
		EXPECT_EQ(sprite().vertices()[0].pos, (Float2{ float(r.x), float(r.y) }));
		EXPECT_EQ(sprite().vertices()[3].pos, (Float2{ float(r.x + r.w), float(r.y + r.h) }));
		// The fill takes up exactly vertices 0 to 3, top left first and bottom right last, so the
		// text begins at 4.
		EXPECT_EQ(sprite().vertices()[4].color, black);
	}

	TEST_F(GUITest, BackgroundTextureModes)
	{
		// A 16 x 8 texture in a 40 x 30 GUI.
		const std::vector<uint8> texels(16 * 8 * 4, 255);
		// The 64 is the length of a row in bytes, 16 texels of 4 bytes.
		const Texture texture(16, 8, texels.data(), uint32(texels.size()), 64, TextureFormat::R8G8B8A8_Unorm);
		GUIStyle style = bare();
		style.width = 40;
		style.background.texture = texture;
		const GUI gui{ style };
		// The height of 30 comes from this widget's 10 plus the default paddings of 10 above and
		// below.
		gui.add(u"", recorder("w"));
		guis().setPos(gui.id(), Point{ 5, 6 });
		// w and h are the size of the quad, u and v the texture coordinates at its bottom right
		// corner. Tiling goes past 1: 40 / 16 = 2.5 and 30 / 8 = 3.75. Without a mode the texture
		// tiles both ways.
		struct Case { Optional<TextureMode> mode; float w, h, u, v; };
		const Case cases[] = {
			{ TextureMode::Clip, 16, 8, 1, 1 },
			{ TextureMode::StretchX, 40, 8, 1, 1 },
			{ TextureMode::StretchY, 16, 30, 1, 1 },
			{ TextureMode::Stretch, 40, 30, 1, 1 },
			{ TextureMode::TileX, 40, 8, 2.5f, 1 },
			{ TextureMode::TileY, 16, 30, 1, 3.75f },
			{ TextureMode::Tile, 40, 30, 2.5f, 3.75f },
			{ none, 40, 30, 2.5f, 3.75f },
		};
		for (const Case& c : cases)
		{
			gui.style().background.textureMode = c.mode;
			guis().draw();
			ASSERT_GE(sprite().vertexWritePos(), 4u);
			const SpriteVertex* v = sprite().vertices();
			EXPECT_EQ(v[0].pos, (Float2{ 5, 6 }));
			EXPECT_EQ(v[3].pos, (Float2{ 5 + c.w, 6 + c.h })) << int(c.mode.value_or(TextureMode(-1)));
			EXPECT_EQ(v[3].tex, (Float2{ c.u, c.v })) << int(c.mode.value_or(TextureMode(-1)));
			EXPECT_EQ(v[0].color, Color(255, 255, 255, 255));
			sprite().flush();
		}

		// A texture larger than the GUI is cut to it.
		const std::vector<uint8> big(64 * 64 * 4, 255);
		gui.style().background.texture = Texture(64, 64, big.data(), uint32(big.size()), 256, TextureFormat::R8G8B8A8_Unorm);
		gui.style().background.textureMode = TextureMode::Clip;
		guis().draw();
		// The quad ends at the GUI's corner, 5 + 40 and 6 + 30, and the coordinates shrink along
		// with it, so the texture is cut and not squeezed.
		EXPECT_EQ(sprite().vertices()[3].pos, (Float2{ 45, 36 }));
		EXPECT_EQ(sprite().vertices()[3].tex, (Float2{ 40 / 64.0f, 30 / 64.0f }));
	}

	// One button named "ok" in a bare GUI at the origin, driven a frame at a time by step.
	class GUIButtonTest : public GUITest
	{
	protected:
		void SetUp() override
		{
			GUITest::SetUp();
			gui = GUI(bare());
			button = GUIButton::Create(u"OK", styleOf(10));
			gui.add(u"ok", button);
			// The mouse is parked away from the button so that no test starts with a hover.
			mouse.frameAt(300, 300);
		}

		enum Action { Stay, Press, Release };
		// Over: (20, 20) lies in the content box (15, 15, 62, 24); away: (300, 300).
		void step(bool over, Action action)
		{
			mouse.move(over ? 20 : 300, over ? 20 : 300);
			// Stay leaves the mouse button as it was, so after Press it is still held. Move and
			// press both precede the frame, so one update sees them together.
			if (action != Stay)
				mouse.press(action == Press);
			frame();
		}

		// Empty until SetUp assigns it, since the GUI system is initialised only there.
		GUI gui;
		std::shared_ptr<GUIButton> button;
	};

	TEST_F(GUIButtonTest, ContentSizeFromTheLabelAndTheFont)
	{
		// The width is the label plus two and a half font heights, 12 + 50 = 62.
		EXPECT_EQ(button->contentSize(), (Size{ 20 * 5 / 2 + 12, 24 }));
		button->label = u"ABCDE";
		EXPECT_EQ(button->contentSize(), (Size{ 80, 24 })) << "label 30 wide, font 20 high";
		EXPECT_EQ(button->getSize(), (Size{ 90, 34 }));
		button->style.width = 33;
		EXPECT_EQ(button->contentSize().width, 33);
	}

	TEST_F(GUIButtonTest, PushesOnlyForAReleaseOverAfterAPressOn)
	{
		// armed records that the press began on the button. It outlasts leaving the button and
		// ends with the release, which pushes only when the mouse is over it.
		struct Step { bool over; Action action; bool pushed, armed; };
		const std::vector<std::vector<Step>> sequences = {
			// Press on, leave, come back, release: one push, in the release frame only.
			{ { true, Press, false, true }, { false, Stay, false, true }, { true, Stay, false, true }, { true, Release, true, false }, { true, Stay, false, false } },
			// Press on, release away: none.
			{ { true, Press, false, true }, { false, Release, false, false }, { true, Stay, false, false } },
			// Press away, release over: none.
			{ { false, Press, false, false }, { true, Stay, false, false }, { true, Release, false, false } },
		};
		for (std::size_t n = 0; n < sequences.size(); ++n)
		{
			for (std::size_t i = 0; i < sequences[n].size(); ++i)
			{
				const Step& s = sequences[n][i];
				step(s.over, s.action);
				EXPECT_EQ(gui.button(u"ok").pushed(), s.pushed) << "sequence " << n << " step " << i;
				EXPECT_EQ(button->armed, s.armed) << "sequence " << n << " step " << i;
			}
			// A frame away from the button keeps the hover of one sequence out of the next.
			step(false, Stay);
		}
	}

	TEST_F(GUIButtonTest, DisabledButtonsAndGUIsNeverPush)
	{
		for (int disabled = 0; disabled < 2; ++disabled)
		{
			// The first pass disables only the button, the second only the GUI; either must be
			// enough to block hover, arming and push.
			button->enabled = disabled != 0;
			gui.style().enabled = disabled == 0;
			for (Action a : { Stay, Press, Stay, Release })
			{
				step(true, a);
				EXPECT_FALSE(button->pushed);
				EXPECT_FALSE(button->hover);
				EXPECT_EQ(button->level, 0.0);
			}
			EXPECT_FALSE(button->armed);
		}
	}

	TEST_F(GUIButtonTest, HighlightLevelsOverFrames)
	{
		std::vector<double> levels;
		for (int i = 0; i < 6; ++i)
		{
			step(true, Stay);
			levels.push_back(button->level);
		}
		// Repeated adding of 0.04 gathers rounding error, hence the tolerance. The level then
		// stops at exactly 0.2, which is compared directly.
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(levels[i], 0.04 * (i + 1), 1e-12);
		EXPECT_LT(levels[3], 0.2);
		EXPECT_EQ(levels[4], 0.2) << "hovering: five frames to 0.2";
		EXPECT_EQ(levels[5], 0.2);
		levels.clear();
		// A held press adds 0.25 a frame: 0.2 goes to 0.45, 0.7, 0.95 and then stops at 1.0.
		step(true, Press);
		levels.push_back(button->level);
		for (int i = 0; i < 4; ++i)
		{
			step(true, Stay);
			levels.push_back(button->level);
		}
		EXPECT_EQ(levels.back(), 1.0);
		EXPECT_EQ(levels[3], 1.0) << "a held press reaches 1.0 in four frames";
		EXPECT_LT(levels[2], 1.0);
		step(false, Stay);
		EXPECT_DOUBLE_EQ(button->level, 0.9) << "armed away from the button";
		step(true, Stay);
		EXPECT_EQ(button->level, 1.0);
		step(true, Release);
		EXPECT_EQ(button->level, 0.2) << "hovering again: down to 0.2 at once";
		step(false, Stay);
		// Leaving fades the level step by step, here by 0.08 in one frame, where the release
		// dropped it at once.
		EXPECT_DOUBLE_EQ(button->level, 0.12);
	}

	TEST_F(GUIButtonTest, FoundByNameOrAStandIn)
	{
		GUIButtonRef ref = gui.button(u"ok");
		EXPECT_EQ(ref.button, button);
		// The reference's fields write through to the button itself.
		ref.label = u"Yes";
		ref.enabled = false;
		EXPECT_EQ(button->label, u"Yes");
		EXPECT_FALSE(button->enabled);

		GUIButtonRef missing = gui.button(u"nope");
		ASSERT_NE(missing.button, nullptr);
		EXPECT_NE(missing.button, button);
		EXPECT_TRUE(missing.enabled);
		step(true, Press);
		step(true, Release);
		EXPECT_FALSE(missing.pushed());
		EXPECT_FALSE(GUI().button(u"ok").pushed());

		// An invisible GUI's button still pushes.
		button->enabled = true;
		// Update still runs for an invisible GUI, so the click below is handled.
		gui.style().visible = false;
		step(true, Press);
		step(true, Release);
		EXPECT_TRUE(gui.button(u"ok").pushed());
	}

	TEST_F(GUIButtonTest, FaceShadowAndDisabledColours)
	{
		frame();
		guis().draw();
		auto runs = colourRuns();
		ASSERT_GE(runs.size(), 4u);
		EXPECT_EQ(runs[0], Color(0, 0, 0, 128)) << "the shadow of a button not pressed";
		EXPECT_EQ(runs[1], Color(255, 255, 255, 255)) << "face at level 0";
		EXPECT_EQ(runs[2], ColorF(0.66, 0.66, 0.66, 1).toColor()) << "edge at level 0";
		EXPECT_EQ(runs.back(), Color(0, 0, 0, 255)) << "label";
		sprite().flush();

		step(true, Press);
		guis().draw();
		runs = colourRuns();
		// One frame of pressing from level 0 gives 0.25, and the face colour is worked out from
		// that level. The face is the first run because the shadow is gone.
		EXPECT_EQ(runs[0], ColorF(1 - 0.6 * 0.25, 1 - 0.3 * 0.25, 1 - 0.05 * 0.25, 1).toColor()) << "pressed: no shadow, darker face";
		sprite().flush();
		step(true, Release);

		button->enabled = false;
		// Drawn without an update in between: the disabled look follows the flag at once, and the
		// level left over from hovering does not tint the white face.
		guis().draw();
		EXPECT_EQ(colourRuns(), (std::vector<Color>{ Color(255, 255, 255, 255), Color(192, 192, 192, 255), Color(216, 216, 216, 255) }));
	}

	TEST_F(GUITest, TextAlignsInAFixedWidthAndShowsItsBoxes)
	{
		GUIStyle style = bare();
		style.paddingLeft = style.paddingTop = 0;
		const GUI gui{ style };
		WidgetStyle centred = styleOf(10);
		centred.align = 2;
		centred.width = 200;
		centred.background.color = Color(7, 7, 7, 255);
		gui.add(u"", GUIText::Create(u"AB", centred));
		WidgetStyle free = styleOf(10);
		free.align = 2;
		gui.addln(u"", GUIText::Create(u"AB", free));
		guis().update();
		guis().draw();
		// Vertices 0 to 3 are the first text's fill, 4 to 11 its two glyphs, and 12 starts the
		// second text.
		const SpriteVertex* v = sprite().vertices();
		ASSERT_GE(sprite().vertexWritePos(), 12u);
		EXPECT_EQ(v[0].pos, (Float2{ 5, 5 })) << "the content box filled";
		EXPECT_EQ(v[3].pos, (Float2{ 205, 25 }));
		// The 12 wide text leaves 188 free, and half of that puts it at 5 + 94 = 99.
		EXPECT_EQ(v[4].pos.x, 5 + (200 - 12) / 2) << "centred in 200";
		EXPECT_EQ(v[12].pos.x, 210 + 5) << "no fixed width: nothing to align in";
		sprite().flush();

		gui.style().showBoxModel = true;
		guis().draw();
		const auto runs = colourRuns();
		const std::vector<Color> outlines = { Color(255, 0, 0, 255), Color(0, 127, 0, 255), Color(0, 0, 127, 255) };
		// Runs 0 and 1 are the fill and the black glyphs; the outlines of the boxes are drawn over
		// them.
		EXPECT_EQ(std::vector<Color>(runs.begin() + 2, runs.begin() + 5), outlines);
	}
}
