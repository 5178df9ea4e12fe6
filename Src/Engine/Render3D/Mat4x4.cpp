/*
 * Builds, combines and inverts 4x4 transforms for row vectors. Translation therefore sits in the
 * fourth row, and in a product the left factor acts first, so a point goes through world, view and
 * projection as v * W * V * P. LookTo and inverse can fail; both work in locals and write their
 * result only after a finite check, so a false return leaves the caller's matrix as it was.
 */
#include "Mat4x4.hpp"
#include <cmath>
#include <cstring>

namespace tvl
{
	namespace
	{
		float Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

		Float3 Cross(const Float3& a, const Float3& b)
		{
			return Float3{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
		}

		// Leaves v unchanged on failure. The test is written as !(length > 0) so that a NaN length
		// is refused along with zero.
		bool Normalize(Float3& v)
		{
			const float length = std::sqrt(Dot(v, v));
			if (!(length > 0.0f) || !std::isfinite(length))
				return false;
			v = Float3{ v.x / length, v.y / length, v.z / length };
			return true;
		}
	}

	Mat4x4 Mat4x4::Translation(float x, float y, float z)
	{
		Mat4x4 r;
		// With w = 1 a point picks up this row once; a direction with w = 0 is not moved by it.
		r.m[3][0] = x;
		r.m[3][1] = y;
		r.m[3][2] = z;
		return r;
	}

	Mat4x4 Mat4x4::Scaling(float x, float y, float z)
	{
		Mat4x4 r;
		r.m[0][0] = x;
		r.m[1][1] = y;
		r.m[2][2] = z;
		return r;
	}

	bool Mat4x4::LookTo(const Float3& eye, const Float3& direction, const Float3& up, Mat4x4& out)
	{
		Float3 r2 = direction;
		if (!Normalize(r2))
			return false;
		// Fails when up is zero or parallel to the direction, because the cross product then has
		// no length.
		Float3 r0 = Cross(up, r2);
		if (!Normalize(r0))
			return false;
		// Needs no normalizing: r2 and r0 are already unit length and perpendicular.
		const Float3 r1 = Cross(r2, r0);
		const Float3 negEye{ -eye.x, -eye.y, -eye.z };
		Mat4x4 v;
		const Float3 axes[3] = { r0, r1, r2 };
		for (int i = 0; i < 3; ++i)
		{
			// The axes go into the columns, so multiplying a row vector takes its dot product with
			// each axis. The last row moves the eye to the origin: for an eye at (0, 0, -5)
			// looking along +z, m[3][2] is 5, and the world origin lands at view depth 5.
			v.m[0][i] = axes[i].x;
			v.m[1][i] = axes[i].y;
			v.m[2][i] = axes[i].z;
			v.m[3][i] = Dot(axes[i], negEye);
		}
		v.m[0][3] = v.m[1][3] = v.m[2][3] = 0.0f;
		v.m[3][3] = 1.0f;
		// Unit axes can still meet an infinite or huge eye position, which shows up in the
		// translation row.
		if (!v.isFinite())
			return false;
		out = v;
		return true;
	}

	Mat4x4 Mat4x4::PerspectiveFov(float fovY, float aspect, float nearZ, float farZ)
	{
		// The cotangent of half the vertical angle: 90 degrees gives 1. The angle must not be
		// zero, nor aspect zero, nor nearZ equal to farZ, since each is divided by without a
		// check.
		const float h = std::cos(0.5f * fovY) / std::sin(0.5f * fovY);
		const float w = h / aspect;
		// With nearZ 1 and farZ 3, range is 1.5 and m[3][2] is -1.5. Depth 1 gives (1.5 - 1.5) / 1
		// = 0, and depth 3 gives (4.5 - 1.5) / 3 = 1.
		const float range = farZ / (farZ - nearZ);
		Mat4x4 p;
		p.m[0][0] = w;
		p.m[1][1] = h;
		p.m[2][2] = range;
		// Copies the view depth into w, which the later perspective divide uses; m[3][3] has to be
		// cleared because a new matrix starts as identity.
		p.m[2][3] = 1.0f;
		p.m[3][2] = -range * nearZ;
		p.m[3][3] = 0.0f;
		return p;
	}

	Mat4x4 Mat4x4::operator*(const Mat4x4& o) const
	{
		Mat4x4 r;
		for (int i = 0; i < 4; ++i)
		{
			for (int j = 0; j < 4; ++j)
				r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
		}
		return r;
	}

	Float4 Mat4x4::transform(const Float4& v) const
	{
		float r[4];
		for (int j = 0; j < 4; ++j)
			r[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + v.w * m[3][j];
		return Float4{ r[0], r[1], r[2], r[3] };
	}

	bool Mat4x4::inverse(Mat4x4& out) const
	{
		// Cofactors in double: the reversed-depth projection mixes 1e-25 with 1.
		double a[16];
		for (int i = 0; i < 16; ++i)
			a[i] = m[i / 4][i % 4];
		double inv[16];
		// inv is the transposed cofactor matrix, stored row by row like a, so only the division by
		// the determinant is left to do.
		inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
		inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
		inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
		inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
		inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
		inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
		inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
		inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
		inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
		inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
		inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
		inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
		inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
		inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
		inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
		inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
		// Expands along the first row of a, reusing the cofactors in the first column of inv.
		const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
		if (det == 0.0 || !std::isfinite(det))
			return false;
		Mat4x4 r;
		for (int i = 0; i < 16; ++i)
			r.m[i / 4][i % 4] = float(inv[i] / det);
		// A tiny but nonzero determinant can push an element past the float range, so the narrowed
		// result is checked again.
		if (!r.isFinite())
			return false;
		out = r;
		return true;
	}

	bool Mat4x4::isFinite() const
	{
		for (const auto& row : m)
		{
			for (const float v : row)
			{
				if (!std::isfinite(v))
					return false;
			}
		}
		return true;
	}

	bool Mat4x4::operator==(const Mat4x4& o) const
	{
		// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals one with
		// the same bits.
		return std::memcmp(m, o.m, sizeof(m)) == 0;
	}
}
