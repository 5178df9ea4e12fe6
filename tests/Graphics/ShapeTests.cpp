/*
 * Checks the geometry and commands the 2D renderer builds for shapes, without looking at pixels.
 * Free functions that choose segment counts are tested on their own. The other tests draw through
 * the sprite renderer or through value classes such as Rect and Circle, then read the vertices,
 * indices and commands gathered since the last flush. Flushing empties that geometry, so tests
 * flush between drawings to make positions and counts start from zero again. Transform, sampler
 * and shader changes are undone by hand where later drawings need the defaults.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include "GraphicsTestSupport.hpp"
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Graphics/ShapeSegments.hpp>
#include <Engine/Graphics/TexturedQuad.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Video/Video.hpp>

namespace tvl
{
	using test::GraphicsEngine;
	using test::RecordingFactory;
	constexpr double Pi = std::numbers::pi;

	TEST(ShapeSegmentsTest, CountsAtTheEdgesOfEachRule)
	{
		struct Case { float x; uint16 circle, fan; };
		// Pairs such as 1 and 1.0001 or 8 and 8.0001 sit on both sides of a step, and show that
		// the bound itself belongs to the lower count. Huge sizes stop at 255; negative sizes and
		// NaN get the smallest count.
		const Case cases[] = {
			{ 1.0f, 4, 18 }, { 1.0001f, 7, 18 }, { 6.0f, 7, 19 }, { 8.0f, 11, 19 }, { 8.0001f, 19, 19 },
			{ 100.0f, 40, 40 }, { 1e9f, 255, 255 }, { -5.0f, 4, 18 }, { NAN, 4, 18 },
		};
		for (const Case& c : cases)
		{
			EXPECT_EQ(shape::CircleSegments(c.x), c.circle) << c.x;
			EXPECT_EQ(shape::FanSegments(c.x), c.fan) << c.x;
		}
		struct Corner { double x; uint16 n; };
		// Corner counts run from 3, also given for NaN, up to a cap of 64.
		for (const Corner& c : { Corner{ 1, 3 }, Corner{ 1.5, 5 }, Corner{ 6, 5 }, Corner{ 12, 8 }, Corner{ 12.5, 8 }, Corner{ 100, 26 }, Corner{ 1e9, 64 }, Corner{ NAN, 3 } })
			EXPECT_EQ(shape::CornerSegments(c.x), c.n) << c.x;
		// Half a turn at size 100 gets 40 segments, so a quarter gets 20. The -7 below shows that
		// the sign of the angle is dropped as well as its excess.
		EXPECT_EQ(shape::ArcSegments(100, float(Pi / 2)), 20);
		EXPECT_EQ(shape::ArcSegments(100, -7.0f), 40) << "more than half a turn counts as half";
		EXPECT_EQ(shape::ArcSegments(1, 0.1f), 3) << "at least three";
	}

	// Gives a test an engine on the recording device and helpers that copy out what the sprite
	// renderer has gathered.
	class ShapeTest : public ::testing::Test
	{
	protected:
		// A fatal failure here makes gtest skip the test body, so no test touches an engine that
		// did not start.
		void SetUp() override { ASSERT_TRUE(g.ok); }

		// The geometry and command lists are read from the concrete class, so the engine's sprite
		// object has to be a CSpriteD3D11T.
		CSpriteD3D11T& sprite() { return *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite()); }

		// The frame's geometry so far.
		std::vector<SpriteVertex> vertices() { return { sprite().vertices(), sprite().vertices() + sprite().vertexWritePos() }; }
		// Returns a copy cut at the write position, so it stays valid after later drawing or a
		// flush.
		std::vector<uint16> indices() { return { sprite().indices(), sprite().indices() + sprite().indexWritePos() }; }

		static FloatRect Bounds(const std::vector<SpriteVertex>& v)
		{
			// Starts inside out, so the first vertex sets all four edges. With no vertices the
			// infinite, inverted rectangle comes back.
			FloatRect b{ INFINITY, INFINITY, -INFINITY, -INFINITY };
			for (const SpriteVertex& p : v)
				b = FloatRect{ std::min(b.left, p.pos.x), std::min(b.top, p.pos.y), std::max(b.right, p.pos.x), std::max(b.bottom, p.pos.y) };
			return b;
		}

		// The texture of the frame's last Texture command.
		uint32 boundTexture()
		{
			const auto& c = sprite().commands();
			// Searches from the back, because a later Texture command replaces an earlier one; 0
			// means the frame has none.
			auto it = std::find_if(c.rbegin(), c.rend(), [](const SpriteCommand& k) { return k.type == SpriteCommandType::Texture; });
			return it == c.rend() ? 0 : it->payload[0];
		}

		static float Distance(const Float2& a, const Float2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

		GraphicsEngine g{ RecordingFactory() };
	};

	TEST_F(ShapeTest, CircleSizesChooseQuadOrFan)
	{
		struct Case { float scale; uint32 mode; uint32 vertices, indices; };
		// A quad takes 4 vertices and 6 indices. A fan takes its centre plus one vertex a segment,
		// and three indices a segment: 40 segments make 41 and 120, 20 make 21 and 60.
		const Case cases[] = {
			{ 1, 0, 4, 6 },       // small: the circle texture
			{ 10, 0, 41, 120 },   // 100 px on screen: a fan of 40
			{ 1, 1, 21, 60 },     // always triangles: 20 segments
			{ 10, 2, 4, 6 },      // always the texture
		};
		// In the picture's own coordinates.
		sprite().setSharedAtlas(false);
		for (const Case& c : cases)
		{
			// The radius passed in stays 10; the scale alone changes the size on screen, and with
			// it the choice made by mode 0.
			sprite().setTransform(Mat3x2{ c.scale, 0, 0, c.scale, 0, 0 });
			sprite().addCircle(Float2{ 20, 20 }, 10, c.mode, Color());
			EXPECT_EQ(sprite().vertexWritePos(), c.vertices) << c.scale << " " << c.mode;
			EXPECT_EQ(sprite().indexWritePos(), c.indices) << c.scale << " " << c.mode;
			sprite().flush();
		}
		// Back to scale 1, where mode 0 picks the textured quad and vertices 0 and 3 are its
		// opposite corners.
		sprite().setTransform(Mat3x2::Identity());
		sprite().addCircle(Float2{ 20, 20 }, -10, 0, Color());
		const auto v = vertices();
		EXPECT_EQ(v[0].pos, (Float2{ 10, 10 })) << "the radius's sign does not matter";
		EXPECT_EQ(v[3].tex, (Float2{ 1, 1 }));
		EXPECT_EQ(boundTexture(), sprite().getCircleTexture().id());
	}

	TEST_F(ShapeTest, RingsAndPies)
	{
		sprite().addCircleFrame(Float2{ 0, 0 }, 0.5f, 0.5f, Color());
		// Four segments, the smallest count, with two vertices and six indices for each.
		EXPECT_EQ(sprite().vertexWritePos(), 8u);
		EXPECT_EQ(sprite().indexWritePos(), 24u);
		EXPECT_EQ(indices().back(), 1u) << "the last quad closes the ring";
		sprite().flush();

		sprite().addCirclePie(Float2{ 0, 0 }, 100, 0, float(Pi / 2), Color());
		// The centre and 20 rim points. An open fan has one triangle fewer than rim points: 19 x 3
		// = 57 indices.
		EXPECT_EQ(sprite().vertexWritePos(), 21u);
		EXPECT_EQ(sprite().indexWritePos(), 57u);
		const auto v = vertices();
		// A quarter clockwise from 12 o'clock: the points run from 3 o'clock back to the top.
		EXPECT_NEAR(v[1].pos.x, 100, 1e-4);
		EXPECT_NEAR(v[1].pos.y, 0, 1e-4);
		EXPECT_NEAR(v[20].pos.x, 0, 1e-4);
		EXPECT_NEAR(v[20].pos.y, -100, 1e-4);
		sprite().flush();

		// An angle of 0 or NaN adds no geometry at all, unlike the arc at the end of this test.
		sprite().addCirclePie(Float2{ 0, 0 }, 100, 0, 0, Color());
		sprite().addCirclePie(Float2{ 0, 0 }, 100, 0, NAN, Color());
		EXPECT_TRUE(sprite().isEmpty());
		// 7 radians is more than a whole turn of about 6.28. After clamping, the first and last of
		// the 40 rim points meet.
		sprite().addCirclePie(Float2{ 0, 0 }, 100, 0, 7, Color());
		const auto full = vertices();
		ASSERT_EQ(full.size(), 41u) << "clamped to a whole turn";
		EXPECT_NEAR(Distance(full[1].pos, full[40].pos), 0, 1e-3);
		sprite().flush();

		sprite().addCircleArc(Float2{ 0, 0 }, 10, 0, 0, 2, Color());
		// 20 pairs of points, as many as the segments of a full circle of radius 10, joined by 19
		// quads.
		EXPECT_EQ(sprite().vertexWritePos(), 2u * 20) << "an arc of angle 0 is still drawn";
		EXPECT_EQ(sprite().indexWritePos(), 6u * 19);
	}

	TEST_F(ShapeTest, LinesRectanglesAndQuads)
	{
		sprite().addLine(Float2{ 0, 0 }, Float2{ 10, 0 }, 2, Color(1, 0, 0), Color(2, 0, 0));
		// Half the thickness is added on both sides and also past both ends, so x runs from -1 to
		// 11.
		EXPECT_EQ(Bounds(vertices()), (FloatRect{ -1, -1, 11, 1 }));
		EXPECT_EQ(vertices()[1].color, Color(1, 0, 0));
		EXPECT_EQ(vertices()[2].color, Color(2, 0, 0));
		sprite().flush();

		// Two equal points have no direction, and dividing by their distance of 0 would put NaN
		// into the vertices.
		sprite().addLine(Float2{ 3, 3 }, Float2{ 3, 3 }, 2, Color(), Color());
		for (const SpriteVertex& p : vertices())
			EXPECT_FALSE(std::isnan(p.pos.x) || std::isnan(p.pos.y)) << "a line of length 0";
		sprite().flush();

		sprite().addRectFrame(FloatRect{ 10, 10, 20, 20 }, 3, Color());
		// The thickness grows outwards: 10 - 3 = 7 and 20 + 3 = 23, while the inner edge stays on
		// the rectangle given.
		EXPECT_EQ(Bounds(vertices()), (FloatRect{ 7, 7, 23, 23 }));
		EXPECT_EQ(vertices()[1].pos, (Float2{ 10, 10 }));
		EXPECT_EQ(vertices()[7].pos, (Float2{ 20, 20 }));
		sprite().flush();

		// Colours are passed around the outline but vertices are stored row by row, so the last
		// two change places: vertex 2 is bottom-left and takes c3, vertex 3 is bottom-right and
		// takes c2. The differing red values tell them apart.
		const Color c0(1, 0, 0), c1(2, 0, 0), c2(3, 0, 0), c3(4, 0, 0);
		Rect{ 10, 20, 30, 40 }.draw(c0, c1, c2, c3);
		auto v = vertices();
		EXPECT_EQ(v[0].pos, (Float2{ 10, 20 }));
		EXPECT_EQ(v[3].pos, (Float2{ 40, 60 }));
		EXPECT_EQ(v[2].color, c3) << "bottom-left";
		EXPECT_EQ(v[3].color, c2) << "bottom-right";
		sprite().flush();

		// The corners are reordered in the same way: the fourth point, (0, 1), becomes vertex 2.
		sprite().addQuad(FloatQuad{ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, c0, c1, c2, c3);
		v = vertices();
		EXPECT_EQ(v[2].pos, (Float2{ 0, 1 }));
		EXPECT_EQ(v[2].color, c3);
		EXPECT_EQ(v[3].pos, (Float2{ 1, 1 }));
	}

	TEST_F(ShapeTest, LineStrings)
	{
		const Vec2 near[] = { { 0, 0 }, { 0, 0.05 }, { 10, 0 } };
		sprite().addLineString(near, 3, none, 2, Color(), false);
		EXPECT_EQ(sprite().vertexWritePos(), 4u) << "the middle point is 0.05 from its neighbour";
		EXPECT_EQ(sprite().indexWritePos(), 6u);
		sprite().flush();

		// A fold-back corner gets a second point, so its joins stay near it instead of spiking away.
		const Vec2 fold[] = { { 0, 0 }, { 100, 0 }, { 0, 1 } };
		sprite().addLineString(fold, 3, none, 2, Color(), false);
		auto v = vertices();
		// Two vertices for either end and four for the doubled corner, which are vertices 2 to 5.
		EXPECT_EQ(v.size(), 8u);
		// The segments meet at about 0.01 radians. A single miter for half the thickness, 1, would
		// reach about 1 / sin(0.005), or 200 units from the corner; the limit here is 2.84.
		for (std::size_t j = 2; j < 6; ++j)
			EXPECT_LT(Distance(v[j].pos, Float2{ 100, 0 }), 1.42f * 2) << j;
		sprite().flush();

		const Vec2 square[] = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
		// Closed, so four sides of six indices share eight vertices and no corner is stored twice.
		sprite().addLineString(square, 4, Float2{ 5, 5 }, 2, Color(), true);
		v = vertices();
		const auto i = indices();
		ASSERT_EQ(v.size(), 8u);
		ASSERT_EQ(i.size(), 24u);
		EXPECT_EQ(std::vector<uint16>(i.end() - 6, i.end()), (std::vector<uint16>{ 6, 7, 0, 0, 7, 1 })) << "the last side joins the fourth corner to the first";
		// The miter of a right angle reaches sqrt(2) x half the thickness; the offset moves it all.
		EXPECT_NEAR(v[0].pos.x, 5 - 1, 1e-4);
		EXPECT_NEAR(v[0].pos.y, 5 - 1, 1e-4);
		EXPECT_NEAR(v[1].pos.x, 5 + 1, 1e-4);
		EXPECT_NEAR(v[1].pos.y, 5 + 1, 1e-4);
		sprite().flush();

		// Points that coincide after dropping their near neighbours give no NaN.
		const Vec2 coincident[] = { { 0, 0 }, { 0.09, 0 }, { 0.18, 0 }, { 0, 0 }, { 5, 5 } };
		// Closing the string adds a join between the last and first points, so both forms are
		// tried.
		for (bool closed : { false, true })
		{
			sprite().addLineString(coincident, 5, none, 2, Color(), closed);
			for (const SpriteVertex& p : vertices())
				EXPECT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y)) << closed;
			sprite().flush();
		}
		// Fewer than two points, or a null pointer with a non-zero count, draws nothing.
		sprite().addLineString(coincident, 1, none, 2, Color(), false);
		sprite().addLineString(nullptr, 4, none, 2, Color(), false);
		EXPECT_TRUE(sprite().isEmpty());
	}

	TEST_F(ShapeTest, PolygonsAndMeshes)
	{
		Polygon().draw(Color());
		EXPECT_TRUE(sprite().isEmpty());

		// Outer points take indices 0 to 2 and the hole's points 3 to 5, so index 4 is the hole's
		// second point, (2, 1). Drawing from the copy shows that copying keeps the geometry.
		const Polygon withHole({ { 0, 0 }, { 10, 0 }, { 0, 10 } }, { { { 1, 1 }, { 2, 1 }, { 1, 2 } } }, { 0, 1, 3, 3, 4, 5 }, RectF{ 0, 0, 10, 10 });
		const Polygon copy = withHole;
		copy.draw(Color());
		ASSERT_EQ(sprite().vertexWritePos(), 6u);
		EXPECT_EQ(vertices()[4].pos, (Float2{ 2, 1 })) << "hole vertices follow the outer ones";
		sprite().flush();

		SpriteMesh mesh{ { SpriteVertex{ { 1, 1 }, {}, Color(9, 9, 9) }, SpriteVertex{ { 2, 1 }, {}, Color() }, SpriteVertex{ { 1, 2 }, {}, Color() } }, { 0, 1, 2, 2, 1, 0 } };
		// Starting at index 6 of 6 leaves nothing to draw.
		sprite().addMesh(none, mesh, 6, 3, none, none);
		EXPECT_TRUE(sprite().isEmpty()) << "first index equal to the count";
		// The count of 100 is cut to the two indices left after the fourth, 1 and 0. The offset
		// turns x = 1 into 11, and the colour given replaces the vertex's own instead of tinting
		// it.
		sprite().addMesh(none, mesh, 4, 100, Float2{ 10, 0 }, Color(1, 2, 3));
		EXPECT_EQ(sprite().indexWritePos(), 2u);
		EXPECT_EQ(indices(), (std::vector<uint16>{ 1, 0 }));
		EXPECT_EQ(vertices()[0].pos, (Float2{ 11, 1 }));
		EXPECT_EQ(vertices()[0].color, Color(1, 2, 3));
	}

	TEST_F(ShapeTest, RoundedRectanglesAndShadows)
	{
		// In the pictures' own coordinates.
		sprite().setSharedAtlas(false);
		RoundRect{ RectF{ 0, 0, 100, 40 }, 30 }.draw(Color());
		auto v = vertices();
		// The vertices form a 4 x 4 grid stored row by row: 1 and 2 are the inner columns of the
		// top row, 5 is the first inner crossing and 15 the bottom-right corner.
		ASSERT_EQ(v.size(), 16u) << "a nine-slice of the circle texture";
		EXPECT_EQ(v[1].pos.x, 20) << "the radius is capped by half the height";
		EXPECT_EQ(v[2].pos.x, 80);
		EXPECT_EQ(v[15].pos, (Float2{ 100, 40 }));
		EXPECT_EQ(v[5].tex, (Float2{ 0.5f, 0.5f }));
		sprite().flush();

		RoundRect{ RectF{ 0, 0, 100, 40 }, 30 }.drawTopRounded(Color());
		// The bottom row samples the middle of the circle texture instead of its lower edge at 1,
		// so no curve appears there.
		EXPECT_EQ(vertices()[15].tex.y, 0.5f) << "the bottom stays square";
		sprite().flush();

		// The same rectangle at four times the size: its capped radius of 20 becomes 80 pixels on
		// screen, and the renderer switches from the texture to triangles.
		sprite().setTransform(Mat3x2{ 4, 0, 0, 4, 0, 0 });
		RoundRect{ RectF{ 0, 0, 100, 40 }, 30 }.draw(Color());
		EXPECT_GT(sprite().vertexWritePos(), 16u) << "large on screen: a polygon";
		sprite().flush();
		sprite().setTransform(Mat3x2::Identity());

		// Width twice the radius: the top and bottom edges have length 0 and add no point twice.
		const RoundRect tall{ RectF{ 0, 0, 40, 100 }, 20 };
		for (const Polygon& p : { tall.asPolygon(), tall.asTopRoundedPolygon() })
		{
			const auto& points = p.outer();
			ASSERT_GE(points.size(), 3u);
			// The index wraps, so the last point is also compared with the first; a repeated
			// closing point would fail here.
			for (std::size_t i = 0; i < points.size(); ++i)
				EXPECT_NE(points[i], points[(i + 1) % points.size()]) << i;
			// A simple polygon of n points splits into n - 2 triangles.
			EXPECT_EQ(p.indices().size(), 3 * (points.size() - 2));
		}
		// With radius 0 no outline is built, so the polygon comes back empty and not as a plain
		// rectangle.
		const RoundRect square{ RectF{ 0, 0, 40, 100 }, 0 };
		EXPECT_TRUE(square.asPolygon().outer().empty());

		RoundRect{ RectF{ 5, 5, 0, 0 }, 3 }.drawFrame(1, 1, Color());
		EXPECT_TRUE(sprite().isEmpty());
		RoundRect{ RectF{ 0, 0, 100, 40 }, 10 }.drawFrame(1, 1, Color());
		EXPECT_FALSE(sprite().isEmpty());
		sprite().flush();

		RectF{ 0, 0, 100, 50 }.drawShadow(Vec2{ 0, 5 }, 20, 2, Color());
		v = vertices();
		ASSERT_EQ(v.size(), 16u);
		// Half the blur plus the spread, 20 / 2 + 2 = 12, is added on all four sides, and the
		// offset moves y by 5: 0 - 12 + 5 = -7 and 50 + 12 + 5 = 67.
		EXPECT_EQ(Bounds(v), (FloatRect{ -12, -7, 112, 67 }));
		EXPECT_EQ(v[1].pos.x - v[0].pos.x, 20) << "corners of the blur";
		EXPECT_EQ(boundTexture(), sprite().getBoxShadowTexture().id());
		sprite().flush();
		// A negative blur draws nothing.
		RectF{ 0, 0, 100, 50 }.drawShadow(Vec2{}, -1, 2, Color());
		EXPECT_TRUE(sprite().isEmpty());
	}

	TEST_F(ShapeTest, ValueClassesHandTheRendererTheirNumbers)
	{
		Rect{ 10, 20, 30, 40 }.draw(Color());
		// Rect holds a position and a size while FloatRect holds edges: 10 + 30 = 40 and 20 + 40 =
		// 60.
		EXPECT_EQ(Bounds(vertices()), (FloatRect{ 10, 20, 40, 60 }));
		sprite().flush();

		// The first number is the thickness inside the edge, the second the thickness outside it.
		Rect{ 0, 0, 100, 50 }.drawFrame(0, 1, Color());
		EXPECT_EQ(Bounds(vertices()), (FloatRect{ -1, -1, 101, 51 })) << "just outside";
		sprite().flush();
		Rect{ 0, 0, 100, 50 }.drawFrame(1, 0, Color());
		EXPECT_EQ(Bounds(vertices()), (FloatRect{ 0, 0, 100, 50 })) << "just inside";
		EXPECT_EQ(vertices()[1].pos, (Float2{ 1, 1 }));
		sprite().flush();

		const Texture texture(4, 4, nullptr, 0, 0, TextureFormat::R8G8B8A8_Unorm);
		const TexturedQuad quad = Rect{ 0, 0, 5, 5 }(texture);
		// The centre of a 5 x 5 rectangle is 2, not 2.5, because it is halved in whole numbers.
		EXPECT_EQ(quad.center, (Vec2{ 2, 2 }));
		EXPECT_EQ(quad.draw(Color()), quad.quad);
		EXPECT_EQ(vertices()[2].pos, (Float2{ 0, 5 }));
		EXPECT_EQ(vertices()[2].tex, (Float2{ 0, 1 }));
		sprite().flush();

		// Without a size the texture's own 4 x 4 is used, and the region drawn is returned.
		EXPECT_EQ(texture.draw(Vec2{ 3, 4 }, Color()), (RectF{ 3, 4, 4, 4 }));
		EXPECT_EQ(vertices()[3].pos, (Float2{ 7, 8 }));
		sprite().flush();

		Circle{ Vec2{ 50, 50 }, 10 }.drawFrame(2, 3, Color());
		auto v = vertices();
		// Vertices alternate between the inner circle, 10 - 2 = 8, and the outer one, 10 + 3 = 13.
		EXPECT_NEAR(Distance(v[0].pos, Float2{ 50, 50 }), 8, 1e-4);
		EXPECT_NEAR(Distance(v[1].pos, Float2{ 50, 50 }), 13, 1e-4);
		sprite().flush();

		Line{ Vec2{ 0, 0 }, Vec2{ 10, 0 } }.draw(Color());
		// The default thickness is 1, so half a unit is added around the line.
		EXPECT_EQ(Bounds(vertices()), (FloatRect{ -0.5f, -0.5f, 10.5f, 0.5f }));
	}

	TEST_F(ShapeTest, MouseOverIsHalfOpen)
	{
		auto moveTo = [](int x, int y) {
			platform::WindowSnapshot s;
			s.exists = s.shown = s.focused = true;
			s.client = { 100, 50, 640, 480 };
			s.screen = s.usable = { 0, 0, 1280, 720 };
			// The snapshot holds screen coordinates, so the client area's origin is added: (9, 9)
			// in the window becomes (109, 59).
			s.cursorX = 100 + x;
			s.cursorY = 50 + y;
			platform::SetWindowSnapshotForTesting(s);
			TovelEngine::GetWindow()->update();
			TovelEngine::GetInput()->update();
		};
		const Rect r{ 0, 0, 10, 10 };
		struct Case { int x, y; bool over; };
		// A 10 x 10 rectangle contains 0 to 9; 10 and -1 are outside.
		for (const Case& c : { Case{ 0, 0, true }, Case{ 9, 9, true }, Case{ 10, 5, false }, Case{ 5, -1, false } })
		{
			moveTo(c.x, c.y);
			EXPECT_EQ(r.mouseOver(), c.over) << c.x << "," << c.y;
			// The snapshot sets no button, so being over the rectangle must not count as a click.
			EXPECT_FALSE(r.leftClicked());
		}
		// Puts an empty snapshot back, so the cursor set here does not carry over into later
		// tests.
		platform::SetWindowSnapshotForTesting(platform::WindowSnapshot{});
	}

	TEST_F(ShapeTest, PicturesAndShapesMoveToTheSharedAtlasWhereItGivesTheSamePixels)
	{
		const Texture atlas = sprite().atlasTexture();
		ASSERT_FALSE(atlas.isEmpty());
		const auto texturesBound = [&] {
			const auto& c = sprite().commands();
			return std::count_if(c.begin(), c.end(), [](const SpriteCommand& k) { return k.type == SpriteCommandType::Texture && k.payload[0] != 0; });
		};
		// The frame's shader modes after its state prefix.
		std::size_t prefix = 0;
		const auto modes = [&] {
			std::vector<uint32> m;
			for (const SpriteCommand& k : sprite().commands())
				if (k.type == SpriteCommandType::ShaderMode)
					m.push_back(k.payload[0]);
			// Drops the modes that belong to the prefix. The minimum keeps the erase in range if
			// fewer were recorded.
			m.erase(m.begin(), m.begin() + std::ptrdiff_t(std::min(prefix, m.size())));
			return m;
		};
		const uint32 shapeMode = uint32(SpriteShaderMode::Shape), spriteMode = uint32(SpriteShaderMode::Sprite);

		// A panel: shadow, rounded face, frame and a bar: one texture, one program, one draw.
		sprite().flush();
		// Taken straight after a flush, while prefix is still 0, so it counts the modes a frame
		// holds before anything is drawn.
		prefix = modes().size();
		RectF{ 0, 0, 100, 50 }.drawShadow(Vec2{ 0, 5 }, 20, 2, Color());
		// Copied before the other shapes are added, so that the shadow's uv can be checked by
		// itself later.
		const auto shadow = vertices();
		RoundRect{ RectF{ 0, 0, 100, 40 }, 7 }.draw(Color());
		RoundRect{ RectF{ 0, 0, 100, 40 }, 7 }.drawFrame(0.5, 0.5, Color());
		Rect{ 0, 0, 100, 10 }.draw(Color(1, 2, 3));
		Circle{ Vec2{ 50, 20 }, 10 }.draw(Color());
		EXPECT_EQ(boundTexture(), atlas.id());
		EXPECT_EQ(texturesBound(), 1);
		// The bar needs no picture, but with the atlas bound it uses the sprite program too, so
		// the panel does not break into several draws.
		EXPECT_EQ(modes(), (std::vector<uint32>{ spriteMode }));
		EXPECT_EQ(std::count_if(sprite().commands().begin(), sprite().commands().end(), [](const SpriteCommand& k) { return k.type == SpriteCommandType::Draw; }), 1);
		// The shadow's uv scaled by a power of two at the origin; the bar samples the white block.
		const float W = SpriteAtlas::Width, H = SpriteAtlas::Height;
		// The shadow picture covers 256 x 256 texels from the atlas's origin, so a uv of 0.5
		// becomes 128 / W and 128 / H.
		EXPECT_EQ(shadow[5].tex, (Float2{ 0.5f * 256 / W, 0.5f * 256 / H }));
		EXPECT_EQ(shadow[15].tex, (Float2{ 256 / W, 256 / H }));
		const auto all = vertices();
		// The circle drawn last is a quad of four vertices, so the fifth from the end is the bar's
		// last vertex.
		const SpriteVertex& bar = all[all.size() - 5];
		EXPECT_EQ(bar.color, Color(1, 2, 3));
		EXPECT_EQ(bar.tex, (Float2{ 336 / W, 208 / H }));
		sprite().flush();

		// Shapes drawn before anything binds the atlas keep the shape program.
		Rect{ 0, 0, 10, 10 }.draw(Color());
		EXPECT_EQ(modes(), (std::vector<uint32>{ shapeMode }));
		sprite().flush();

		// Where the atlas would sample otherwise, each picture keeps its own texture: a disc past the atlas's last
		// level, a point sampler, a custom program, uv beyond the picture.
		const struct Case
		{
			const char* what;
			std::function<void()> draw;
			uint32 texture;
		} cases[] = {
			{ "disc under 2 px across", [] { Circle{ Vec2{ 5, 5 }, 0.9 }.draw(Color()); }, sprite().getCircleTexture().id() },
			{ "rounded corner squeezed by the transform", [this] {
				 // Height shrinks to a twentieth, which leaves the corner radius of 7 only 0.35
				 // pixels tall.
				 sprite().setTransform(Mat3x2{ 1, 0, 0, 0.05f, 0, 0 });
				 RoundRect{ RectF{ 0, 0, 100, 40 }, 7 }.draw(Color());
			 }, sprite().getCircleTexture().id() },
			{ "shadow under a point sampler", [this] {
				 sprite().setSamplerState(0, SamplerState::ClampPoint);
				 RectF{ 0, 0, 100, 50 }.drawShadow(Vec2{ 0, 5 }, 20, 2, Color());
			 }, sprite().getBoxShadowTexture().id() },
			{ "custom program", [this] {
				 // Even an empty shader set as the custom one keeps the shadow on its own texture.
				 sprite().setCustomPixelShader(PixelShader());
				 RectF{ 0, 0, 100, 50 }.drawShadow(Vec2{ 0, 5 }, 20, 2, Color());
			 }, sprite().getBoxShadowTexture().id() },
			{ "uv beyond the picture", [this] {
				 // The second vertex has u = 2. Scaled into the atlas, it would land outside the
				 // circle's picture instead of following the sampler's addressing.
				 SpriteMesh mesh{ { SpriteVertex{ { 0, 0 }, { 0, 0 }, Color() }, SpriteVertex{ { 9, 0 }, { 2, 0 }, Color() }, SpriteVertex{ { 0, 9 }, { 0, 1 }, Color() } }, { 0, 1, 2 } };
				 sprite().addMesh(sprite().getCircleTexture(), mesh, none, none);
			 }, sprite().getCircleTexture().id() },
		};
		for (const Case& c : cases)
		{
			c.draw();
			EXPECT_EQ(boundTexture(), c.texture) << c.what;
			// Undoes whatever the case changed before the flush, so that the next one starts with
			// the default program, sampler and transform.
			sprite().resetCustomPixelShader();
			sprite().setSamplerState(0, SamplerState::WrapLinear);
			sprite().setTransform(Mat3x2::Identity());
			sprite().flush();
		}
	}
}
