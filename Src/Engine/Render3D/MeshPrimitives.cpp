/*
 * Generates the vertices and indices of the basic shapes from their sizes and a quality, the
 * number of steps around a circle. Triangles are wound clockwise as seen from the side their
 * normals point to. Vertices are repeated wherever a normal or texture coordinate has to jump,
 * such as at box edges, cap rims and texture seams. The index loops rely on the exact vertex
 * layout written just before them, so the two must change together.
 */
#include "Mesh.hpp"
#include <algorithm>
#include <cmath>

namespace tvl
{
	namespace
	{
		constexpr float TwoPi = 6.2831855f;

		uint32 Clamp(uint32 quality, uint32 lo, uint32 hi)
		{
			return std::clamp(quality, lo, hi);
		}

		float Angle(uint32 k, uint32 q)
		{
			// q cannot be zero here, as the callers clamp it to at least 4. Step 1 of 4 is a
			// quarter turn.
			return float(k) * TwoPi / float(q);
		}

		Float3 PlaneNormal(PlaneOrientation orientation)
		{
			switch (orientation)
			{
			case PlaneOrientation::XZ: return { 0, 1, 0 };
			case PlaneOrientation::XY: return { 0, 0, -1 };
			case PlaneOrientation::YZ: return { 1, 0, 0 };
			default: return { 0, 0, 0 };
			}
		}
	}

	MeshData MeshData::Box(const Vec3& size, bool flip)
	{
		const float hx = float(size.x) / 2, hy = float(size.y) / 2, hz = float(size.z) / 2;
		struct Face
		{
			Float3 normal;
			Float3 corners[4];
		};
		// Corners run top left, top right, bottom left, bottom right as seen from outside,
		// matching the order of uvs. Each face has its own four vertices because the three faces
		// at a corner need different normals.
		const Face faces[6] = {
			{ { 0, 0, -1 }, { { -hx, hy, -hz }, { hx, hy, -hz }, { -hx, -hy, -hz }, { hx, -hy, -hz } } },
			{ { 1, 0, 0 }, { { hx, hy, -hz }, { hx, hy, hz }, { hx, -hy, -hz }, { hx, -hy, hz } } },
			{ { 0, 0, 1 }, { { hx, hy, hz }, { -hx, hy, hz }, { hx, -hy, hz }, { -hx, -hy, hz } } },
			{ { 0, 1, 0 }, { { -hx, hy, hz }, { hx, hy, hz }, { -hx, hy, -hz }, { hx, hy, -hz } } },
			{ { -1, 0, 0 }, { { -hx, hy, hz }, { -hx, hy, -hz }, { -hx, -hy, hz }, { -hx, -hy, -hz } } },
			{ { 0, -1, 0 }, { { -hx, -hy, -hz }, { hx, -hy, -hz }, { -hx, -hy, hz }, { hx, -hy, hz } } },
		};
		const Float2 uvs[4] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
		// Inside out: every position and uv is mirrored through the origin, normals and winding stay.
		const float s = flip ? -1.0f : 1.0f;

		MeshData data;
		data.vertices.reserve(24);
		data.indices.reserve(36);
		for (uint32 f = 0; f < 6; ++f)
		{
			for (uint32 k = 0; k < 4; ++k)
			{
				const Float3& p = faces[f].corners[k];
				// When flipped, the face with normal -z moves to the +z side, so its unchanged
				// normal now points into the box.
				data.vertices.push_back({ { s * p.x, s * p.y, s * p.z }, faces[f].normal, { s * uvs[k].x, s * uvs[k].y } });
			}
			const uint32 b = 4 * f;
			// The two triangles share the diagonal from b + 1 to b + 2. Face 2 starts at b = 8 and
			// gives 8, 9, 10 and 10, 9, 11.
			data.indices.insert(data.indices.end(), { b, b + 1, b + 2, b + 2, b + 1, b + 3 });
		}
		return data;
	}

	MeshData MeshData::Plane(const Vec2& size, const Vec2& uvSize, const Vec2& uvOrigin, PlaneOrientation orientation)
	{
		const float sx = float(size.x) / 2, sy = float(size.y) / 2;
		Float3 corners[4] = {};
		switch (orientation)
		{
		case PlaneOrientation::XZ:
			corners[0] = { -sx, 0, sy }, corners[1] = { sx, 0, sy }, corners[2] = { -sx, 0, -sy }, corners[3] = { sx, 0, -sy };
			break;
		case PlaneOrientation::XY:
			corners[0] = { -sx, sy, 0 }, corners[1] = { sx, sy, 0 }, corners[2] = { -sx, -sy, 0 }, corners[3] = { sx, -sy, 0 };
			break;
		case PlaneOrientation::YZ:
			// Here size.x is the extent along y and size.y along z, so u runs along size.y.
			corners[0] = { 0, sx, -sy }, corners[1] = { 0, sx, sy }, corners[2] = { 0, -sx, -sy }, corners[3] = { 0, -sx, sy };
			break;
		// An unknown orientation leaves the corners at the origin with a zero normal, so both
		// triangles have no area.
		default:
			break;
		}
		const float ou = float(uvOrigin.x), ov = float(uvOrigin.y), uw = float(uvSize.x), uh = float(uvSize.y);
		const Float2 uvs[4] = { { ou, ov }, { ou + uw, ov }, { ou, ov + uh }, { ou + uw, ov + uh } };
		const Float3 normal = PlaneNormal(orientation);
		MeshData data;
		for (uint32 k = 0; k < 4; ++k)
			data.vertices.push_back({ corners[k], normal, uvs[k] });
		data.indices = { 0, 1, 2, 2, 1, 3 };
		return data;
	}

