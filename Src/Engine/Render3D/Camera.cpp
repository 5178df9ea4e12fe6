/*
 * Derives the view and projection matrices from the camera's settings and turns screen points back
 * into world positions and rays. set computes the views first and then the projection, which is
 * multiplied with the stored view; settings that give no valid matrix leave the earlier one in
 * use. The free functions at the end do the same conversions with the scene's current camera and
 * the graphics resolution.
 */
#include "Camera.hpp"
#include <algorithm>
#include <cmath>
#include "ITovelScene.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Graphics/ITovelGraphics.hpp"

namespace tvl
{
	namespace
	{
		constexpr int32 DegenerateViewLog = 1601;
		constexpr int32 DegenerateProjectionLog = 1602;
		// The finite distance that updateProjection uses for the infinitely far plane.
		constexpr float FarAway = 1e24f;
	}

	void Camera::set(const Camera& source, const Size& target)
	{
		position = source.position;
		lookAt = source.lookAt;
		up = source.up;
		fovDegrees = source.fovDegrees;
		nearClip = source.nearClip;

		const Float3 eye = ToFloat3(position);
		const Float3 direction{ float(lookAt.x) - eye.x, float(lookAt.y) - eye.y, float(lookAt.z) - eye.z };
		Mat4x4 view, inverseView, worldUpView;
		// The view and its inverse are replaced as a pair, so a failed inversion cannot leave one
		// of them new and the other old.
		if (Mat4x4::LookTo(eye, direction, ToFloat3(up), view) && view.inverse(inverseView))
		{
			m_matrices.view = view;
			m_matrices.inverseView = inverseView;
		}
		else
		{
			LogOnce(LogLevel::Warning, DegenerateViewLog, u"Camera: 視線の方向か上方向が決まらないため、前のビュー行列を使い続けます。");
		}
		// Looking straight up or down has no world-up view; the last one stays.
		if (Mat4x4::LookTo(eye, direction, Float3{ 0, 1, 0 }, worldUpView))
			m_matrices.worldUpView = worldUpView;
		// Has to follow the view update, because viewProjection is built from m_matrices.view.
		updateProjection(target);
	}

	void Camera::updateProjection(const Size& target)
	{
		const float fov = float(fovDegrees * 3.14159265358979323846 / 180.0);
		const float nearPlane = float(nearClip);
		// The negated comparisons also refuse NaN, which a plain test such as fov <= 0 would let
		// through.
		if (target.width <= 0 || target.height <= 0 || !(fov > 0.0f && fov < 3.14159265f) || !(nearPlane > 0.0f))
		{
			LogOnce(LogLevel::Warning, DegenerateProjectionLog, u"Camera: 画角、ニアクリップか画面の大きさが不正なため、前の射影行列を使い続けます。");
			return;
		}
		m_aspect = float(double(target.width) / double(target.height));
		// Near and far swapped for reversed depth; the negated [2][2] keeps depth above 0 towards infinity.
		Mat4x4 projection = Mat4x4::PerspectiveFov(fov, m_aspect, FarAway, nearPlane);
		projection.m[2][2] = -projection.m[2][2];
		m_matrices.projection = projection;
		m_matrices.viewProjection = m_matrices.view * projection;
		Mat4x4 inverse;
		if (m_matrices.viewProjection.inverse(inverse))
			m_matrices.inverseViewProjection = inverse;
	}

	Vec3 Camera::screenToWorld(const Vec2& point, double depth, const Size& resolution) const
	{
		const double w = std::max(1, resolution.width), h = std::max(1, resolution.height);
		// Pixels become clip coordinates from -1 to 1, with y flipped because pixel rows count
		// downwards. In 1280x720 the point (960, 180) gives x = 960 / 640 - 1 = 0.5 and y = -(180
		// / 360 - 1) = 0.5.
		const float x = float(point.x / (w * 0.5) - 1.0);
		const float y = float(-(point.y / (h * 0.5) - 1.0));
		const Float4 p = m_matrices.inverseViewProjection.transform(Float4{ x, y, float(depth), 1.0f });
		// Dividing by w undoes the perspective.
		return Vec3{ p.x / p.w, p.y / p.w, p.z / p.w };
	}

	Ray Camera::screenToRay(const Vec2& point, const Size& resolution) const
	{
		// Depth 1 is the near plane, a finite point in front of the eye; the ray runs from the eye
		// through it.
		const Vec3 p = screenToWorld(point, 1.0, resolution);
		const Vec3 d{ p.x - position.x, p.y - position.y, p.z - position.z };
		const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
		Ray ray;
		ray.origin = position;
		// A zero, infinite or NaN length cannot be normalised, so the ray keeps its default
		// direction.
		if (length > 0.0 && std::isfinite(length))
			ray.direction = Vec3{ d.x / length, d.y / length, d.z / length };
		return ray;
	}

	namespace
	{
		Size Resolution()
		{
			ITovelGraphics* graphics = TovelEngine::GetGraphics();
			return graphics ? graphics->getResolution() : Size{};
		}
	}

	Vec3 ScreenToWorld(const Vec2& point, double depth)
	{
		// Without an engine or a scene the answer is a default value.
		ITovelScene* scene = TovelEngine::Exists() ? TovelEngine::GetScene() : nullptr;
		return scene ? scene->getCamera().screenToWorld(point, depth, Resolution()) : Vec3{};
	}

	Ray ScreenToRay(const Vec2& point)
	{
		ITovelScene* scene = TovelEngine::Exists() ? TovelEngine::GetScene() : nullptr;
		return scene ? scene->getCamera().screenToRay(point, Resolution()) : Ray{};
	}
}
