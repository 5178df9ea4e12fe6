/*
 * Checks the mesh generators and the component that turns their data into device buffers. The
 * MeshDataTest cases work on plain vertex and index arrays: counts, winding against normals,
 * bounding boxes and computed normals. The MeshComponentTest cases start an engine on a recording
 * device, so buffer contents, bindings and forced failures can be inspected through the component.
 * Throughout, id 0 stands for a failed creation and also answers queries as the Null mesh.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "Graphics/GraphicsTestSupport.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Render3D/CMeshD3D11.hpp>
#include <Engine/Render3D/CPrimitive.hpp>

namespace tvl
{
	namespace
	{
		struct V
		{
			double x, y, z;
		};
		V Sub(const Float3& a, const Float3& b) { return { double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z }; }
		V Cross(const V& a, const V& b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
		double Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
		V ToV(const Float3& f) { return { f.x, f.y, f.z }; }

		// For every triangle with an area: the winding's normal (clockwise fronts) points away from the
		// solid's centre (towards it when inward) and agrees with the vertex normals.
		void ExpectFacing(const MeshData& m, bool inward, const char* what)
		{
			// An ASSERT here leaves only this helper; the calling test goes on with its next
			// solid.
			ASSERT_EQ(m.indices.size() % 3, 0u) << what;
			const Vec3 c = m.boundingBox().center;
			// Counts the triangles really compared, so that a mesh of nothing but collapsed
			// triangles cannot pass.
			std::size_t checked = 0;
			for (std::size_t t = 0; t < m.indices.size(); t += 3)
			{
				// at() throws on an index past the vertices, where operator[] would read outside
				// the array.
				const MeshVertex& a = m.vertices.at(m.indices[t]);
				const MeshVertex& b = m.vertices.at(m.indices[t + 1]);
				const MeshVertex& d = m.vertices.at(m.indices[t + 2]);
				// The cross product of two edges is perpendicular to the triangle, its sign
				// follows the winding, and its length is twice the area, which is what the next
				// test measures.
				const V n = Cross(Sub(b.position, a.position), Sub(d.position, a.position));
				if (std::sqrt(Dot(n, n)) < 1e-6)  // the poles' collapsed cells, float noise aside
					continue;
				++checked;
				// From the box's centre to the triangle's centroid. The solids passed in are
				// convex, so an outward normal has a positive dot product with this, and an inward
				// one a negative.
				const V out{ (a.position.x + b.position.x + d.position.x) / 3.0 - c.x, (a.position.y + b.position.y + d.position.y) / 3.0 - c.y,
					(a.position.z + b.position.z + d.position.z) / 3.0 - c.z };
				EXPECT_GT(Dot(n, out) * (inward ? -1 : 1), 0.0) << what << " triangle " << t / 3;
				for (const MeshVertex* v : { &a, &b, &d })
					EXPECT_GT(Dot(n, ToV(v->normal)), 0.0) << what << " triangle " << t / 3 << " disagrees with its vertex normals";
			}
			EXPECT_GT(checked, 0u) << what;
		}
	}

	TEST(MeshDataTest, GeneratorCountsWithQualityClamps)
	{
		struct Case
		{
			const char* what;
			MeshData data;
			std::size_t vertices, indices;
		};
		// With n as the clamped quality, a disc has n + 1 vertices and 3n indices, a cylinder 4(n
		// + 1) and 12n, a cone 3(n + 1) and 6n, a sphere (n + 1)(2n + 1) and 12n². Quality 2 on a
		// disc counts as 4, giving 5 and 12, and 5000 as 1000, giving 1001 and 3000. A sphere
		// stays within 4 to 100, so quality 1 gives 5 x 9 vertices and 4 x 8 x 6 = 192 indices.
		const Case cases[] = {
			{ "box", MeshData::Box({ 1, 1, 1 }, false), 24, 36 },
			{ "plane", MeshData::Plane({ 1, 1 }, { 1, 1 }, { 0, 0 }, PlaneOrientation::XZ), 4, 6 },
			{ "disc q2", MeshData::Disc(1, PlaneOrientation::XZ, 2), 5, 12 },
			{ "disc q63", MeshData::Disc(1, PlaneOrientation::XZ, 63), 64, 189 },
			{ "disc q5000", MeshData::Disc(1, PlaneOrientation::XY, 5000), 1001, 3000 },
			{ "cylinder q63", MeshData::Cylinder(1, 1, 63), 256, 756 },
			{ "cylinder q0", MeshData::Cylinder(1, 1, 0), 20, 48 },
			{ "cone q63", MeshData::Cone(1, 1, 63), 192, 378 },
			{ "sphere q24", MeshData::Sphere(1, 24, false), 1225, 6912 },
			{ "sphere q500", MeshData::Sphere(1, 500, false), 101 * 201, 120000 },
			{ "sphere q1", MeshData::Sphere(1, 1, true), 5 * 9, 12 * 16 },
		};
		for (const Case& c : cases)
		{
			EXPECT_EQ(c.data.vertices.size(), c.vertices) << c.what;
			EXPECT_EQ(c.data.indices.size(), c.indices) << c.what;
			// ASSERT rather than EXPECT, so that a broken generator stops at its first bad index
			// instead of reporting thousands.
			for (const uint32 i : c.data.indices)
				ASSERT_LT(i, c.data.vertices.size()) << c.what;
		}
	}

	TEST(MeshDataTest, SolidsFaceOutwardAndFlippedOnesInward)
	{
		ExpectFacing(MeshData::Box({ 2, 1, 3 }, false), false, "box");
		ExpectFacing(MeshData::Sphere(1, 12, false), false, "sphere");
		ExpectFacing(MeshData::Cylinder(1, 2, 16), false, "cylinder");
		ExpectFacing(MeshData::Cone(1, 1, 16), false, "cone");
		ExpectFacing(MeshData::Box({ 2, 1, 3 }, true), true, "flipped box");
		ExpectFacing(MeshData::Sphere(1, 12, true), true, "flipped sphere");
	}

	// A flat shape has no inside to compare with, so ExpectFacing does not fit; only the winding
	// and the stored normal are held against each other.
	TEST(MeshDataTest, PlanesAndDiscsFaceTheirNormal)
	{
		for (const PlaneOrientation o : { PlaneOrientation::XZ, PlaneOrientation::XY, PlaneOrientation::YZ })
		{
			for (const MeshData& m : { MeshData::Plane({ 2, 1 }, { 1, 1 }, { 0, 0 }, o), MeshData::Disc(1, o, 8) })
			{
				for (std::size_t t = 0; t < m.indices.size(); t += 3)
				{
					const MeshVertex& a = m.vertices[m.indices[t]];
					const V n = Cross(Sub(m.vertices[m.indices[t + 1]].position, a.position), Sub(m.vertices[m.indices[t + 2]].position, a.position));
					EXPECT_GT(Dot(n, ToV(a.normal)), 0.0) << "orientation " << uint32(o) << " triangle " << t / 3;
				}
			}
		}
		EXPECT_EQ(MeshData::Plane({ 1, 1 }, { 1, 1 }, { 0, 0 }, PlaneOrientation::XY).vertices[0].normal, (Float3{ 0, 0, -1 }));
		// The cast makes a value outside the three orientations tested above; its vertices all
		// have to stay at the origin.
		const MeshData odd = MeshData::Plane({ 1, 1 }, { 1, 1 }, { 0, 0 }, PlaneOrientation(7));
		for (const MeshVertex& v : odd.vertices)
			EXPECT_EQ(v.position, (Float3{})) << "an unknown orientation gives a collapsed plane";
	}

	TEST(MeshDataTest, TableDetails)
	{
		// Negating both edges of a triangle leaves their cross product unchanged, so a box
		// mirrored through its centre can keep its normals and indices and still face inward. The
		// v coordinate is negated, not mirrored within 0 to 1: a v of 1 becomes -1.
		const MeshData flipped = MeshData::Box({ 1, 1, 1 }, true), box = MeshData::Box({ 1, 1, 1 }, false);
		for (std::size_t i = 0; i < box.vertices.size(); ++i)
		{
			EXPECT_EQ(flipped.vertices[i].normal, box.vertices[i].normal);
			EXPECT_EQ(flipped.vertices[i].position.x, -box.vertices[i].position.x);
			EXPECT_EQ(flipped.vertices[i].texcoord.y, -box.vertices[i].texcoord.y);
		}
		EXPECT_EQ(flipped.indices, box.indices);

		// Quality 24 gives 49 columns in a row, so vertex 48 is the last one of the first row.
		const MeshData sphere = MeshData::Sphere(1, 24, false);
		EXPECT_FLOAT_EQ(sphere.vertices[48].texcoord.x, 1.0f) << "the seam column repeats column 0 with u = 1";
		EXPECT_NEAR(sphere.vertices[48].position.x, sphere.vertices[0].position.x, 1e-6);

		// A cylinder is centred on the origin, from y = -0.5 to 0.5, while a cone of the same
		// height reaches from y = 0 to 1.
		const Box cylinder = MeshData::Cylinder(1, 1, 63).boundingBox(), cone = MeshData::Cone(1, 1, 63).boundingBox();
		EXPECT_DOUBLE_EQ(cylinder.center.y, 0.0);
		EXPECT_DOUBLE_EQ(cylinder.size.y, 1.0);
		EXPECT_DOUBLE_EQ(cone.center.y, 0.5);
		EXPECT_DOUBLE_EQ(cone.size.y, 1.0);

		// Vertex 1 is at angle 0, where sin is 0 and cos is 1, so its uv is (0.5, 0). The cone of
		// quality 4 has 3 x 5 = 15 vertices, and its last, 14, closes the circle at the same uv.
		// Both comparisons are exact, so the closing angle may leave no rounding error.
		const MeshData disc = MeshData::Disc(1, PlaneOrientation::XZ, 4);
		EXPECT_EQ(disc.vertices[1].texcoord, (Float2{ 0.5f, 0.0f })) << "uv (0.5 - 0.5 sin, 0.5 - 0.5 cos)";
		EXPECT_EQ(MeshData::Cone(1, 1, 4).vertices[14].texcoord, (Float2{ 0.5f, 0.0f })) << "seam rim";
	}

	TEST(MeshDataTest, BoundingBoxes)
	{
		EXPECT_EQ(MeshData().boundingBox(), Box{});
		// A single vertex gives a box of zero size at that point, not the default box that empty
		// data gives.
		MeshData one({ { { 1, 2, 3 }, {}, {} } }, {});
		const Box single = one.boundingBox();
		EXPECT_EQ(single.center, (Vec3{ 1, 2, 3 }));
		EXPECT_EQ(single.size, (Vec3{ 0, 0, 0 }));
		EXPECT_EQ(single.rotation, Quaternion{});
		const Box box = MeshData::Box({ 2, 4, 6 }, false).boundingBox();
		EXPECT_EQ(box.center, (Vec3{ 0, 0, 0 }));
		EXPECT_EQ(box.size, (Vec3{ 2, 4, 6 }));
	}

	TEST(MeshDataTest, ComputedNormalsOfABoxAreItsFaceNormals)
	{
		const MeshData box = MeshData::Box({ 1, 1, 1 }, false);
		// The normals are cleared first, so that the old values cannot pass for computed ones.
		// Each face of the box has its own four vertices, so no normal is blended across an edge.
		MeshData zeroed = box;
		for (MeshVertex& v : zeroed.vertices)
			v.normal = {};
		ASSERT_TRUE(zeroed.computeNormals());
		for (std::size_t i = 0; i < box.vertices.size(); ++i)
		{
			EXPECT_NEAR(zeroed.vertices[i].normal.x, box.vertices[i].normal.x, 1e-6) << i;
			EXPECT_NEAR(zeroed.vertices[i].normal.y, box.vertices[i].normal.y, 1e-6) << i;
			EXPECT_NEAR(zeroed.vertices[i].normal.z, box.vertices[i].normal.z, 1e-6) << i;
		}

		// A shared vertex takes the angle-weighted mean: two faces of a right-angled corner meet at 45 degrees.
		MeshData corner({ { { 0, 0, 0 }, {}, {} }, { { 1, 0, 0 }, {}, {} }, { { 0, 1, 0 }, {}, {} }, { { 0, 0, 1 }, {}, {} } }, { 0, 2, 1, 0, 3, 2 });
		// The triangles' normals are (0, 0, -1) and (-1, 0, 0). Both have a right angle at vertex
		// 0 and so weigh the same, and the normalized sum is (-0.7071, 0, -0.7071).
		ASSERT_TRUE(corner.computeNormals());
		EXPECT_NEAR(corner.vertices[0].normal.x, -std::sqrt(0.5), 1e-6);
		EXPECT_NEAR(corner.vertices[0].normal.z, -std::sqrt(0.5), 1e-6);

		MeshData bad = box;
		// The box's vertices are numbered 0 to 23, so 24 is the first index out of range.
		bad.indices[5] = 24;
		EXPECT_FALSE(bad.computeNormals());
		EXPECT_EQ(bad.vertices, box.vertices) << "a refused computation changes nothing";
	}

	class MeshComponentTest : public ::testing::Test
	{
	protected:
		test::GraphicsEngine g{ test::RecordingFactory() };
		// The cast is unchecked and relies on the engine having installed this component, so tests
		// assert g.ok before they call it.
		CMeshD3D11& meshes() { return *static_cast<CMeshD3D11*>(TovelEngine::GetMesh()); }
	};

	TEST_F(MeshComponentTest, CreationRefusesEmptyDataAndIndicesPastTheVertices)
	{
		ASSERT_TRUE(g.ok);
		test::LogCapture log;
		// Vertices without indices and indices without vertices both count as empty, hence two
		// identical log lines.
		MeshData noIndices = MeshData::Box({ 1, 1, 1 }, false);
		noIndices.indices.clear();
		EXPECT_EQ(meshes().create(noIndices, false), 0u);
		EXPECT_EQ(meshes().create(MeshData({}, { 0, 1, 2 }), false), 0u);
		EXPECT_EQ(log.countText(LogLevel::Fail, "CMeshD3D11: 空の MeshData から Mesh を作成することはできません。"), 2u);

		MeshData bad = MeshData::Box({ 1, 1, 1 }, false);
		bad.indices[7] = 24;
		EXPECT_EQ(meshes().create(bad, false), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: インデックス 24 が頂点数 24 の範囲外です。"));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: Mesh の作成に失敗しました。"));

		// From here on the device refuses every buffer. The hook stays set, so the fresh component
		// below cannot make its Null mesh either and its init fails.
		g.core().device.device()->failCreation = [](const char* what) { return std::string(what) == "buffer"; };
		// The bad index has already logged the same failure line, which would satisfy the check
		// below.
		log.clear();
		EXPECT_EQ(meshes().create(MeshData::Box({ 1, 1, 1 }, false), false), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: Mesh の作成に失敗しました。"));

		CMeshD3D11 fresh;
		EXPECT_FALSE(fresh.init(g.core().device.device(), &g.context()));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: Null Mesh の作成に失敗しました。"));
	}

	TEST_F(MeshComponentTest, NullMeshIsTheThreeUnitBox)
	{
		ASSERT_TRUE(g.ok);
		const Mesh none;
		EXPECT_EQ(none.id(), 0u);
		const Mesh failed(MeshData{});
		EXPECT_EQ(failed.id(), 0u);
		// An id that was never handed out answers like 0, with the Null mesh's data instead of an
		// error.
		for (const uint32 id : { 0u, 12345u })
		{
			EXPECT_EQ(meshes().vertexCount(id), 24u);
			EXPECT_EQ(meshes().indexCount(id), 36u);
			EXPECT_EQ(meshes().boundingBox(id).size, (Vec3{ 3, 3, 3 }));
		}
		const std::size_t before = meshes().count();
		// Releasing 0 must do nothing, since unknown and failed ids depend on the Null mesh.
		meshes().release(0);
		EXPECT_EQ(meshes().count(), before);
	}

	TEST_F(MeshComponentTest, RefillingOnlyDynamicMeshesOfTheSameCount)
	{
		ASSERT_TRUE(g.ok);
		const MeshData box = MeshData::Box({ 1, 1, 1 }, false);
		const uint32 fixed = meshes().create(box, false), dynamic = meshes().create(box, true);
		ASSERT_NE(fixed, 0u);
		ASSERT_NE(dynamic, 0u);

		std::vector<MeshVertex> moved = box.vertices;
		for (MeshVertex& v : moved)
			v.position.x += 10;
		EXPECT_FALSE(meshes().fillVertices(fixed, moved, true));
		// One vertex short, 23 instead of 24: a refill has to match the count of creation exactly.
		EXPECT_FALSE(meshes().fillVertices(dynamic, std::vector<MeshVertex>(moved.begin(), moved.end() - 1), true));
		ASSERT_TRUE(meshes().fillVertices(dynamic, moved, false));
		const auto record = meshes().record(dynamic);
		EXPECT_EQ(std::memcmp(record->vertexBuffer->shadow.data(), moved.data(), moved.size() * sizeof(MeshVertex)), 0);
		// The vertices now lie around x = 10, but the box still has its centre at 0, so code that
		// moves vertices cannot rely on it for the new extent.
		EXPECT_EQ(meshes().boundingBox(dynamic), box.boundingBox()) << "the box of creation stays";

		std::vector<uint32> indices = box.indices;
		// Reversing keeps the count and the range of the indices, so this fill is valid and leaves
		// a first value other than 99 for the check below.
		std::reverse(indices.begin(), indices.end());
		EXPECT_TRUE(meshes().fillIndices(dynamic, indices, true));
		indices[0] = 99;
		test::LogCapture log;
		EXPECT_FALSE(meshes().fillIndices(dynamic, indices, true));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: インデックス 99 が頂点数 24 の範囲外です。"));
		EXPECT_NE(reinterpret_cast<const uint32*>(record->indexBuffer->shadow.data())[0], 99u) << "a refused fill writes nothing";
		// These indices are valid and of the right count; the mesh is refused only because it was
		// not created as dynamic.
		EXPECT_FALSE(meshes().fillIndices(fixed, box.indices, true));
	}

	TEST_F(MeshComponentTest, SetBuffersBindsStride32AndWideIndices)
	{
		ASSERT_TRUE(g.ok);
		const Mesh mesh(MeshData::Box({ 1, 1, 1 }, false));
		meshes().setBuffers(mesh.id());
		const auto& state = g.context().state();
		EXPECT_EQ(state.vertexBuffers[0], meshes().record(mesh.id())->vertexBuffer);
		EXPECT_EQ(state.strides[0], 32u);
		EXPECT_EQ(state.indexFormat, 42u);
		const std::size_t before = meshes().count();
		{
			// The copy ends with this block. Its destructor must not release the mesh that the
			// first handle still holds, nor may copying leave an extra one behind.
			const Mesh copy = mesh;
		}
		EXPECT_EQ(meshes().count(), before) << "a copy shares the mesh";
	}

	TEST_F(MeshComponentTest, BuiltInPrimitives)
	{
		ASSERT_TRUE(g.ok);
		const ITovelPrimitive& primitives = *TovelEngine::GetPrimitive();
		// The counts follow the formulas of the generator test: 6912 is a sphere of quality 24,
		// and 189, 756 and 378 are a disc, a cylinder and a cone of quality 63.
		const std::pair<PrimitiveKind, uint32> table[] = {
			{ PrimitiveKind::Plane, 6 }, { PrimitiveKind::Box, 36 }, { PrimitiveKind::Sphere, 6912 }, { PrimitiveKind::Disc, 189 },
			{ PrimitiveKind::Cylinder, 756 }, { PrimitiveKind::Cone, 378 }, { PrimitiveKind::Billboard, 6 },
		};
		for (const auto& [kind, indices] : table)
		{
			// Needed beside the count: id 0 would answer with the Null mesh's 36 indices, which is
			// also the right number for the box.
			EXPECT_NE(primitives.get(kind).id(), 0u);
			EXPECT_EQ(meshes().indexCount(primitives.get(kind).id()), indices) << uint32(kind);
		}
		EXPECT_EQ(primitives.get(PrimitiveKind(7)).id(), 0u) << "a kind past the table is the Null mesh";
	}
}