	MeshData MeshData::Billboard(const Vec2& size, const Vec2& uvSize, const Vec2& uvOrigin)
	{
		return Plane(size, uvSize, uvOrigin, PlaneOrientation::XY);
	}

	MeshData MeshData::Disc(double radius, PlaneOrientation orientation, uint32 quality)
	{
		// Fewer than 4 or more than 1000 steps are quietly clamped, so the vertex count can differ
		// from what the caller's quality suggests.
		const uint32 q = Clamp(quality, 4, 1000);
		const float r = float(radius);
		const Float3 normal = PlaneNormal(orientation);
		MeshData data;
		data.vertices.reserve(q + 1);
		// Vertex 0 is the centre and 1 to q are the rim, which is what the triangle fan below
		// indexes.
		data.vertices.push_back({ { 0, 0, 0 }, normal, { 0.5f, 0.5f } });
		for (uint32 k = 0; k < q; ++k)
		{
			const float a = Angle(k, q), s = std::sin(a), c = std::cos(a);
			Float3 p{};
			switch (orientation)
			{
			case PlaneOrientation::XZ: p = { r * s, 0, r * c }; break;
			case PlaneOrientation::XY: p = { r * s, r * c, 0 }; break;
			case PlaneOrientation::YZ: p = { 0, r * c, r * s }; break;
			default: break;
			}
			data.vertices.push_back({ p, normal, { 0.5f - 0.5f * s, 0.5f - 0.5f * c } });
		}
		data.indices.reserve(3 * q);
		for (uint32 k = 1; k < q; ++k)
			data.indices.insert(data.indices.end(), { 0, k, k + 1 });
		// Closes the fan from the last rim vertex to the first. With q = 4 the triangles are (0,
		// 1, 2), (0, 2, 3), (0, 3, 4) and (0, 4, 1).
		data.indices.insert(data.indices.end(), { 0, q, 1 });
		return data;
	}

	MeshData MeshData::Cylinder(double radius, double height, uint32 quality)
	{
		const uint32 q = Clamp(quality, 4, 1000);
		const float r = float(radius), c = float(height) / 2;
		MeshData data;
		std::vector<MeshVertex>& v = data.vertices;
		// Layout: bottom centre 0, bottom rim 1 to q, top centre q + 1, top rim up to 2q + 1, then
		// top and bottom pairs for the side, and a seam pair last. With q = 4 the side starts at
		// 10, the seam pair is 18 and 19, and there are 20 vertices.
		v.resize(4 * q + 4);
		v[0] = { { 0, -c, 0 }, { 0, -1, 0 }, { 0.5f, 0.5f } };
		v[q + 1] = { { 0, c, 0 }, { 0, 1, 0 }, { 0.5f, 0.5f } };
		for (uint32 i = 0; i < q; ++i)
		{
			const float a = Angle(i, q), s = std::sin(a), o = std::cos(a);
			v[1 + i] = { { r * s, -c, r * o }, { 0, -1, 0 }, { 0.5f + 0.5f * s, 0.5f + 0.5f * o } };
			v[q + 2 + i] = { { r * s, c, r * o }, { 0, 1, 0 }, { 0.5f + 0.5f * s, 0.5f - 0.5f * o } };
			// u falls as the angle grows, because seen from outside the angle runs right to left;
			// the texture is therefore not mirrored.
			const float u = 1.0f - float(i) / float(q);
			v[2 * q + 2 + 2 * i] = { { r * s, c, r * o }, { s, 0, o }, { u, 0 } };
			v[2 * q + 3 + 2 * i] = { { r * s, -c, r * o }, { s, 0, o }, { u, 1 } };
		}
		// Repeats the side's first pair with u = 0 instead of 1. Without it the last quad would
		// run from u = 1/q back to 1 and squeeze nearly the whole texture into one step.
		v[4 * q + 2] = { { 0, c, r }, { 0, 0, 1 }, { 0, 0 } };
		v[4 * q + 3] = { { 0, -c, r }, { 0, 0, 1 }, { 0, 1 } };

		std::vector<uint32>& x = data.indices;
		x.reserve(12 * q);
		for (uint32 k = 1; k < q; ++k)
			x.insert(x.end(), { k + 1, k, 0 });
		x.insert(x.end(), { 1, q, 0 });
		for (uint32 j = 0; j + 1 < q; ++j)
			x.insert(x.end(), { q + 1, q + 2 + j, q + 3 + j });
		x.insert(x.end(), { q + 1, 2 * q + 1, q + 2 });
		for (uint32 j = 0; j < q; ++j)
		{
			const uint32 t = 2 * q + 2 + 2 * j, b = t + 1;
			// The last quad ends at the seam pair instead of the first pair: with q = 4 and j = 3,
			// t is 16 and t2 is 18.
			const uint32 t2 = (j + 1 < q) ? t + 2 : 4 * q + 2, b2 = t2 + 1;
			x.insert(x.end(), { t2, t, b2, b, b2, t });
		}
		return data;
	}

