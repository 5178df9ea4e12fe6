/*
 * Checks the camera's matrices, its conversions from screen points to world points and rays, and
 * what it keeps when its settings are degenerate. Expected values come from a few double-precision
 * vector helpers and the default pose in Eye and Forward, so the camera is compared with numbers
 * it did not compute. The last test runs through the engine: a camera set on the scene has to
 * reach the mouse ray that input works out from a window snapshot.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "Graphics/GraphicsTestSupport.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Render3D/Camera.hpp>
#include <Engine/Render3D/ITovelScene.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Platform/Video/Video.hpp>

namespace tvl
{
	namespace
	{
		struct D3
		{
			double x, y, z;
		};
		// Divides by the length without testing for zero, so the argument must not be the zero
		// vector.
		D3 Normalized(D3 v)
		{
			const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
			return { v.x / l, v.y / l, v.z / l };
		}
		D3 Cross(D3 a, D3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
		double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

		// Depth of a world point through the view-projection: z / w of (p, 1) x VP.
		double Depth(const Mat4x4& vp, D3 p)
		{
			const Float4 c = vp.transform(Float4{ float(p.x), float(p.y), float(p.z), 1.0f });
			return double(c.z) / c.w;
		}

		const D3 Eye{ 0, 4, -16 };
		// From the eye at (0, 4, -16) this leads to (0, 1, 0). The length before normalizing is
		// sqrt(265), about 16.28, which makes y about -0.184.
		const D3 Forward = Normalized({ 0, -3, 16 });
	}

	TEST(CameraTest, DefaultMatricesAgainstAnIndependentComputation)
	{
		Camera camera;
		camera.set(Camera{}, Size{ 640, 480 });
		EXPECT_EQ(camera.aspect(), 1.3333334f);

		// Up cross forward gives right, here (1, 0, 0), and forward cross right gives the camera's
		// own up, about (0, 0.983, 0.184). Swapping the operands would mirror the basis.
		const D3 right = Normalized(Cross({ 0, 1, 0 }, Forward)), up = Cross(Forward, right);
		const D3 axes[3] = { right, up, Forward };
		// Points are row vectors, so the axes stand in the columns and row 3 holds the eye's
		// negated offset along each axis.
		const Mat4x4& v = camera.view();
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(v.m[0][i], axes[i].x, 1e-6) << "axis " << i;
			EXPECT_NEAR(v.m[1][i], axes[i].y, 1e-6) << "axis " << i;
			EXPECT_NEAR(v.m[2][i], axes[i].z, 1e-6) << "axis " << i;
			EXPECT_NEAR(v.m[3][i], -Dot(axes[i], Eye), 1e-5) << "axis " << i;
		}

		// With w equal to view z, depth is m[2][2] + 0.1 / z: 1 at z = 0.1, 0.5 at z = 0.2, then
		// falling towards a tiny positive number. The 22.5 below is half of a 45 degree vertical
		// field of view.
		const Mat4x4& p = camera.projection();
		const double h = 1.0 / std::tan(22.5 * 3.14159265358979323846 / 180.0);
		EXPECT_NEAR(p.m[1][1], h, 1e-5);
		EXPECT_NEAR(p.m[0][0], h / (640.0 / 480.0), 1e-5);
		EXPECT_GT(p.m[2][2], 0.0f);
		EXPECT_LT(p.m[2][2], 1e-20f);
		EXPECT_EQ(p.m[2][3], 1.0f);
		EXPECT_NEAR(p.m[3][2], 0.1, 1e-7);

		const Mat4x4& vp = camera.viewProjection();
		auto along = [&](double d) { return D3{ Eye.x + Forward.x * d, Eye.y + Forward.y * d, Eye.z + Forward.z * d }; };
		EXPECT_NEAR(Depth(vp, along(0.1)), 1.0, 1e-4) << "the near plane is depth 1";
		EXPECT_NEAR(Depth(vp, along(0.2)), 0.5, 1e-4);
		EXPECT_GT(Depth(vp, along(1e6)), 0.0) << "never below 0";

		const Mat4x4 product = vp * camera.inverseViewProjection();
		for (int i = 0; i < 4; ++i)
		{
			for (int j = 0; j < 4; ++j)
				EXPECT_NEAR(product.m[i][j], i == j ? 1.0 : 0.0, 1e-4) << i << "," << j;
		}
	}

	TEST(CameraTest, ScreenPointsAndRays)
	{
		Camera camera;
		const Size size{ 640, 480 };
		camera.set(Camera{}, size);
		const Ray centre = camera.screenToRay(Vec2{ 320, 240 }, size);
		EXPECT_EQ(centre.origin, (Vec3{ 0, 4, -16 }));
		EXPECT_NEAR(centre.direction.x, Forward.x, 1e-5);
		EXPECT_NEAR(centre.direction.y, Forward.y, 1e-5);
		EXPECT_NEAR(centre.direction.z, Forward.z, 1e-5);

		for (const Vec2 point : { Vec2{ 0, 0 }, Vec2{ 639, 10 }, Vec2{ 100, 479 } })
		{
			// Depth is measured along the view axis, so even corner points lie 0.1 along Forward,
			// although they are further than that from the eye.
			const Vec3 w = camera.screenToWorld(point, 1.0, size);
			EXPECT_NEAR(Dot({ w.x - Eye.x, w.y - Eye.y, w.z - Eye.z }, Forward), 0.1, 1e-4) << "on the near plane";
		}
		const Ray topLeft = camera.screenToRay(Vec2{ 0, 0 }, size);
		EXPECT_LT(topLeft.direction.x, 0.0) << "left of the view";
		EXPECT_GT(topLeft.direction.y, Forward.y) << "above the view";
		EXPECT_NEAR(std::sqrt(topLeft.direction.x * topLeft.direction.x + topLeft.direction.y * topLeft.direction.y + topLeft.direction.z * topLeft.direction.z), 1.0, 1e-12);
	}

	TEST(CameraTest, ResizeAndDegenerateSettingsKeepWhatTheyMust)
	{
		Camera camera;
		camera.set(Camera{}, Size{ 640, 480 });
		const Camera before = camera;
		camera.updateProjection(Size{ 800, 600 });
		EXPECT_EQ(camera.view(), before.view());
		EXPECT_EQ(camera.aspect(), 800.0f / 600.0f);
		// 800 x 600 has the same 4:3 ratio as 640 x 480, so only another ratio can show that the
		// projection and what depends on it are rebuilt.
		camera.updateProjection(Size{ 1000, 500 });
		EXPECT_FALSE(camera.projection() == before.projection());
		EXPECT_FALSE(camera.viewProjection() == before.viewProjection());
		EXPECT_FALSE(camera.inverseViewProjection() == before.inverseViewProjection());

		test::LogCapture log;
		const Camera good = camera;
		Camera atTarget;
		atTarget.position = atTarget.lookAt;
		camera.set(atTarget, Size{ 1000, 500 });
		EXPECT_EQ(camera.view(), good.view()) << "eye at the target";
		// This up is parallel to the default view direction, so their cross product is zero and
		// gives no right axis.
		Camera alongUp;
		alongUp.up = Vec3{ 0, -3, 16 };
		camera.set(alongUp, Size{ 1000, 500 });
		EXPECT_EQ(camera.view(), good.view()) << "up along the view";
		EXPECT_TRUE(camera.view().isFinite() && camera.inverseView().isFinite());
		// A zero height gives no usable ratio, so the aspect stays at the 1000 / 500 set before.
		camera.set(Camera{}, Size{ 1000, 0 });
		EXPECT_EQ(camera.projection(), good.projection()) << "zero height";
		EXPECT_EQ(camera.aspect(), 2.0f);
		EXPECT_TRUE(log.sawText(LogLevel::Warning, "Camera: 視線の方向か上方向が決まらないため、前のビュー行列を使い続けます。"));
	}

	TEST(CameraTest, SceneCameraMovesTheMouseRay)
	{
		test::GraphicsEngine g{ test::RecordingFactory(), Size{ 640, 480 } };
		ASSERT_TRUE(g.ok);
		ITovelScene& scene = *TovelEngine::GetScene();
		const Ray centre = ScreenToRay(Vec2{ 320, 240 });
		EXPECT_NEAR(centre.direction.z, Forward.z, 1e-5);

		Camera above;
		above.position = Vec3{ 0, 10, 0 };
		above.lookAt = Vec3{ 0, 0, 0 };
		// The view runs along -y, so up has to be another axis; an up along y would be refused as
		// in the test above.
		above.up = Vec3{ 0, 0, 1 };
		scene.setCamera(above, Size{ 640, 480 });
		EXPECT_EQ(scene.getCamera().position, above.position);

		platform::WindowSnapshot snapshot;
		snapshot.exists = true;
		snapshot.focused = true;
		snapshot.client = { 0, 0, 640, 480 };
		snapshot.cursorX = 320;
		snapshot.cursorY = 240;
		platform::SetWindowSnapshotForTesting(snapshot);
		ITovelInput& input = *TovelEngine::GetInput();
		input.update();
		input.update();
		const Ray ray = input.getMouse().ray;
		// The snapshot is reset before the checks, so that later tests do not see this window.
		platform::SetWindowSnapshotForTesting(platform::WindowSnapshot{});
		EXPECT_EQ(ray.origin, above.position);
		EXPECT_NEAR(ray.direction.y, -1.0, 1e-5) << "straight down through the centre";
	}
}
