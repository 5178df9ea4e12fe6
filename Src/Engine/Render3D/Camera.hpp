#pragma once
#include "Mat4x4.hpp"

namespace tvl
{
	// 0 none, 1 (the default) to 3 the presets 20, 25 and 39.
	enum class FXAAQuality : uint32 { None = 0, Q20 = 1, Q25 = 2, Q39 = 3 };

	// The 3D camera with the matrices derived from it. The projection has reversed depth:
	// the near plane maps to 1 and infinity towards 0.
	class Camera
	{
	public:
		Vec3 position{ 0, 4, -16 };
		Vec3 lookAt{ 0, 1, 0 };
		Vec3 up{ 0, 1, 0 };
		double fovDegrees = 45;
		double nearClip = 0.1;

		// Copies the five settings and derives the matrices for the target size. A setting that gives
		// no valid matrix (eye at the target, up along the view, a zero size) keeps the last good ones.
		void set(const Camera& source, const Size& target);
		void updateProjection(const Size& target);

		const Mat4x4& view() const { return m_matrices.view; }
		const Mat4x4& inverseView() const { return m_matrices.inverseView; }
		const Mat4x4& worldUpView() const { return m_matrices.worldUpView; }
		const Mat4x4& projection() const { return m_matrices.projection; }
		const Mat4x4& viewProjection() const { return m_matrices.viewProjection; }
		const Mat4x4& inverseViewProjection() const { return m_matrices.inverseViewProjection; }
		float aspect() const { return m_aspect; }

		// A pixel of a target of the resolution, at a depth (1 is the near plane), in world space.
		Vec3 screenToWorld(const Vec2& point, double depth, const Size& resolution) const;
		Ray screenToRay(const Vec2& point, const Size& resolution) const;

	private:
		struct Matrices
		{
			Mat4x4 view, inverseView, worldUpView, projection, viewProjection, inverseViewProjection;
		};
		Matrices m_matrices;
		float m_aspect = 1.0f;
	};

	// Through the scene's camera and the graphics component's resolution.
	Vec3 ScreenToWorld(const Vec2& point, double depth);
	Ray ScreenToRay(const Vec2& point);
}
