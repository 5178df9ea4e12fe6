/*
 * Draws small frames on a GL device, reads the 2D target back and compares pixels with values
 * worked out in the tests. Scene and 2D calls only queue work; frame() renders the queue and
 * returns the bytes, so a test sets lights, fog and draws first and calls frame() after them.
 * Since a rendered frame uses up its draws, two pictures of one object need the object drawn
 * twice. Expected colours are computed in linear light and turned into display bytes by Display(),
 * and project() finds the pixel to look at for a world point.
 */
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include "Graphics/GLTestSupport.hpp"
#include <Engine/Graphics/ITovelFullScreenTriangle.hpp>
#include <Engine/Render3D/ITovelPrimitive.hpp>
#include <Engine/Render3D/ITovelScene.hpp>

namespace tvl
{
	namespace
	{
		constexpr int32 Width = 128, Height = 96;

		struct Pixels
		{
			std::vector<uint8> bytes;
			Color at(int32 x, int32 y) const
			{
				// Rows are packed with four bytes a pixel, so (2, 2) starts at byte (2 * 128 + 2)
				// * 4 = 1032. The bounds check covers the whole array alone: an x of Width or more
				// lands in the next row instead of throwing.
				const uint8* p = &bytes.at((std::size_t(y) * Width + x) * 4);
				return Color(p[0], p[1], p[2], p[3]);
			}
		};

		int32 Difference(Color a, Color b)
		{
			// The largest channel difference counts, not the sum, and alpha is left out.
			return std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
		}

		// The display value of a linear intensity, as the anti-aliasing pass writes it.
		int32 Display(double linear) { return int32(std::lround(std::pow(linear, 1 / 2.2) * 255)); }

		Mat4x4 RotationZ(double radians)
		{
			// Only the upper left 2x2 block is written, so the rest relies on a new matrix being
			// the identity. Vectors are rows here: a positive angle turns +x towards +y.
			Mat4x4 m;
			const float c = float(std::cos(radians)), s = float(std::sin(radians));
			m.m[0][0] = c, m.m[0][1] = s, m.m[1][0] = -s, m.m[1][1] = c;
			return m;
		}
	}