	MeshData MeshData::Cone(double radius, double height, uint32 quality)
	{
		const uint32 q = Clamp(quality, 4, 1000);
		const float r = float(radius), h = float(height);
		MeshData data;
		std::vector<MeshVertex>& v = data.vertices;
		// The base lies at y = 0 and the apex at y = h, unlike the cylinder, which is centred.
		// After the base centre and rim come q + 1 pairs of apex and rim vertex; the apex is
		// repeated so that each side triangle can have its own normal there.
		v.resize(3 * q + 3);
		v[0] = { { 0, 0, 0 }, { 0, -1, 0 }, { 0.5f, 0.5f } };
		for (uint32 i = 0; i < q; ++i)
		{
			const float a = Angle(i, q), s = std::sin(a), o = std::cos(a);
			v[1 + i] = { { r * s, 0, r * o }, { 0, -1, 0 }, { 0.5f + 0.5f * s, 0.5f + 0.5f * o } };
			// The side normals are horizontal and do not depend on the height.
			v[q + 1 + 2 * i] = { { 0, h, 0 }, { s, 0, o }, { 0.5f, 0.5f } };
			v[q + 2 + 2 * i] = { { r * s, 0, r * o }, { s, 0, o }, { 0.5f + 0.5f * s, 0.5f - 0.5f * o } };
		}
		const float aq = Angle(q, q), sq = std::sin(aq), oq = std::cos(aq);
		// Nothing indexes the last apex; it is kept so that the vertex numbering stays as it is.
		v[3 * q + 1] = { { 0, h, 0 }, { sq, 0, oq }, { 0.5f, 0.5f } };
		// The position is written out instead of taken from sq, because the sine of the rounded
		// full turn is not exactly 0. It meets the first rim vertex without a gap.
		v[3 * q + 2] = { { 0, 0, r }, { sq, 0, oq }, { 0.5f, 0 } };

		std::vector<uint32>& x = data.indices;
		x.reserve(6 * q);
		for (uint32 k = 1; k < q; ++k)
			x.insert(x.end(), { k + 1, k, 0 });
		x.insert(x.end(), { 1, q, 0 });
		for (uint32 j = 0; j < q; ++j)
			x.insert(x.end(), { q + 1 + 2 * j, q + 2 + 2 * j, q + 4 + 2 * j });
		return data;
	}

	MeshData MeshData::Sphere(double radius, uint32 quality, bool flip)
	{
		const uint32 q = Clamp(quality, 4, 100);
		// There are 2q steps around, and one more column repeats the first position with u = 1 to
		// close the texture. With q = 4 that makes 5 rows of 9, or 45 vertices.
		const uint32 w = 2 * q + 1;
		const float r = float(radius);
		const float rowStep = 180.0f / float(q), columnStep = 360.0f / float(2 * q);
		constexpr double ToRadians = 3.14159265358979323846 / 180.0;
		const float n = flip ? -1.0f : 1.0f;

		MeshData data;
		data.vertices.reserve(std::size_t(q + 1) * w);
		for (uint32 i = 0; i <= q; ++i)
		{
			// phi runs from the +y pole down to the -y pole, and theta from +x towards +z.
			const float phi = float(double(float(i) * rowStep) * ToRadians);
			const float sp = std::sin(phi), cp = std::cos(phi);
			for (uint32 j = 0; j < w; ++j)
			{
				const float theta = float(double(float(j) * columnStep) * ToRadians);
				const float st = std::sin(theta), ct = std::cos(theta);
				data.vertices.push_back({ { r * ct * sp, r * cp, r * st * sp }, { n * ct * sp, n * cp, n * st * sp },
					{ float(j) / float(2 * q), float(i) / float(q) } });
			}
		}
		data.indices.reserve(std::size_t(12) * q * q);
		for (uint32 i = 0; i < q; ++i)
		{
			for (uint32 j = 0; j < 2 * q; ++j)
			{
				// Each quad joins row i to the row w vertices later. With q = 4, i = 1 and j = 2,
				// a is 11 and the triangles are 11, 12, 20 and 21, 20, 12. At a pole the row
				// shrinks to a point, so one triangle of each quad there has practically no area.
				const uint32 a = i * w + j;
				if (flip)
					data.indices.insert(data.indices.end(), { a + 1, a + w, a + w + 1, a + w, a + 1, a });
				else
					data.indices.insert(data.indices.end(), { a, a + 1, a + w, a + w + 1, a + w, a + 1 });
			}
		}
		return data;
	}
}
