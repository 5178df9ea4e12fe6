#pragma once
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Quaternion.hpp"

namespace tvl
{
	// Row vectors multiplied on the left (v x M), left-handed space, rows stored one after another.
	struct alignas(16) Mat4x4
	{
		float m[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };

		static Mat4x4 Identity() { return Mat4x4{}; }
		static Mat4x4 Translation(float x, float y, float z);
		static Mat4x4 Scaling(float x, float y, float z);
		// Third axis along the direction, first along up x direction; false when the axes are degenerate.
		static bool LookTo(const Float3& eye, const Float3& direction, const Float3& up, Mat4x4& out);
		// Depth nearZ..farZ maps to 0..1; swapping the two gives reversed depth.
		static Mat4x4 PerspectiveFov(float fovY, float aspect, float nearZ, float farZ);

		Mat4x4 operator*(const Mat4x4& o) const;
		Float4 transform(const Float4& v) const;
		// False, leaving out alone, when the matrix has no finite inverse.
		bool inverse(Mat4x4& out) const;
		bool isFinite() const;

		bool operator==(const Mat4x4& o) const;
	};
	static_assert(sizeof(Mat4x4) == 64);

	inline Float3 ToFloat3(const Vec3& v) { return Float3{ float(v.x), float(v.y), float(v.z) }; }
}