	// Builds a fresh engine for each test, so lights, fog and camera set by one test do not reach
	// the next.
	class Render3DGLTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			if (!window.window)
				GTEST_SKIP() << "no GL window: " << SDL_GetError();
			g = std::make_unique<test::GraphicsEngine>(test::GLFactory(window.window), Size{ Width, Height }, window.window);
			ASSERT_TRUE(g->ok);
			g->graphics->setClearColor(ColorF(0, 0, 0, 1));
			// Edge filtering would change pixels near edges; the comparisons below need them as
			// drawn.
			scene().setAntiAliasing(FXAAQuality::None);
		}
		void TearDown() override { g.reset(); }

		ITovelScene& scene() { return *TovelEngine::GetScene(); }
		const Mesh& primitive(PrimitiveKind kind) { return TovelEngine::GetPrimitive()->get(kind); }

		// One frame; what the 3D passes and the 2D batch left in the 2D target.
		Pixels frame()
		{
			// The targets are cleared first, so nothing of the previous frame shows through where
			// the new one draws nothing.
			g->graphics->clearTargets();
			g->graphics->render();
			return Pixels{ test::ReadBack(*g->core().device.device(), g->core().renderTargets.target2D.texture) };
		}

		// Where a world point lands on the target.
		Point project(const Vec3& p)
		{
			// After the division by w, x and y run from -1 to 1. An x of 0 gives column 64; a y of
			// 0.5 gives row (1 - 0.5) / 2 * 96 = 24, flipped because rows count downwards. The
			// point must lie in front of the camera and inside the view, or the result is no pixel
			// of the target.
			const Float4 c = scene().getCamera().viewProjection().transform(Float4{ float(p.x), float(p.y), float(p.z), 1 });
			return Point{ int32((c.x / c.w + 1) / 2 * Width), int32((1 - c.y / c.w) / 2 * Height) };
		}

		// Declared before the engine that draws into it, so it is also destroyed after it.
		test::GLWindow window{ false, Width, Height };
		std::unique_ptr<test::GraphicsEngine> g;
		const ColorF orange{ 0.9, 0.5, 0.2, 1 };
	};

	TEST_F(Render3DGLTest, DeferredAndForwardLightABoxAlike)
	{
		const Mat4x4 world = Mat4x4::Scaling(6, 6, 6);
		scene().drawDeferred(primitive(PrimitiveKind::Box), none, world, orange);
		const Pixels deferred = frame();
		scene().drawForward(primitive(PrimitiveKind::Box), none, world, orange);
		const Pixels forward = frame();

		int32 worst = 0, lit = 0;
		for (int32 y = 0; y < Height; ++y)
		{
			for (int32 x = 0; x < Width; ++x)
			{
				worst = std::max(worst, Difference(deferred.at(x, y), forward.at(x, y)));
				// Without this count two black frames would pass the comparison. More than 128 *
				// 96 / 8 = 1536 pixels must be lit.
				lit += deferred.at(x, y).r > 40 ? 1 : 0;
			}
		}
		EXPECT_LE(worst, 3);
		EXPECT_GT(lit, Width * Height / 8) << "the box covers the middle of the frame";

		// The default light points up and towards the camera: the front face gets ambient plus N.L of it.
		const Point front = project(Vec3{ 0, 0, -3 });
		// The length of the light direction (0.1, 0.5, -0.9), about 1.034. The front face looks
		// along -z, so N.L is 0.9 / 1.034 = 0.870, and with the ambient 0.006 the light is 0.876.
		// Red 0.9 then shows as about 216 and blue 0.2 as about 48.
		const double n = std::sqrt(0.01 + 0.25 + 0.81);
		const double light = std::pow(0.1, 2.2) + 0.9 / n;
		EXPECT_NEAR(deferred.at(front.x, front.y).r, Display(std::pow(0.9, 2.2) * light), 3);
		EXPECT_NEAR(deferred.at(front.x, front.y).b, Display(std::pow(0.2, 2.2) * light), 3);
		EXPECT_EQ(deferred.at(2, 2), Color(0, 0, 0, 255)) << "the clear colour stays where nothing was drawn";
	}

	// Equal draws merge into one instanced draw: each instance keeps its own place, size and colour.
	TEST_F(Render3DGLTest, InstancedBoxesKeepTheirOwnWorldAndColour)
	{
		const std::array<ColorF, 3> colours{ ColorF(1, 0, 0, 1), ColorF(0, 1, 0, 1), ColorF(0, 0, 1, 1) };
		const std::array<Vec3, 3> places{ Vec3{ -3, 0.5, 0 }, Vec3{ 0, 1.5, 0 }, Vec3{ 3, 0.5, 0 } };
		for (const bool deferred : { false, true })
		{
			scene().setLightForward(Light());  // unlit: the colours as given
			for (std::size_t i = 0; i < 3; ++i)
			{
				const float size = 1.0f + 0.5f * float(i);
				// Scaling comes first in the product, so it does not stretch the translation and
				// each box stays centred on its place. The sizes are 1, 1.5 and 2.
				const Mat4x4 world = Mat4x4::Scaling(size, size, size) * Mat4x4::Translation(places[i].x, places[i].y, places[i].z);
				if (deferred)
					scene().drawDeferred(primitive(PrimitiveKind::Box), none, world, colours[i]);
				else
					scene().drawForward(primitive(PrimitiveKind::Box), none, world, colours[i]);
			}
			const Pixels pixels = frame();
			for (std::size_t i = 0; i < 3; ++i)
			{
				const Point centre = project(places[i]);
				const Color c = pixels.at(centre.x, centre.y);
				const std::array<int32, 3> rgb{ c.r, c.g, c.b };
				for (std::size_t k = 0; k < 3; ++k)
				{
					// The forward boxes are unlit and must show nearly full intensity. The
					// deferred ones still get the scene's deferred light, which setLightForward
					// does not touch, hence the lower bound of 60.
					if (k == i)
						EXPECT_GT(rgb[k], deferred ? 60 : 250) << (deferred ? "deferred" : "forward") << " box " << i;
					else
						EXPECT_LT(rgb[k], 5) << (deferred ? "deferred" : "forward") << " box " << i << " channel " << k;
				}
			}
			const Point between = project(Vec3{ -1.5, 3.5, 0 });
			EXPECT_EQ(pixels.at(between.x, between.y), Color(0, 0, 0, 255)) << "nothing between and above the boxes";
		}
	}

	TEST_F(Render3DGLTest, ForwardBlendingIsDepthTestedAgainstDeferredGeometry)
	{
		const Mat4x4 box = Mat4x4::Scaling(4, 4, 4);
		scene().drawDeferred(primitive(PrimitiveKind::Box), none, box, orange);
		// The reference picture, without any sheet. The box has to be drawn again for the blended
		// frame.
		const Pixels alone = frame();

		// A wide blue sheet behind the box and a small one in front of it, both half transparent and unlit.
		scene().drawDeferred(primitive(PrimitiveKind::Box), none, box, orange);
		scene().setLightForward(Light());
		const Mat4x4 behind = Mat4x4::Scaling(40, 40, 1) * Mat4x4::Translation(0, 1, 6);
		const Mat4x4 inFront = Mat4x4::Translation(1, 1, -4);
		scene().drawForward(primitive(PrimitiveKind::Billboard), none, behind, ColorF(0, 0, 1, 0.5));
		scene().drawForward(primitive(PrimitiveKind::Billboard), none, inFront, ColorF(0, 0, 1, 0.5));
		const Pixels blended = frame();

		// A point on the box's front face at z = -2, left of the small sheet, where only the sheet
		// behind could change the colour.
		const Point boxOnly = project(Vec3{ -1.2, 0.5, -2 });
		EXPECT_LE(Difference(blended.at(boxOnly.x, boxOnly.y), alone.at(boxOnly.x, boxOnly.y)), 1) << "the sheet behind is hidden";
		const Point covered = project(Vec3{ 1, 1, -4 });
		const Color over = blended.at(covered.x, covered.y), under = alone.at(covered.x, covered.y);
		EXPECT_GT(over.b, under.b + 40) << "the sheet in front blends over the box";
		EXPECT_LT(over.r, under.r - 20);
		// The corner shows the large sheet over black. Blending happens in linear light, so half
		// blue is 0.5 there and shows as 186, not 128.
		EXPECT_NEAR(blended.at(2, 2).b, Display(0.5), 3) << "half blue over the black clear";
	}

	// The 3D, deferred and post targets are made by the first pass that needs them, in the middle of a frame; that
	// frame comes out to the byte as it did with every target made at start (and cleared with the frame's clear).
	TEST_F(Render3DGLTest, TargetsMadeAtFirstUseRenderAsTargetsMadeAtStart)
	{
		using Binding = D3D11RenderTargets::Binding;
		// Renders the same two frames on a new engine, with the targets made up front or left to
		// the passes. The checks inside are EXPECT because ASSERT returns without a value, which a
		// lambda returning Pixels cannot do.
		const auto run = [&](bool madeAtStart) {
			// Assigning alone would construct the new engine while the old one still holds the
			// window.
			g.reset();
			g = std::make_unique<test::GraphicsEngine>(test::GLFactory(window.window), Size{ Width, Height }, window.window);
			EXPECT_TRUE(g->ok);
			D3D11RenderTargets& targets = g->core().renderTargets;
			if (madeAtStart)
			{
				for (const Binding b : { Binding::GBuffer, Binding::PostCopy })
					EXPECT_TRUE(targets.prepare(b));
			}
			g->graphics->setClearColor(ColorF(0.2, 0.4, 0.6, 1));
			scene().setAntiAliasing(FXAAQuality::None);
			Rect{ 4, 4, 20, 10 }.draw(Color(255, 0, 0));
			frame();
			// Each comparison demands a null texture in the lazy run and a made one in the other,
			// so a 2D frame must not create any 3D target.
			EXPECT_EQ(targets.target3D.texture == nullptr, !madeAtStart) << "after a 2D frame";
			EXPECT_EQ(targets.gNormal.texture == nullptr, !madeAtStart) << "after a 2D frame";
			EXPECT_EQ(targets.depthStencil3D.texture == nullptr, !madeAtStart) << "after a 2D frame";

			EXPECT_TRUE(g->graphics->setLightBufferScale(50));
			scene().drawDeferred(primitive(PrimitiveKind::Box), none, Mat4x4::Scaling(3, 3, 3), orange);
			scene().setLightForward(Light());
			scene().drawForward(primitive(PrimitiveKind::Billboard), none, Mat4x4::Translation(2, 1, -4), ColorF(0, 0, 1, 0.5));
			Rect{ 4, 4, 20, 10 }.draw(Color(0, 255, 0));
			const Pixels shown = frame();
			EXPECT_NE(targets.target3D.texture, nullptr);
			// The scale is a percentage of the area, so each side shrinks by its square root: 128
			// * 0.7071 = 90.5, cut to 90.
			EXPECT_EQ(targets.light.width, int32(Width * std::sqrt(0.5)));
			return shown;
		};
		const Pixels before = run(true);
		const Pixels lazy = run(false);
		ASSERT_EQ(lazy.bytes.size(), before.bytes.size());
		EXPECT_TRUE(lazy.bytes == before.bytes);
		EXPECT_EQ(lazy.at(8, 8), Color(0, 255, 0, 255)) << "the 2D rectangle over the scene";
		EXPECT_NE(lazy.at(Width - 2, Height - 2), lazy.at(Width / 2, Height / 2)) << "the box against the clear";
		EXPECT_GT(lazy.at(Width - 2, Height - 2).b, 100) << "the clear colour where nothing was drawn";
	}

	// Quality 0 turns every level of the sRGB 3D target into the display byte of its linear value (the
	// rasteriser's own sRGB decoding and rounding may move a byte by one).
	TEST_F(Render3DGLTest, PlainCopyWritesTheDisplayValueOfEveryLevel)
	{
		auto& targets = g->core().renderTargets;
		ASSERT_TRUE(targets.prepare(D3D11RenderTargets::Binding::AntiAliasing));
		gpu::Device& device = *g->core().device.device();
		std::array<int32, 256> shown;
		// -1 marks a level not met yet; the last loop fails on any that remain.
		shown.fill(-1);
		for (int32 i = 0; i <= 2048; ++i)
		{
			targets.target3D.clearColor = ColorF(i / 2048.0, i / 2048.0, i / 2048.0, 1);
			targets.target3D.clear(g->context());
			// The stored byte is read back rather than computed, so the test does not depend on
			// how the clear encodes its colour. Many of the 2049 steps give a byte already seen,
			// and those skip the draw.
			const uint8 level = test::ReadBack(device, targets.target3D.texture)[0];
			if (shown[level] >= 0)
				continue;
			targets.bind(D3D11RenderTargets::Binding::AntiAliasing);
			ASSERT_TRUE(scene().prepareAntiAliasing());
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::AntiAliasing);
			shown[level] = test::ReadBack(device, targets.target2D.texture)[0];
		}
		for (int32 level = 0; level < 256; ++level)
		{
			ASSERT_GE(shown[level], 0) << "level " << level << " never came up";
			const double s = level / 255.0;
			// The standard sRGB decoding, while Display() encodes with a plain 1 / 2.2 power, so
			// bytes do not come out unchanged. Level 10 is 0.0392, below the limit: 0.0392 / 12.92
			// = 0.00304, which shows as 18.
			const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
			EXPECT_NEAR(shown[level], Display(linear), 1) << "level " << level;
		}
	}

	TEST_F(Render3DGLTest, FXAASoftensAHardDiagonalEdge)
	{
		// Counts the pixels that are neither nearly black nor nearly white. A white sheet on black
		// has such greys only where an edge was smoothed, and the turn of 0.4 radians gives it
		// slanted edges.
		auto softPixels = [&](FXAAQuality quality) {
			scene().setAntiAliasing(quality);
			scene().setLightForward(Light());
			scene().drawForward(primitive(PrimitiveKind::Billboard), none, Mat4x4::Scaling(8, 8, 1) * RotationZ(0.4) * Mat4x4::Translation(0, 1, 0),
				ColorF(1, 1, 1, 1));
			const Pixels p = frame();
			int32 soft = 0;
			for (int32 y = 0; y < Height; ++y)
			{
				for (int32 x = 0; x < Width; ++x)
				{
					const uint8 v = p.at(x, y).g;
					soft += (v > 10 && v < 245) ? 1 : 0;
				}
			}
			return soft;
		};
		EXPECT_EQ(softPixels(FXAAQuality::None), 0) << "quality 0 copies the hard edge";
		EXPECT_GT(softPixels(FXAAQuality::Q39), 40);
		EXPECT_GT(softPixels(FXAAQuality::Q20), 40);
	}

	TEST_F(Render3DGLTest, EachFogKindChangesAFarPixelByItsFormula)
	{
		// From the origin towards +z onto a white sheet 10 away, black fog: the centre pixel keeps 1 - f.
		Camera camera;
		camera.position = Vec3{ 0, 0, 0 };
		camera.lookAt = Vec3{ 0, 0, 1 };
		scene().setCamera(camera, Size{ Width, Height });
		const double ln2 = std::log(2.0);
		struct Case
		{
			FogType type;
			std::array<double, 4> parameters;
			double kept;
		};
		// At distance 10 linear fog keeps (15 - 10) / (15 - 5) = 0.5, exponential exp(-ln2) = 0.5,
		// and squared exponential exp(-(sqrt(ln2))^2) = 0.5. Height fog keeps 1 - 0.5 * 0.5 =
		// 0.75, with the pixel's height 0 halfway between -1 and 1. On screen 0.5 is 186 and 0.75
		// is 224.
		const Case cases[] = {
			{ FogType::NoFog, {}, 1.0 },
			{ FogType::LinearFog, { 5, 15, 0, 0 }, 0.5 },
			{ FogType::ExponentialFog, { ln2 / 10, 0, 0, 0 }, 0.5 },
			{ FogType::SquaredExponentialFog, { std::sqrt(ln2) / 10, 0, 0, 0 }, 0.5 },
			{ FogType::HeightFog, { ln2 / 10, -1, 1, 0 }, 0.75 },
		};
		const Mat4x4 sheet = Mat4x4::Scaling(100, 100, 1) * Mat4x4::Translation(0, 0, 10);
		for (const Case& c : cases)
		{
			const Fog fog{ ColorF(0, 0, 0, 1), c.parameters, c.type };
			// Forward, unlit.
			scene().setLightForward(Light());
			scene().setFogForward(fog);
			scene().drawForward(primitive(PrimitiveKind::Billboard), none, sheet, ColorF(1, 1, 1, 1));
			const Pixels forward = frame();
			EXPECT_NEAR(forward.at(Width / 2, Height / 2).g, Display(c.kept), 3) << "forward, fog type " << uint32(c.type);

			// Deferred, lit by an ambient light of 1 alone.
			scene().setLightDeferred(0, Light());
			scene().setAmbientLightDeferred(ColorF(1, 1, 1, 1));
			scene().setFogDeferred(fog);
			scene().drawDeferred(primitive(PrimitiveKind::Billboard), none, sheet, ColorF(1, 1, 1, 1));
			const Pixels deferred = frame();
			EXPECT_NEAR(deferred.at(Width / 2, Height / 2).g, Display(c.kept), 3) << "deferred, fog type " << uint32(c.type);
		}
	}
}
