/*
 * Turns lines, rectangles, circles, polygons, textured rectangles and meshes into vertices and
 * 16-bit indices for the batch. Each writer works out its counts, reserves room, fills it with
 * indices moved by the reservation's base, settles the texture where there is one, and queues a
 * draw of as many indices as it reserved; a failed reservation or refused input queues nothing.
 * Curves take their segment counts from sizes multiplied by the transform's scale. Line strings
 * are first cleaned into a member path, which is then widened into a strip.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include "CSpriteD3D11T.hpp"
#include "ITovelTexture.hpp"
#include "ShapeSegments.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	namespace
	{
		// Two triangles sharing the edge 1-2, for corners given as top left, top right, bottom
		// left, bottom right. Strips use the same pattern, moved on by two vertices for each quad.
		constexpr uint16 QuadIndices[6] = { 0, 1, 2, 2, 1, 3 };
		// Two triangles for each side, in the order left, top, right, bottom. Even numbers are
		// outer corners and odd ones inner corners, as addRectFrame lays them out.
		constexpr uint16 FrameIndices[24] = { 0, 1, 2, 3, 2, 1, 0, 4, 1, 5, 1, 4, 5, 4, 7, 6, 7, 4, 3, 7, 2, 6, 2, 7 };
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
		constexpr float HalfPi = 0.5f * std::numbers::pi_v<float>;

		SpriteVertex Vertex(float x, float y, const Color& color)
		{
			return SpriteVertex{ Float2{ x, y }, Float2{}, color };
		}

		// Line strings are computed in double and narrowed only here, when a vertex is stored.
		Float2 ToFloat(const Vec2& v)
		{
			return Float2{ float(v.x), float(v.y) };
		}

		double Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
		double LengthSq(const Vec2& v) { return Dot(v, v); }

		// A zero vector stays zero instead of becoming NaN.
		Vec2 Unit(const Vec2& v)
		{
			const double length = std::sqrt(LengthSq(v));
			return length > 0.0 ? Vec2{ v.x / length, v.y / length } : Vec2{};
		}

		// (1, 0) gives (0, 1), which points down on screen, where y grows downwards.
		Vec2 LeftNormal(const Vec2& d) { return Vec2{ -d.y, d.x }; }

		Float2 Unit(const Float2& v)
		{
			const float length = std::sqrt(v.x * v.x + v.y * v.y);
			return length > 0.0f ? Float2{ v.x / length, v.y / length } : Float2{};
		}

		// One axis of a textured rectangle, [p0, p1] showing texture coordinates [u0, u1], cut to where the texels
		// first..last of size can show; false where nothing of them is in it. Only where the texels at both edges
		// are transparent: wrapping, mirroring and clamping then read transparent texels beyond the visible ones.
		bool TrimAxis(float& p0, float& p1, float& u0, float& u1, int32 first, int32 last, int32 size)
		{
			// True with nothing changed means the axis is drawn whole. The negated range test also
			// sends NaN coordinates this way, and equal coordinates must leave here because the
			// scale below divides by their difference.
			if (first < 1 || last > size - 2 || !(u0 >= 0.0f && u0 <= 1.0f && u1 >= 0.0f && u1 <= 1.0f) || u0 == u1)
				return true;
			// A linearly filtered sample reads texel i from half a texel before its centre to half a texel after the
			// next one; a sixteenth of a texel more keeps rounding away from the edge.
			const float lo = (float(first) - 0.5625f) / float(size), hi = (float(last) + 1.5625f) / float(size);
			const float a = std::min(u0, u1), b = std::max(u0, u1);
			// The rectangle shows only the transparent margin, so the caller drops it.
			if (b <= lo || a >= hi)
				return false;
			const float na = std::max(a, lo), nb = std::min(b, hi);
			if (na == a && nb == b)
				return true;
			// Undoes the sorting by min and max, so a mirrored rectangle stays mirrored.
			const float nu0 = u0 < u1 ? na : nb, nu1 = u0 < u1 ? nb : na;
			// With size 64, texels 10 to 19 and coordinates 0 to 1 over positions 0 to 128, the
			// coordinates become 9.4375 / 64 and 20.5625 / 64, and the positions 18.875 and
			// 41.125.
			const float scale = (p1 - p0) / (u1 - u0);
			// Both ends are measured from the old p0 and u0, so these may be overwritten only
			// afterwards.
			const float np0 = p0 + (nu0 - u0) * scale, np1 = p0 + (nu1 - u0) * scale;
			p0 = np0;
			p1 = np1;
			u0 = nu0;
			u1 = nu1;
			return true;
		}

		// The pies' and arcs' angle of point j: clockwise from 12 o'clock on screen.
		float ArcAngle(uint32 j, uint32 n, float start, float angle)
		{
			// Point 0 is the far end of the arc and point n - 1 its start: for start 0, a quarter
			// turn and n = 3 the results are 0, pi/4 and pi/2, that is from 3 o'clock back to 12.
			// It needs n of at least 2, since it divides by n - 1.
			return float(j) * angle / float(n - 1) + HalfPi - start - angle;
		}
	}

	void CSpriteD3D11T::refuseIndices()
	{
		// The flag keeps a shape that is refused on every frame from filling the log.
		if (m_indicesLogged)
			return;
		m_indicesLogged = true;
		Log(LogLevel::Warning, u"頂点数を超えるインデックスを含む図形は描画されません。");
	}

	// Corners come in the order of QuadIndices, not around the outline. The given mode holds for
	// an untextured quad or a texture bound on its own; a quad moved to the atlas is drawn in
	// Sprite mode, even if the caller asked for Font.
	void CSpriteD3D11T::writeQuad(const SpriteVertex (&v)[4], SpriteShaderMode mode, const Texture* texture)
	{
		const Reservation r = reserve(4, 6);
		if (!r.ok)
			return;
		std::copy(v, v + 4, r.vertices);
		for (int i = 0; i < 6; ++i)
			r.indices[i] = uint16(r.base + QuadIndices[i]);
		// The vertices and indices are already written when the move is tried, and the draw is
		// added only after the texture is settled.
		if (texture && moveToAtlas(*texture, 6))
			mode = SpriteShaderMode::Sprite;
		else if (texture)
			setTexture(0, *texture);
		addDraw(6, mode);
	}

	void CSpriteD3D11T::writeTexturedQuad(const Texture& texture, const Float2 (&pos)[4], const FloatRect& uv, const Color& color)
	{
		const SpriteVertex v[4] = {
			{ pos[0], { uv.left, uv.top }, color },
			{ pos[1], { uv.right, uv.top }, color },
			{ pos[2], { uv.left, uv.bottom }, color },
			{ pos[3], { uv.right, uv.bottom }, color },
		};
		// A texture with only an alpha channel needs the Font mode; the other formats are drawn as
		// Sprite.
		const SpriteShaderMode mode = formatOf(texture) == TextureFormat::A8_Unorm ? SpriteShaderMode::Font : SpriteShaderMode::Sprite;
		writeQuad(v, mode, &texture);
	}

	// A closed band between two ellipses with half axes ia, ib and oa, ob. Points run
	// counterclockwise from 3 o'clock, each giving an inner vertex at 2i and an outer one at 2i +
	// 1.
	void CSpriteD3D11T::writeRing(const Float2& c, uint32 n, float ia, float ib, float oa, float ob, const Color& color)
	{
		const Reservation r = reserve(2 * n, 6 * n);
		if (!r.ok)
			return;
		for (uint32 i = 0; i < n; ++i)
		{
			const float theta = float(i) * TwoPi / float(n);
			const float cs = std::cos(theta), sn = std::sin(theta);
			r.vertices[2 * i] = Vertex(c.x + ia * cs, c.y - ib * sn, color);
			r.vertices[2 * i + 1] = Vertex(c.x + oa * cs, c.y - ob * sn, color);
			// The remainder joins the last quad to the first pair: for n = 4 and i = 3 the indices
			// are 6, 7, 0, 0, 7, 1. It is taken before the base is added, as the base is no part
			// of the cycle.
			for (int q = 0; q < 6; ++q)
				r.indices[6 * i + q] = uint16(r.base + (2 * i + QuadIndices[q]) % (2 * n));
		}
		addDraw(6 * n, SpriteShaderMode::Shape);
	}

	// Vertex 0 is the centre and the rim follows from 1, so n rim points make n triangles.
	void CSpriteD3D11T::writeFan(const Float2& c, uint32 n, float a, float b, const Color& color)
	{
		const Reservation r = reserve(n + 1, 3 * n);
		if (!r.ok)
			return;
		r.vertices[0] = Vertex(c.x, c.y, color);
		for (uint32 i = 0; i < n; ++i)
		{
			const float theta = float(i) * TwoPi / float(n);
			r.vertices[i + 1] = Vertex(c.x + a * std::cos(theta), c.y - b * std::sin(theta), color);
			r.indices[3 * i] = uint16(r.base + i + 1);
			r.indices[3 * i + 1] = r.base;
			// Wraps within the rim, never onto the centre: for n = 8 the last triangle is 8, 0, 1.
			r.indices[3 * i + 2] = uint16(r.base + (i + 1) % n + 1);
		}
		addDraw(3 * n, SpriteShaderMode::Shape);
	}

	void CSpriteD3D11T::addTriangle(const Triangle& t, const Color& c0, const Color& c1, const Color& c2)
	{
		const Reservation r = reserve(3, 3);
		if (!r.ok)
			return;
		r.vertices[0] = SpriteVertex{ ToFloat(t.p0), {}, c0 };
		r.vertices[1] = SpriteVertex{ ToFloat(t.p1), {}, c1 };
		r.vertices[2] = SpriteVertex{ ToFloat(t.p2), {}, c2 };
		for (uint16 i = 0; i < 3; ++i)
			r.indices[i] = uint16(r.base + i);
		addDraw(3, SpriteShaderMode::Shape);
	}

	void CSpriteD3D11T::addTriangle(const Triangle& t, const Color& color)
	{
		addTriangle(t, color, color, color);
	}

	void CSpriteD3D11T::addLine(const Float2& b, const Float2& e, float thickness, const Color& cb, const Color& ce)
	{
		// For equal ends the direction is zero, all four corners fall on one point and nothing
		// visible is drawn.
		const Float2 d = Unit(Float2{ e.x - b.x, e.y - b.y });
		// From (0, 0) to (10, 0) with thickness 2, h is 1 and the corners are (-1, -1), (-1, 1),
		// (11, -1) and (11, 1).
		const float h = thickness * 0.5f;
		// A rectangle of the thickness around the segment, reaching h beyond both ends.
		const SpriteVertex v[4] = {
			Vertex(b.x + h * (d.y - d.x), b.y + h * (-d.x - d.y), cb),
			Vertex(b.x + h * (-d.y - d.x), b.y + h * (d.x - d.y), cb),
			Vertex(e.x + h * (d.y + d.x), e.y + h * (d.y - d.x), ce),
			Vertex(e.x + h * (d.x - d.y), e.y + h * (d.x + d.y), ce),
		};
		writeQuad(v, SpriteShaderMode::Shape, nullptr);
	}

	// The colours go clockwise from the top left, while the vertices go row by row; hence c3 comes
	// before c2 below.
	void CSpriteD3D11T::addRect(const FloatRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3)
	{
		const SpriteVertex v[4] = {
			Vertex(rect.left, rect.top, c0),
			Vertex(rect.right, rect.top, c1),
			Vertex(rect.left, rect.bottom, c3),
			Vertex(rect.right, rect.bottom, c2),
		};
		writeQuad(v, SpriteShaderMode::Shape, nullptr);
	}

	void CSpriteD3D11T::addRect(const FloatRect& rect, const Color& color)
	{
		addRect(rect, color, color, color, color);
	}

	// The rectangle is the frame's inner edge, and a positive t widens it outwards. Each corner
	// gives an outer vertex and then an inner one.
	void CSpriteD3D11T::addRectFrame(const FloatRect& rect, float t, const Color& color)
	{
		const Reservation r = reserve(8, 24);
		if (!r.ok)
			return;
		const float L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
		const SpriteVertex v[8] = {
			Vertex(L - t, T - t, color), Vertex(L, T, color), Vertex(L - t, B + t, color), Vertex(L, B, color),
			Vertex(R + t, T - t, color), Vertex(R, T, color), Vertex(R + t, B + t, color), Vertex(R, B, color),
		};
		std::copy(v, v + 8, r.vertices);
		for (int i = 0; i < 24; ++i)
			r.indices[i] = uint16(r.base + FrameIndices[i]);
		addDraw(24, SpriteShaderMode::Shape);
	}

	void CSpriteD3D11T::addCircle(const Float2& c, float radius, uint32 mode, const Color& color)
	{
		// The absolute radius keeps the picture's corners in order and the segment count
		// independent of the sign. The fan below may take the signed radius, as a negative one
		// only turns the rim by half a turn.
		const float rho = std::fabs(radius);
		// Mode 0 chooses by the size on screen: at scale 2 a radius of 30 gives 60 and uses the
		// picture, a radius of 40 gives 80 and uses the fan. Mode 2 forces the picture, and other
		// values the fan.
		if ((mode == 0 && m_transformScale * rho <= 64.0f) || mode == 2)
		{
			const Float2 pos[4] = { { c.x - rho, c.y - rho }, { c.x + rho, c.y - rho }, { c.x - rho, c.y + rho }, { c.x + rho, c.y + rho } };
			const SpriteVertex v[4] = {
				{ pos[0], { 0.0f, 0.0f }, color },
				{ pos[1], { 1.0f, 0.0f }, color },
				{ pos[2], { 0.0f, 1.0f }, color },
				{ pos[3], { 1.0f, 1.0f }, color },
			};
			writeQuad(v, SpriteShaderMode::Sprite, &m_circleTexture);
			return;
		}
		writeFan(c, shape::FanSegments(m_transformScale * rho), radius, radius, color);
	}

	// The radius r is the inner edge and r + t the outer one, whose scaled size sets the number of
	// segments for both.
	void CSpriteD3D11T::addCircleFrame(const Float2& c, float r, float t, const Color& color)
	{
		writeRing(c, shape::CircleSegments(m_transformScale * (r + t)), r, r, r + t, r + t, color);
	}

	void CSpriteD3D11T::addEllipse(const Float2& c, float a, float b, const Color& color)
	{
		// The longer half axis decides, so that a flat ellipse still gets enough points along its
		// length.
		writeFan(c, shape::FanSegments(m_transformScale * std::fmax(std::fabs(a), std::fabs(b))), a, b, color);
	}

	void CSpriteD3D11T::addEllipseFrame(const Float2& c, float a, float b, float t, const Color& color)
	{
		// The thickness is added to both half axes, which makes the band t wide where it crosses
		// them.
		const uint32 n = shape::CircleSegments(m_transformScale * std::fmax(std::fabs(a + t), std::fabs(b + t)));
		writeRing(c, n, a, b, a + t, b + t, color);
	}

	void CSpriteD3D11T::addCirclePie(const Float2& c, float r, float start, float angle, const Color& color)
	{
		// NaN has to be caught before the clamp, which would pass it on to the segment count and
		// the positions.
		if (angle == 0.0f || std::isnan(angle))
			return;
		// A full turn is the most that is drawn. A positive angle runs clockwise from the start, a
		// negative one counterclockwise.
		angle = std::clamp(angle, -TwoPi, TwoPi);
		const uint32 n = shape::ArcSegments(m_transformScale * r, angle);
		// The rim is open: n points give n - 1 triangles, and in a full turn the last point lies
		// on the first instead of being shared.
		const Reservation res = reserve(n + 1, 3 * (n - 1));
		if (!res.ok)
			return;
		res.vertices[0] = Vertex(c.x, c.y, color);
		for (uint32 j = 0; j < n; ++j)
		{
			const float theta = ArcAngle(j, n, start, angle);
			res.vertices[j + 1] = Vertex(c.x + r * std::cos(theta), c.y - r * std::sin(theta), color);
		}
		for (uint32 j = 0; j + 1 < n; ++j)
		{
			res.indices[3 * j] = uint16(res.base + j + 1);
			res.indices[3 * j + 1] = res.base;
			res.indices[3 * j + 2] = uint16(res.base + j + 2);
		}
		addDraw(3 * (n - 1), SpriteShaderMode::Shape);
	}

	// A band from radius r to r + t along part of a circle. An angle of 0 is not turned away as in
	// addCirclePie, but its quads have no area.
	void CSpriteD3D11T::addCircleArc(const Float2& c, float r, float start, float angle, float t, const Color& color)
	{
		if (std::isnan(angle))
			return;
		angle = std::clamp(angle, -TwoPi, TwoPi);
		// The count is that of the whole circle whatever the angle, so a short arc has its points
		// closer together.
		const uint32 n = shape::CircleSegments(m_transformScale * (r + t));
		const Reservation res = reserve(2 * n, 6 * (n - 1));
		if (!res.ok)
			return;
		for (uint32 j = 0; j < n; ++j)
		{
			const float theta = ArcAngle(j, n, start, angle);
			const float cs = std::cos(theta), sn = std::sin(theta);
			res.vertices[2 * j] = Vertex(c.x + r * cs, c.y - r * sn, color);
			res.vertices[2 * j + 1] = Vertex(c.x + (r + t) * cs, c.y - (r + t) * sn, color);
		}
		for (uint32 j = 0; j + 1 < n; ++j)
		{
			// No remainder here, unlike in writeRing: the band has two ends, and the last quad
			// stops at the last pair of vertices.
			for (int q = 0; q < 6; ++q)
				res.indices[6 * j + q] = uint16(res.base + 2 * j + QuadIndices[q]);
		}
		addDraw(6 * (n - 1), SpriteShaderMode::Shape);
	}

	void CSpriteD3D11T::addQuad(const FloatQuad& q, const Color& c0, const Color& c1, const Color& c2, const Color& c3)
	{
		// The quad's points go around its outline, so p3 and p2 change places to suit QuadIndices.
		const SpriteVertex v[4] = { { q.p0, {}, c0 }, { q.p1, {}, c1 }, { q.p3, {}, c3 }, { q.p2, {}, c2 } };
		writeQuad(v, SpriteShaderMode::Shape, nullptr);
	}

	void CSpriteD3D11T::addQuad(const FloatQuad& q, const Color& color)
	{
		addQuad(q, color, color, color, color);
	}

	// Leaves in m_path the points to be widened, without near duplicates and with a second point
	// at each sharp turn. False if fewer than two distinct points remain; m_path is then not to be
	// used.
	bool CSpriteD3D11T::buildLinePath(const Vec2* points, uint16 count, bool closed)
	{
		if (!points || count < 2)
			return false;
		// Held against squared lengths, it merges points less than 0.1 apart at scale 1. For split
		// points it is a plain distance, 0.01 at scale 1.
		const double eps = 0.01 / double(m_transformScale);

		// Each point is compared with the last one kept, so that no two kept points coincide.
		m_kept.clear();
		m_kept.push_back(points[0]);
		for (uint32 i = 1; i < count; ++i)
		{
			if (!(LengthSq(points[i] - m_kept.back()) < eps))
				m_kept.push_back(points[i]);
		}
		// The closing segment already leads back to the first point, so a last point repeating it
		// would add a segment of almost no length.
		if (closed && m_kept.size() >= 2 && LengthSq(m_kept.back() - m_kept.front()) <= eps)
			m_kept.pop_back();
		const std::size_t n = m_kept.size();
		if (n < 2)
			return false;

		// A sharp turn gets a second point just past the corner, so that its joins stay near it.
		auto splitPoint = [&](std::size_t i, std::size_t prev, std::size_t next, double sign) -> Optional<Vec2> {
			const Vec2& k = m_kept[i];
			// Both directions lead away from the corner, so a large product means the path nearly
			// doubles back: 0.55 is an angle of about 57 degrees between the two segments.
			const Vec2 u = Unit(m_kept[prev] - k), w = Unit(m_kept[next] - k);
			if (!(Dot(u, w) > 0.55))
				return none;
			const Vec2 d1 = Unit(k - m_kept[prev]), d2 = Unit(m_kept[next] - k);
			const Vec2 sum = d1 + d2;
			// On an exact reversal the two directions cancel and give no bisector, so the second
			// point steps sideways instead.
			if (LengthSq(sum) < 1e-24)
				return k + LeftNormal(d1) * (0.001 * sign);
			// Moving along the mean direction of travel splits one sharp turn into two of half the
			// angle. A near reversal becomes two turns of about 90 degrees, whose miters are only
			// about 1.41 times the half width.
			const Vec2 sigma = Unit(sum);
			const double side = Dot(m_kept[next] - k, sigma) >= 0.0 ? sign : -sign;
			return k + sigma * (eps * side);
		};

		m_path.clear();
		m_path.push_back(m_kept[0]);
		// The ends of an open path have no join and are never split. A closed path has a join at
		// every point; point 0 is handled after the loop.
		const std::size_t last = closed ? n - 1 : n - 2;
		for (std::size_t i = 1; i <= last; ++i)
		{
			m_path.push_back(m_kept[i]);
			if (const Optional<Vec2> extra = splitPoint(i, i - 1, (i + 1) % n, 1.0))
				m_path.push_back(*extra);
		}
		// Point 0 is already first in a closed path, so its second point can only go at the end,
		// which is before it in the cycle. The sign -1 therefore puts it on the side the path
		// arrives from.
		if (!closed)
			m_path.push_back(m_kept[n - 1]);
		else if (const Optional<Vec2> extra = splitPoint(0, n - 1, 1, -1.0))
			m_path.push_back(*extra);
		return true;
	}

	void CSpriteD3D11T::addLineString(const Vec2* points, uint16 count, const Optional<Float2>& offset, float thickness, const Color& color, bool closed)
	{
		if (!buildLinePath(points, count, closed))
			return;
		const std::size_t m = m_path.size();
		// A closed path has one more segment, from its last point to its first.
		const std::size_t segments = m - 1 + (closed ? 1 : 0);
		// The limits keep a count beyond 32 bits from wrapping round to a small one.
		const Reservation r = reserve(uint32(std::min<std::size_t>(2 * m, ~0u)), uint32(std::min<std::size_t>(6 * segments, ~0u)));
		if (!r.ok)
			return;

		const double h = thickness * 0.5;
		const Vec2 shift = offset ? Vec2{ offset->x, offset->y } : Vec2{};
		for (std::size_t j = 0; j < m; ++j)
		{
			const Vec2& p = m_path[j];
			Vec2 normal;
			double length = h;
			if (!closed && (j == 0 || j == m - 1))
			{
				// An open end is cut square at the point itself, without the extra half thickness
				// that addLine adds.
				normal = LeftNormal(Unit(j == 0 ? m_path[1] - m_path[0] : m_path[m - 1] - m_path[m - 2]));
			}
			else
			{
				const Vec2 d1 = Unit(p - m_path[(j + m - 1) % m]), d2 = Unit(m_path[(j + 1) % m] - p);
				const Vec2 sigma = Unit(d1 + d2);
				normal = LeftNormal(sigma);
				// Dividing by this cosine keeps both edges h away from each segment's middle line:
				// at a right angle it is 0.7071, so the corner lies 1.414 h from the point.
				const double cosine = Dot(normal, LeftNormal(d1));
				// The miter; a reversal (no bisector) keeps the plain width.
				if (LengthSq(sigma) > 0.0 && std::fabs(cosine) > 1e-6)
					length = h / cosine;
				else
					normal = LeftNormal(d1);
			}
			const Vec2 a = p - normal * length + shift, b = p + normal * length + shift;
			r.vertices[2 * j] = SpriteVertex{ ToFloat(a), {}, color };
			r.vertices[2 * j + 1] = SpriteVertex{ ToFloat(b), {}, color };
		}
		const std::size_t vertexCount = 2 * m;
		for (std::size_t j = 0; j < segments; ++j)
		{
			// The remainder matters only for the closing segment; an open path ends at vertex 2m -
			// 1.
			for (int q = 0; q < 6; ++q)
				r.indices[6 * j + q] = uint16(r.base + (2 * j + QuadIndices[q]) % vertexCount);
		}
		addDraw(uint32(6 * segments), SpriteShaderMode::Shape);
	}

	// Shared by both addPolygon overloads, which differ only in how vertexAt reaches a point. One
	// index out of range refuses the whole polygon, before anything is reserved.
	template <class VertexAt>
	void CSpriteD3D11T::writePolygon(std::size_t count, VertexAt vertexAt, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color)
	{
		if (count == 0 || indices.empty())
			return;
		// Caller indices would otherwise reach other shapes' vertices or past the uploaded range.
		if (std::any_of(indices.begin(), indices.end(), [count](uint16 i) { return i >= count; }))
		{
			refuseIndices();
			return;
		}
		const Reservation r = reserve(uint32(std::min<std::size_t>(count, ~0u)), uint32(std::min<std::size_t>(indices.size(), ~0u)));
		if (!r.ok)
			return;
		const float dx = offset ? offset->x : 0.0f, dy = offset ? offset->y : 0.0f;
		for (std::size_t i = 0; i < count; ++i)
		{
			const Vec2& v = vertexAt(i);
			r.vertices[i] = Vertex(float(v.x) + dx, float(v.y) + dy, color);
		}
		for (std::size_t i = 0; i < indices.size(); ++i)
			r.indices[i] = uint16(r.base + indices[i]);
		addDraw(uint32(indices.size()), SpriteShaderMode::Shape);
	}

	void CSpriteD3D11T::addPolygon(const std::vector<const Vec2*>& vertices, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color)
	{
		// Each pointer is dereferenced, so none may be null.
		writePolygon(vertices.size(), [&](std::size_t i) -> const Vec2& { return *vertices[i]; }, offset, indices, color);
	}

	void CSpriteD3D11T::addPolygon(const std::vector<Vec2>& vertices, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color)
	{
		writePolygon(vertices.size(), [&](std::size_t i) -> const Vec2& { return vertices[i]; }, offset, indices, color);
	}

	// Whether leaving out a rectangle's transparent margins gives the same picture under the
	// current states. Any condition not met means the rectangle is drawn whole.
	bool CSpriteD3D11T::trimAllowed() const
	{
		// A custom shader may give colour to texels that are transparent, so its rectangles are
		// not cut.
		if (!m_trim || m_mode == SpriteShaderMode::Custom || m_rasterizer.fillMode() != 3)
			return false;
		// Texels of alpha 0 must leave the target as it is: the colour's source factor 0 at alpha 0 (zero, source
		// alpha), its destination factor 1 (one, 1 - source alpha), the alpha's destination factor 1, added or
		// taken from the destination.
		const BlendState& b = m_blend;
		const auto keepsDestination = [](uint32 op) { return op == 1 || op == 3; };
		const auto one = [](uint32 factor) { return factor == 2 || factor == 6; };
		if (!b.enable() || b.alphaToCoverage() || !(b.srcBlend() == 1 || b.srcBlend() == 5) || !one(b.destBlend()) || !keepsDestination(b.blendOp()) ||
			!one(b.destBlendAlpha()) || !keepsDestination(b.blendOpAlpha()))
			return false;
		// Nor may the covered pixels write depth or stencil.
		if (m_depthStencil.stencil.enable() || (m_depthStencil.depth.enable() && m_depthStencil.depth.writeMask() != 0))
			return false;
		// Linear filtering, whose samples change by a level's rounding at most with the rectangle's other corners (a
		// point sample on a texel's edge would take the next texel); no anisotropy or comparison (which read
		// further), no border colour.
		const SamplerState& sampler = m_samplers[0];
		const uint32 filter = sampler.filter();
		return (filter & 0xC0) == 0 && (filter & 0x14) == 0x14 && sampler.addressU() != 4 && sampler.addressV() != 4;
	}

	// Remembers the answer for the last texture only, so a run of rectangles with one texture asks
	// once. None means nothing is known, not that nothing is visible. The reference is to a member
	// that a call with another texture overwrites, and m_visibleSize belongs to the same texture.
	const Optional<Rect>& CSpriteD3D11T::visibleTexelsOf(const Texture& texture)
	{
		if (texture.id() != m_visibleID)
		{
			m_visibleID = texture.id();
			m_visible = none;
			if (ITovelTexture* textures = TovelEngine::GetTexture())
				m_visible = textures->getVisibleTexels(texture.id());
			m_visibleSize = m_visible ? texture.size() : Size{};
		}
		return m_visible;
	}

	void CSpriteD3D11T::addTexturedRect(const Texture& texture, const FloatRect& rect, const FloatRect& uv, const Color& color)
	{
		// Copies, because TrimAxis moves positions and texture coordinates together.
		FloatRect r = rect, t = uv;
		// Where the texture has transparent margins, the rectangle covers only what can show of it: the same pixels,
		// with fewer of them shaded.
		if (trimAllowed())
		{
			if (const Optional<Rect>& visible = visibleTexelsOf(texture))
			{
				// A width of 0 means no visible texel at all. Otherwise the last texel is
				// inclusive: x = 10 and w = 10 give 10 to 19.
				if (visible->w == 0 || !TrimAxis(r.left, r.right, t.left, t.right, visible->x, visible->x + visible->w - 1, m_visibleSize.width) ||
					!TrimAxis(r.top, r.bottom, t.top, t.bottom, visible->y, visible->y + visible->h - 1, m_visibleSize.height))
					return;
			}
		}
		const Float2 pos[4] = { { r.left, r.top }, { r.right, r.top }, { r.left, r.bottom }, { r.right, r.bottom } };
		writeTexturedQuad(texture, pos, t, color);
	}

	void CSpriteD3D11T::addTexturedQuad(const Texture& texture, const FloatQuad& q, const FloatRect& uv, const Color& color)
	{
		// Corners are reordered as in addQuad. The quad need not be upright, so it is not trimmed.
		const Float2 pos[4] = { q.p0, q.p1, q.p3, q.p2 };
		writeTexturedQuad(texture, pos, uv, color);
	}

	// Draws count indices starting at first, cut to what the mesh has. The offset is added to the
	// positions, and a given colour replaces those of the vertices.
	void CSpriteD3D11T::addMesh(const Optional<Texture>& texture, const SpriteMesh& mesh, uint32 first, uint32 count, const Optional<Float2>& offset,
		const Optional<Color>& color)
	{
		const std::size_t total = mesh.indices.size();
		// Must come before the subtraction below, which would wrap round if first were past the
		// end.
		if (first >= total)
			return;
		const std::size_t drawn = std::min<std::size_t>(count, total - first);
		if (drawn == 0)
			return;
		const std::size_t vertexCount = mesh.vertices.size();
		const auto begin = mesh.indices.begin() + first, end = begin + std::ptrdiff_t(drawn);
		// Only the indices to be drawn are checked, so a bad one elsewhere in the mesh does not
		// stop this part.
		if (std::any_of(begin, end, [vertexCount](uint16 i) { return i >= vertexCount; }))
		{
			refuseIndices();
			return;
		}
		// All vertices are copied even for a small part, because the indices count from the mesh's
		// first vertex.
		const Reservation r = reserve(uint32(std::min<std::size_t>(vertexCount, ~0u)), uint32(drawn));
		if (!r.ok)
			return;
		for (std::size_t i = 0; i < vertexCount; ++i)
		{
			// A copy, so that offset and colour leave the caller's mesh unchanged.
			SpriteVertex v = mesh.vertices[i];
			if (offset)
			{
				v.pos.x += offset->x;
				v.pos.y += offset->y;
			}
			if (color)
				v.color = *color;
			r.vertices[i] = v;
		}
		for (std::size_t i = 0; i < drawn; ++i)
			r.indices[i] = uint16(r.base + begin[std::ptrdiff_t(i)]);
		SpriteShaderMode mode = SpriteShaderMode::Shape;
		// The same choice as in writeQuad, with Shape kept for a mesh without a texture.
		if (texture && moveToAtlas(*texture, uint32(drawn)))
			mode = SpriteShaderMode::Sprite;
		else if (texture)
		{
			setTexture(0, *texture);
			mode = formatOf(*texture) == TextureFormat::A8_Unorm ? SpriteShaderMode::Font : SpriteShaderMode::Sprite;
		}
		addDraw(uint32(drawn), mode);
	}

	void CSpriteD3D11T::addMesh(const Optional<Texture>& texture, const SpriteMesh& mesh, const Optional<Float2>& offset, const Optional<Color>& color)
	{
		addMesh(texture, mesh, 0, uint32(std::min<std::size_t>(mesh.indices.size(), ~0u)), offset, color);
	}
}
