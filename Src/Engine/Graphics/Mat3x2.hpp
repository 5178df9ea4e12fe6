#pragma once

namespace tvl
{
	// A 2D affine transform for row vectors: (x, y) maps to (x·_11 + y·_21 + _31, x·_12 + y·_22 + _32).
	struct Mat3x2
	{
		float _11 = 1.0f, _12 = 0.0f;
		float _21 = 0.0f, _22 = 1.0f;
		float _31 = 0.0f, _32 = 0.0f;

		static constexpr Mat3x2 Identity() { return Mat3x2{}; }
		static constexpr Mat3x2 Translate(float tx, float ty) { return Mat3x2{ 1.0f, 0.0f, 0.0f, 1.0f, tx, ty }; }

		// A applies first, then B.
		constexpr Mat3x2 operator*(const Mat3x2& b) const
		{
			return Mat3x2{
				_11 * b._11 + _12 * b._21, _11 * b._12 + _12 * b._22,
				_21 * b._11 + _22 * b._21, _21 * b._12 + _22 * b._22,
				_31 * b._11 + _32 * b._21 + b._31, _31 * b._12 + _32 * b._22 + b._32,
			};
		}
	};
}
