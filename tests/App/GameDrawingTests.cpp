/*
 * Reads the game's drawing as vertices instead of pixels: a test calls a drawing function, takes
 * the vertices from the sprite batch and compares them with computed shapes. Taking also empties
 * the batch, so a check sees just the geometry since the previous take. Shapes are told apart by
 * colour, which works because those within a case differ in it. The last test leaves drawing and
 * asks the sound component how the music was started.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <App/BoardView.hpp>
#include <Engine/Audio/CXAudio28.hpp>
#include <Engine/Audio/ITovelMP3.hpp>
#include <Engine/Core/FontAsset.hpp>
#include <Engine/Foundation/Palette.hpp>
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Graphics/ITovelFont.hpp>
#include "Graphics/GraphicsTestSupport.hpp"

namespace tvl::flipdisc
{
	namespace
	{
		FloatRect Bounds(const std::vector<SpriteVertex>& v)
		{
			// The inverted infinite box lets the first vertex set all four sides; an empty list
			// would return it unchanged, so ExpectCircle rejects that first.
			FloatRect b{ INFINITY, INFINITY, -INFINITY, -INFINITY };
			for (const SpriteVertex& p : v)
				b = FloatRect{ std::min(b.left, p.pos.x), std::min(b.top, p.pos.y), std::max(b.right, p.pos.x), std::max(b.bottom, p.pos.y) };
			return b;
		}

		std::vector<SpriteVertex> OfColour(const std::vector<SpriteVertex>& v, const Color& c)
		{
			std::vector<SpriteVertex> out;
			for (const SpriteVertex& p : v)
				if (p.color == c)
					out.push_back(p);
			return out;
		}

		void ExpectCircle(const std::vector<SpriteVertex>& v, const Vec2& centre, double radius, const char* what)
		{
			// A failed ASSERT leaves just this helper, and the calling test goes on.
			ASSERT_FALSE(v.empty()) << what;
			const FloatRect b = Bounds(v);
			EXPECT_NEAR(b.left, centre.x - radius, 1e-3) << what;
			EXPECT_NEAR(b.right, centre.x + radius, 1e-3) << what;
			EXPECT_NEAR(b.top, centre.y - radius, 1e-3) << what;
			EXPECT_NEAR(b.bottom, centre.y + radius, 1e-3) << what;
		}
	}

	// What the game's drawing hands the 2D renderer, on the recording device, with the game's own fonts
	// and the sound component on its offline mixer.
	class GameDrawingTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
			auto* sound = static_cast<CXAudio28*>(TovelEngine::GetSound());
			// The mixer is chosen before init(), and RegisterFonts() follows the font component's
			// init(). The final flush empties the batch, so the setup leaves nothing for the first
			// take().
			sound->useOfflineMixer(44100);
			ASSERT_TRUE(sound->init());
			ASSERT_TRUE(RegisterFonts());
			sprite().flush();
		}

		CSpriteD3D11T& sprite() { return *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite()); }

		// The geometry drawn since the last call.
		std::vector<SpriteVertex> take()
		{
			std::vector<SpriteVertex> v(sprite().vertices(), sprite().vertices() + sprite().vertexWritePos());
			sprite().flush();
			return v;
		}

		test::GraphicsEngine g{ test::RecordingFactory(), Size{ 1024, 640 } };
	};

	TEST_F(GameDrawingTest, EffectRingsGrowFadeAndCarryTheirGainUpwards)
	{
		const struct
		{
			FlipEffect effect;
			// The alpha falls evenly over 60 frames and is rounded: 255 * 59 / 60 = 250.75 gives
			// 251, and half way 127.5 gives 128. The outward value is how far the ring's outer
			// edge lies beyond its nominal radius.
			uint8 alpha;
			double outward;
		} cases[] = {
			{ FlipEffect{ 407, 285, 1, 0, true }, 251, 10 },  // the placed disc: a wide ring, no text
			{ FlipEffect{ 337, 215, 30, 7, false }, 128, 1 },
			{ FlipEffect{ 617, 495, 60, 12, false }, 0, 1 },  // the last frame: transparent
		};
		for (const auto& c : cases)
		{
			const FlipEffect& e = c.effect;
			SCOPED_TRACE(::testing::Message() << "age " << e.age);
			const std::string plus = "+" + std::to_string(e.value);
			const Vec2 textAt{ e.x + 20.0, e.y - 15.0 - e.age };
			std::vector<SpriteVertex> expectedText;
			if (e.value != 0)
			{
				// Drawn and taken before DrawEffects, so the reference text does not mix with the
				// vertices under test. The text rises 1 px per frame: at age 30 it is placed at
				// (357, 170).
				FontAsset(u"Font.Plus").draw(Unicode::FromUTF8(plus), textAt, Palette::Orange);
				expectedText = take();
				ASSERT_FALSE(expectedText.empty());
			}

			DrawEffects({ e });
			const std::vector<SpriteVertex> drawn = take();
			const std::vector<SpriteVertex> ring = OfColour(drawn, Color(255, 255, 51, c.alpha));
			ASSERT_FALSE(ring.empty());
			// 1 px inside the circle of radius 20 + 1.5 age, and out by the ring's width.
			const double r = 20 + 1.5 * e.age;
			// At age 30 r is 65, so the edges lie at 64 and 66; for the placed disc at age 1 they
			// lie at 20.5 and 31.5. The gap is far wider than the tolerance, so no vertex counts
			// twice.
			int inner = 0, outer = 0;
			for (const SpriteVertex& v : ring)
			{
				const double d = std::hypot(v.pos.x - e.x, v.pos.y - e.y);
				inner += std::abs(d - (r - 1)) < 1e-3;
				outer += std::abs(d - (r + c.outward)) < 1e-3;
			}
			EXPECT_GT(inner, 0);
			EXPECT_EQ(inner, outer);
			EXPECT_EQ(std::size_t(inner + outer), ring.size()) << "every ring vertex lies on one of its edges";

			// The text is the one of "+value" at its top-left place, in orange, and nothing else is drawn.
			const std::vector<SpriteVertex> text = OfColour(drawn, Palette::Orange);
			ASSERT_EQ(text.size(), expectedText.size());
			for (std::size_t i = 0; i < text.size(); ++i)
			{
				EXPECT_EQ(text[i].pos, expectedText[i].pos) << i;
				EXPECT_EQ(text[i].tex, expectedText[i].tex) << i;
			}
			EXPECT_EQ(ring.size() + text.size(), drawn.size());
		}
	}

	TEST_F(GameDrawingTest, ThinkingAndCursorDiscsSitOnTheirShadows)
	{
		GameScreen screen;
		// Discards whatever has been queued so far, so the first case starts from an empty batch.
		take();
		const struct
		{
			const char* what;
			std::function<void()> draw;
			Vec2 at;
			Color shadow, disc;
		} cases[] = {
			{ "thinking", [&] { screen.drawThinkingDisc(Vec2{ 321.5, 250.25 }); }, Vec2{ 321.5, 250.25 }, Palette::Gray, Palette::Black },
			{ "cursor", [&] { screen.drawCursorDisc(Point{ 600, 70 }); }, Vec2{ 600, 70 }, Palette::Black, Palette::White },
		};
		for (const auto& c : cases)
		{
			c.draw();
			const std::vector<SpriteVertex> drawn = take();
			const std::vector<SpriteVertex> shadow = OfColour(drawn, c.shadow), disc = OfColour(drawn, c.disc);
			ExpectCircle(shadow, c.at + Vec2{ 2, 3 }, 30, c.what);
			ExpectCircle(disc, c.at, 30, c.what);
			EXPECT_EQ(shadow.size() + disc.size(), drawn.size()) << c.what;
			ASSERT_FALSE(drawn.empty());
			EXPECT_EQ(drawn.front().color, c.shadow) << c.what << ": the shadow goes first, under the disc";
		}
	}

	TEST_F(GameDrawingTest, MusicLoopsTheWholeSoundAtItsVolume)
	{
		// The fixture starts fonts and sound but not the MP3 component, which just this test
		// needs.
		ASSERT_TRUE(TovelEngine::GetMP3()->init());
		const Sound music = StartMusic();
		ASSERT_FALSE(music.isEmpty());
		ITovelSound& sounds = *TovelEngine::GetSound();
		EXPECT_EQ(sounds.getVolume(music.id()), (SoundVolume{ 0.35, 0.35 }));
		EXPECT_TRUE(sounds.isLoop(music.id()));
		EXPECT_TRUE(sounds.isPlaying(music.id()));
		const SoundLoopRange range = sounds.getLoopRange(music.id());
		EXPECT_EQ(range.begin, 0u);
		// The end is exclusive: 32 s of 44100 samples each, 1411200 in all.
		EXPECT_EQ(range.end, 32u * 44100u) << "the whole sound";
	}
}
