/*
 * Turns shapes and textures into calls on the engine's 2D sprite renderer. Each draw fetches the
 * renderer, converts double coordinates to float and adds a rectangle, mesh, line string or
 * polygon; without an engine nothing is drawn, but the return value is the same. Rounded
 * rectangles and box shadows go through a stretched texture grid, or for large corner radii
 * through a computed outline cut into triangles. Several functions reuse static buffers, so shapes
 * must not be drawn from two threads at once.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include "ITovelSprite.hpp"
#include "ShapeSegments.hpp"
#include "TexturedQuad.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Window/ITovelInput.hpp"
#include "../Window/Key.hpp"

namespace tvl
{
	namespace
	{
		ITovelSprite* Sprite2D()
		{
			// Null without an engine, so that callers can skip drawing instead of reaching for a
			// renderer that is not there.
			return TovelEngine::Exists() ? TovelEngine::GetSprite() : nullptr;
		}

		Float2 F2(const Vec2& v) { return Float2{ float(v.x), float(v.y) }; }
		Float2 F2(double x, double y) { return Float2{ float(x), float(y) }; }
		FloatRect FRect(double l, double t, double r, double b) { return FloatRect{ float(l), float(t), float(r), float(b) }; }

		// A 4 x 4 grid of one colour drawn with the texture; the middle cells sample its centre.
		void DrawNineSlice(ITovelSprite& sprite, const Texture& texture, const double (&xs)[4], const double (&ys)[4], const float (&vs)[4], const Color& color)
		{
			// The two middle columns share u = 0.5, so the middle cells stretch one texel column
			// while the outer cells keep the curved edges.
			static constexpr float us[4] = { 0.0f, 0.5f, 0.5f, 1.0f };
			// Two triangles of the top-left cell in a grid four vertices wide. The cell in row 1,
			// column 2 adds 4 + 2 = 6 and gets 6, 7, 10, 10, 7, 11.
			static constexpr uint16 cell[6] = { 0, 1, 4, 4, 1, 5 };
			// Reused: a steady scene of rounded rectangles allocates nothing.
			static SpriteMesh mesh;
			// Sixteen grid points make nine cells of six indices each, hence 54.
			mesh.vertices.resize(16);
			mesh.indices.resize(54);
			for (int i = 0; i < 16; ++i)
				mesh.vertices[i] = SpriteVertex{ F2(xs[i % 4], ys[i / 4]), Float2{ us[i % 4], vs[i / 4] }, color };
			for (int r = 0, k = 0; r < 3; ++r)
				for (int c = 0; c < 3; ++c)
					for (int q = 0; q < 6; ++q)
						mesh.indices[k++] = uint16(cell[q] + 4 * r + c);
			sprite.addMesh(texture, mesh, none, none);
		}

		// The rounded outline with offset delta, clockwise from the top of the top-right corner.
		void RoundOutline(const RoundRect& rr, double k, double delta, bool topOnly, std::vector<Vec2>& points)
		{
			const double x = rr.rect.x, y = rr.rect.y, w = rr.rect.w, h = rr.rect.h;
			// The radius is held to half the shorter side, so that opposite corners meet at most
			// and never cross.
			const double rho = std::min({ w / 2, h / 2, rr.r });
			const double rho2 = rho + delta;
			// The count follows the radius in screen pixels, so a zoomed shape stays smooth. It is
			// at least 3, which keeps the division by n - 1 below from being a division by zero. A
			// scaled radius of 10 gives 8 points, about 12.9 degrees apart.
			const uint32 n = shape::CornerSegments(k * rho2);
			// Centres of the corner arcs. They use rho without delta, so an offset outline runs
			// parallel to the original.
			const double xL = x + rho, xR = x + w - rho, yT = y + rho, yB = y + h - rho;
			// Points that would repeat where a straight edge has length 0 are left out.
			const uint32 fH = (h / 2 == rho2) ? 1 : 0, fW = (w / 2 == rho2) ? 1 : 0;
			// Offset from the centre of the top-right corner, with y pointing down: j = 0 is
			// straight up at (0, -rho2), j = n - 1 is to the right at (rho2, 0). The other corners
			// flip the signs.
			auto q = [&](uint32 j) {
				const double phi = j * (std::numbers::pi / 2) / (n - 1);
				return Vec2{ rho2 * std::sin(phi), -rho2 * std::cos(phi) };
			};
			points.clear();
			for (uint32 j = 0; j + fH < n; ++j)
				points.push_back({ xR + q(j).x, yT + q(j).y });
			if (topOnly)
			{
				// The square bottom corners take no account of delta; the callers that can ask for
				// topOnly pass 0.
				points.push_back({ x + w, y + h });
				points.push_back({ x, y + h });
			}
			else
			{
				// The body sees j from n - 1 down to fW. Mirrored corners swap the direction of
				// the arc, so every second corner counts backwards to keep the outline clockwise.
				for (uint32 j = n; j-- > fW;)
					points.push_back({ xR + q(j).x, yB - q(j).y });
				for (uint32 j = 0; j + fH < n; ++j)
					points.push_back({ xL - q(j).x, yB - q(j).y });
			}
			for (uint32 j = n; j-- > fW;)
				points.push_back({ xL - q(j).x, yT + q(j).y });
		}

		void FanIndices(std::size_t count, std::vector<uint16>& indices)
		{
			indices.clear();
			// Triangles around point 0, which suits a convex outline: five points give 0 1 2, 0 2
			// 3 and 0 3 4. Writing i + 2 < count instead of subtracting keeps an outline of under
			// three points from wrapping round. RoundOutline makes at most 4 x 64 points, so the
			// indices fit 16 bits.
			for (std::size_t i = 0; i + 2 < count; ++i)
			{
				indices.push_back(0);
				indices.push_back(uint16(i + 1));
				indices.push_back(uint16(i + 2));
			}
		}

		void DrawRoundFill(const RoundRect& rr, bool topOnly, const Color& color)
		{
			ITovelSprite* sprite = Sprite2D();
			if (!sprite)
				return;
			const double k = sprite->getTransformScale();
			const double x = rr.rect.x, y = rr.rect.y, w = rr.rect.w, h = rr.rect.h;
			const double rho = std::min({ w / 2, h / 2, rr.r });
			// Beyond 64 screen pixels of radius the corners are built as geometry instead of
			// stretching the circle texture. The test takes the radius as given, before it is held
			// to half the sides.
			if (k * rr.r > 64)
			{
				if (rho <= 0)
					return;
				static std::vector<Vec2> points;
				static std::vector<uint16> indices;
				RoundOutline(rr, k, 0.0, topOnly, points);
				FanIndices(points.size(), indices);
				sprite->addPolygon(points, none, indices, color);
				return;
			}
			// With radius 0 the outer columns and rows have no extent, and the middle cell alone
			// fills the plain rectangle.
			const double xs[4] = { x, x + rho, x + w - rho, x + w };
			const double ys[4] = { y, y + rho, y + h - rho, y + h };
			static constexpr float full[4] = { 0.0f, 0.5f, 0.5f, 1.0f };
			// The last row stays at v = 0.5, so the bottom corners sample the middle line of the
			// texture instead of its lower curve and come out square.
			static constexpr float top[4] = { 0.0f, 0.5f, 0.5f, 0.5f };
			DrawNineSlice(*sprite, sprite->getCircleTexture(), xs, ys, topOnly ? top : full, color);
		}

		Polygon OutlinePolygon(const RoundRect& rr, bool topOnly)
		{
			const double rho = std::min({ rr.rect.w / 2, rr.rect.h / 2, rr.r });
			// A zero radius gives an empty polygon as well, not a plain rectangle.
			if (rho <= 0)
				return Polygon();
			ITovelSprite* sprite = Sprite2D();
			std::vector<Vec2> points;
			std::vector<uint16> indices;
			// The corner count is settled here from the current scale, or from 1 without a
			// renderer; a polygon kept and drawn larger later does not gain points.
			RoundOutline(rr, sprite ? sprite->getTransformScale() : 1.0, 0.0, topOnly, points);
			FanIndices(points.size(), indices);
			return Polygon(std::move(points), {}, std::move(indices), rr.rect);
		}
	}

	// ---- Texture ----

	RectF Texture::draw(const Vec2& pos, const Color& color) const
	{
		const Size s = size();
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addTexturedRect(*this, FRect(pos.x, pos.y, pos.x + s.width, pos.y + s.height), FloatRect{ 0.0f, 0.0f, 1.0f, 1.0f }, color);
		return RectF{ pos.x, pos.y, double(s.width), double(s.height) };
	}

	RectF Texture::draw(const Color& color) const
	{
		return draw(Vec2{}, color);
	}

	RectF TextureRegion::draw(const Vec2& pos, const Color& color) const
	{
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addTexturedRect(texture, FRect(pos.x, pos.y, pos.x + size.x, pos.y + size.y), uv, color);
		return RectF{ pos.x, pos.y, size.x, size.y };
	}

	Quad TexturedQuad::draw(const Color& color) const
	{
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addTexturedQuad(texture, FloatQuad{ F2(quad.p0), F2(quad.p1), F2(quad.p2), F2(quad.p3) }, uv, color);
		return quad;
	}

	void SpriteMesh::draw(const Texture& texture) const
	{
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addMesh(texture, *this, none, none);
	}

	// ---- Rect ----

	const Rect& Rect::draw(const Color& color) const
	{
		// Widened to double before the addition, so that a position near the integer limit does
		// not overflow.
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addRect(FRect(x, y, double(x) + w, double(y) + h), color);
		return *this;
	}

	const Rect& Rect::draw(const Color& topLeft, const Color& topRight, const Color& bottomRight, const Color& bottomLeft) const
	{
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addRect(FRect(x, y, double(x) + w, double(y) + h), topLeft, topRight, bottomRight, bottomLeft);
		return *this;
	}

	const Rect& Rect::drawFrame(double inner, double outer, const Color& color) const
	{
		// The rectangle is shrunk by inner and the full thickness passed along: x = 10, w = 100,
		// inner 2 and outer 3 give edges at 12 and 108 with thickness 5.
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addRectFrame(FRect(x + inner, y + inner, x + w - inner, y + h - inner), float(inner + outer), color);
		return *this;
	}

	const Rect& Rect::drawShadow(const Vec2& offset, double blur, double spread, const Color& color) const
	{
		RectF{ double(x), double(y), double(w), double(h) }.drawShadow(offset, blur, spread, color);
		return *this;
	}

	TexturedQuad Rect::operator()(const Texture& texture) const
	{
		const Quad q{ Vec2{ double(x), double(y) }, Vec2{ double(x) + w, double(y) }, Vec2{ double(x) + w, double(y) + h }, Vec2{ double(x), double(y) + h } };
		return TexturedQuad{ texture, FloatRect{ 0.0f, 0.0f, 1.0f, 1.0f }, q, Vec2{ double(x + w / 2), double(y + h / 2) } };
	}

	bool Rect::mouseOver() const
	{
		const Point p = Mouse::Pos();
		// The right and bottom edges are outside: x = 10 and w = 5 cover 10 to 14, so adjoining
		// rectangles never both report the mouse. The 64-bit sum avoids overflow.
		return x <= p.x && p.x < int64(x) + w && y <= p.y && p.y < int64(y) + h;
	}

	bool Rect::leftClicked() const { return MouseL.clicked() && mouseOver(); }
	bool Rect::leftPressed() const { return MouseL.pressed() && mouseOver(); }
	bool Rect::leftReleased() const { return MouseL.released() && mouseOver(); }

	const RectF& RectF::drawShadow(const Vec2& offset, double blur, double spread, const Color& color) const
	{
		ITovelSprite* sprite = Sprite2D();
		if (!sprite || blur < 0)
			return *this;
		// The shadow grows by half the blur plus the spread on each side. Blur 8 and spread 2 give
		// g = 6, so a 100 x 50 rectangle casts one of 112 x 62 with corner cells of 8.
		const double g = blur / 2 + spread;
		const double X = x + offset.x - g, Y = y + offset.y - g, W = w + 2 * g, H = h + 2 * g;
		const double rho = std::min({ W / 2, H / 2, blur });
		const double xs[4] = { X, X + rho, X + W - rho, X + W };
		const double ys[4] = { Y, Y + rho, Y + H - rho, Y + H };
		static constexpr float vs[4] = { 0.0f, 0.5f, 0.5f, 1.0f };
		DrawNineSlice(*sprite, sprite->getBoxShadowTexture(), xs, ys, vs, color);
		return *this;
	}

	// ---- Circle, Line ----

	const Circle& Circle::draw(const Color& color) const
	{
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addCircle(F2(center), float(r), 0, color);
		return *this;
	}

	const Circle& Circle::drawFrame(double inner, double outer, const Color& color) const
	{
		// Radius 20 with inner 2 and outer 3 is passed as radius 18 and thickness 5.
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addCircleFrame(F2(center), float(r - inner), float(inner + outer), color);
		return *this;
	}

	const Line& Line::draw(double thickness, const Color& color) const
	{
		if (ITovelSprite* sprite = Sprite2D())
			sprite->addLine(F2(begin), F2(end), float(thickness), color, color);
		return *this;
	}

	const Line& Line::draw(const Color& color) const
	{
		return draw(1.0, color);
	}

	// ---- RoundRect, Polygon ----

	const RoundRect& RoundRect::draw(const Color& color) const
	{
		DrawRoundFill(*this, false, color);
		return *this;
	}

	const RoundRect& RoundRect::drawTopRounded(const Color& color) const
	{
		DrawRoundFill(*this, true, color);
		return *this;
	}

	const RoundRect& RoundRect::drawFrame(double inner, double outer, const Color& color) const
	{
		ITovelSprite* sprite = Sprite2D();
		if (!sprite || (rect.w == 0 && rect.h == 0))
			return *this;
		static std::vector<Vec2> points;
		// The line is centred on the outline moved by half the difference: inner 2 and outer 4
		// shift it outwards by 1, and a width of 6 then reaches from 2 inside to 4 outside.
		RoundOutline(*this, sprite->getTransformScale(), (outer - inner) / 2, false, points);
		sprite->addLineString(points.data(), uint16(std::min<std::size_t>(points.size(), 0xFFFF)), none, float(inner + outer), color, true);
		return *this;
	}

	Polygon RoundRect::asPolygon() const
	{
		return OutlinePolygon(*this, false);
	}

	Polygon RoundRect::asTopRoundedPolygon() const
	{
		return OutlinePolygon(*this, true);
	}

	const Polygon& Polygon::draw(const Color& color) const
	{
		ITovelSprite* sprite = Sprite2D();
		const PolygonDetail& d = *m_detail;
		if (!sprite || d.outer.empty())
			return *this;
		// The indices count through the points they are passed with: the outer ring alone, or
		// vertexPointers where there are holes.
		if (d.holes.empty())
			sprite->addPolygon(d.outer, none, d.indices, color);
		else
			sprite->addPolygon(d.vertexPointers, none, d.indices, color);
		return *this;
	}
}
