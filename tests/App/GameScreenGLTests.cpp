#include <gtest/gtest.h>
#include <filesystem>
#include <App/BoardView.hpp>
#include <Engine/Audio/CXAudio28.hpp>
#include <Engine/Graphics/ITovelFont.hpp>
#include <Engine/Image/Image.hpp>
#include "Graphics/GLTestSupport.hpp"

namespace tvl::flipdisc
{
	namespace
	{
		constexpr int W = 1024, H = 640;

		bool Near(const Color& a, const Color& b, int tolerance = 2)
		{
			return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
		}

		std::string Text(const Color& c)
		{
			return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
		}

		Color Over(const Color& below, const Color& top)
		{
			const auto mix = [&](int b, int t) { return uint8((t * top.a + b * (255 - top.a) + 127) / 255); };
			return Color(mix(below.r, top.r), mix(below.g, top.g), mix(below.b, top.b));
		}
	}

	// The game's frames on the software GL device at the window's size, with its own pictures and fonts.
	class GameScreenGLTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			if (!window.window)
				GTEST_SKIP() << "no GL window: " << SDL_GetError();
			g = std::make_unique<test::GraphicsEngine>(test::GLFactory(window.window), Size{ W, H }, window.window);
			ASSERT_TRUE(g->ok);
			ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
			auto* sound = static_cast<CXAudio28*>(TovelEngine::GetSound());
			sound->useOfflineMixer(44100);
			ASSERT_TRUE(sound->init());
			ASSERT_TRUE(RegisterFonts());
			screen = std::make_unique<GameScreen>();
		}

		void TearDown() override
		{
			screen.reset();
			g.reset();
		}

		void frame(const FrameInput& input, bool readBack = true)
		{
			g->graphics->clearTargets();
			game.frame(input, *screen);
			g->graphics->render();
			if (readBack)
				pixels = test::ReadBack(*g->core().device.device(), g->core().renderTargets.backBuffer.texture);
		}

		Color at(int x, int y) const
		{
			const std::size_t i = (std::size_t(y) * W + x) * 4;
			return Color(pixels[i], pixels[i + 1], pixels[i + 2]);
		}

		// Pixels in the box darker than the threshold: glyphs drawn there.
		int darkIn(int x0, int y0, int x1, int y1, int threshold = 90) const
		{
			int n = 0;
			for (int y = y0; y < y1; ++y)
				for (int x = x0; x < x1; ++x)
				{
					const Color c = at(x, y);
					n += c.r + c.g + c.b < 3 * threshold;
				}
			return n;
		}

		test::GLWindow window{ false, W, H };
		std::unique_ptr<test::GraphicsEngine> g;
		std::unique_ptr<GameScreen> screen;
		Game game{ [] { return 0; } };
		std::vector<uint8> pixels;
	};

	TEST_F(GameScreenGLTest, StartFrame)
	{
		const Image back(u"data/Flipdisc+/back.jpg"), felt(u"data/Flipdisc+/board.png"), card(u"data/Flipdisc+/score.png");
		ASSERT_EQ(back.width(), 1024u);
		ASSERT_EQ(back.height(), 640u);
		ASSERT_EQ(felt.width(), 560u);
		ASSERT_EQ(card.width(), 200u);
		ASSERT_EQ(card.height(), 160u);

		frame(FrameInput{ 0, Point{ 5, 630 }, false });
		EXPECT_TRUE(Near(at(100, 300), back[300][100])) << Text(at(100, 300));
		// Frame bands outside the board: 5 px of 51, 10 px of 26, 5 px of black.
		EXPECT_TRUE(Near(at(229, 300), Color(51, 51, 51))) << Text(at(229, 300));
		EXPECT_TRUE(Near(at(222, 300), Color(26, 26, 26))) << Text(at(222, 300));
		EXPECT_TRUE(Near(at(214, 300), Color(0, 0, 0))) << Text(at(214, 300));
		EXPECT_TRUE(Near(at(210, 300), back[300][210])) << "nothing beyond 20 px";
		// Grid lines and plain felt between them.
		EXPECT_TRUE(Near(at(302, 100), Color(0, 0, 0))) << Text(at(302, 100));
		EXPECT_TRUE(Near(at(400, 110), Color(0, 0, 0))) << Text(at(400, 110));
		EXPECT_TRUE(Near(at(260, 60), felt[20][28])) << Text(at(260, 60));
		// A white and a black start disc, below their digits.
		EXPECT_TRUE(Near(at(477, 305), Color(255, 255, 255))) << Text(at(477, 305));
		EXPECT_TRUE(Near(at(547, 305), Color(0, 0, 0))) << Text(at(547, 305));
		// The human's hint cell (4,2): the felt under white at 77.
		EXPECT_TRUE(Near(at(520, 190), Over(felt[150][288], Color(255, 255, 255, 77)), 3)) << Text(at(520, 190));
		EXPECT_TRUE(Near(at(380, 290), felt[250][148])) << "no hint on (2,4)'s neighbour (2,3)";
		EXPECT_GT(darkIn(532, 195, 562, 235), 20) << "the gain drawn on the hint";
		// Both panels show the total 2 and "0 | 2" on their card.
		for (const Point panel : { Point{ 0, 0 }, Point{ 824, 480 } })
		{
			EXPECT_GT(darkIn(panel.x + 80, panel.y + 25, panel.x + 120, panel.y + 75), 40) << panel.x;
			EXPECT_GT(darkIn(panel.x + 60, panel.y + 108, panel.x + 140, panel.y + 132), 40) << panel.x;
			EXPECT_TRUE(Near(at(panel.x + 20, panel.y + 90), card[90][20], 3)) << Text(at(panel.x + 20, panel.y + 90));
			// 1.5 px inside: the edge pixel is covered, the next one's centre lies on the frame's inner edge.
			EXPECT_TRUE(Near(at(panel.x, panel.y + 80), Color(0, 0, 0), 40)) << Text(at(panel.x, panel.y + 80));
			EXPECT_TRUE(Near(at(panel.x + 199, panel.y + 80), Color(0, 0, 0), 40)) << Text(at(panel.x + 199, panel.y + 80));
		}
		// The cursor disc under the mouse.
		EXPECT_TRUE(Near(at(5, 630), Color(255, 255, 255))) << Text(at(5, 630));
	}

	// The human takes the first hint every turn until the game ends, then restarts with a click.
	TEST_F(GameScreenGLTest, WholeGameThroughToTheResultAndARestart)
	{
		uint32 now = 0;
		int32 moves = 0;
		for (int i = 0; i < 5000 && !game.over(); ++i, now += 100)
		{
			FrameInput input{ now, Point{ 900, 300 }, false };
			if (game.side() == Human && !game.candidates().empty())
			{
				const MoveCandidate& c = game.candidates().front();
				input.mouse = CellCenter({ c.x, c.y });
				input.clicked = true;
				++moves;
			}
			frame(input, false);
		}
		ASSERT_TRUE(game.over());
		EXPECT_GT(moves, 5);
		frame(FrameInput{ now, Point{ 900, 300 }, false });
		const std::filesystem::path artefacts = std::filesystem::path(TOVEL_TEST_BIN_DIR).parent_path() / "tests" / "artefacts";
		std::filesystem::create_directories(artefacts);
		Image shot(W, H);
		std::memcpy(shot.data(), pixels.data(), shot.size_bytes());
		for (Color& c : shot)
			c.a = 255;
		EXPECT_TRUE(shot.save(Unicode::FromUTF8((artefacts / "flipdisc-final-board.png").string())));

		// The overlay's colour, and white text in its middle.
		EXPECT_TRUE(Near(at(330, 240), Color(153, 77, 26), 12)) << Text(at(330, 240));
		int white = 0;
		for (int y = 300; y < 340; ++y)
			for (int x = 420; x < 604; ++x)
				white += Near(at(x, y), Color(255, 255, 255), 30);
		EXPECT_GT(white, 50) << "the result text";

		frame(FrameInput{ now + 1000, Point{ 900, 300 }, true });
		EXPECT_TRUE(game.over());
		frame(FrameInput{ now + 3100, Point{ 900, 300 }, true });
		EXPECT_FALSE(game.over());
		EXPECT_EQ(Total(game.board(), Human), 2);
		frame(FrameInput{ now + 3200, Point{ 900, 300 }, false });
		EXPECT_TRUE(Near(at(477, 305), Color(255, 255, 255))) << Text(at(477, 305));
		EXPECT_FALSE(Near(at(330, 240), Color(153, 77, 26), 12)) << "the overlay is gone";
	}
}
