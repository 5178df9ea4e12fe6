/*
 * Derives two things from a mesh's vertices and indices: its axis-aligned bounds and smooth vertex
 * normals. The normals are summed in double precision per vertex index and narrowed to float at
 * the end. Vertices that share a position but not an index are not merged, so edges split that way
 * stay hard.
 */
#include "Mesh.hpp"
#include <algorithm>
#include <cmath>

namespace tvl
{
	namespace
	{
		struct V3
		{
			double x, y, z;
			V3 operator-(const V3& o) const { return { x - o.x, y - o.y, z - o.z }; }
			V3 operator+(const V3& o) const { return { x + o.x, y + o.y, z + o.z }; }
			V3 operator*(double s) const { return { x * s, y * s, z * s }; }
		};

		V3 ToV3(const Float3& f) { return { f.x, f.y, f.z }; }
		double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
		V3 Cross(const V3& a, const V3& b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }

		V3 Normalized(const V3& v)
		{
			const double length = std::sqrt(Dot(v, v));
			// A zero vector stays zero, which lets degenerate triangles and unused vertices pass
			// through without NaNs.
			return length > 0.0 ? v * (1.0 / length) : V3{ 0, 0, 0 };
		}

		// The angle between two edges leaving one corner.
		double CornerAngle(const V3& a, const V3& b)
		{
			const V3 ua = Normalized(a), ub = Normalized(b);
			// Rounding can push the dot product of two unit vectors just past 1, where acos would
			// return NaN.
			return std::acos(std::clamp(Dot(ua, ub), -1.0, 1.0));
		}
	}

	tvl::Box MeshData::boundingBox() const
	{
		tvl::Box box;
		// An empty mesh gives the default box, and vertices[0] below is never read.
		if (vertices.empty())
			return box;
		Float3 lo = vertices[0].position, hi = lo;
		for (const MeshVertex& v : vertices)
		{
			lo = Float3{ std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z) };
			hi = Float3{ std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z) };
		}
		const Float3 half{ (hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2 };
		// For x from -1 to 3 the centre is 1 and the size 4. The rotation keeps its default, as
		// the box follows the mesh's own axes.
		box.center = Vec3{ (lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f };
		box.size = Vec3{ half.x * 2.0f, half.y * 2.0f, half.z * 2.0f };
		return box;
	}

	bool MeshData::computeNormals()
	{
		const std::size_t faces = indices.size() / 3;
		for (std::size_t i = 0; i < faces * 3; ++i)
		{
			if (indices[i] >= vertices.size())
				return false;
		}
		std::vector<V3> sums(vertices.size(), V3{ 0, 0, 0 });
		for (std::size_t f = 0; f < faces; ++f)
		{
			const uint32 i0 = indices[3 * f], i1 = indices[3 * f + 1], i2 = indices[3 * f + 2];
			const V3 p0 = ToV3(vertices[i0].position), p1 = ToV3(vertices[i1].position), p2 = ToV3(vertices[i2].position);
			// With clockwise fronts in a left-handed space this cross product points out of the front.
			const V3 n = Normalized(Cross(p1 - p0, p2 - p0));
			// Weighting by angle makes the result independent of how a flat face is cut: two 45
			// degree corners add as much as one of 90.
			sums[i0] = sums[i0] + n * CornerAngle(p1 - p0, p2 - p0);
			sums[i1] = sums[i1] + n * CornerAngle(p2 - p1, p0 - p1);
			sums[i2] = sums[i2] + n * CornerAngle(p0 - p2, p1 - p2);
		}
		for (std::size_t i = 0; i < vertices.size(); ++i)
		{
			// A vertex that no triangle uses ends with a zero normal, replacing the one it had.
			const V3 n = Normalized(sums[i]);
			vertices[i].normal = Float3{ float(n.x), float(n.y), float(n.z) };
		}
		return true;
	}
}
