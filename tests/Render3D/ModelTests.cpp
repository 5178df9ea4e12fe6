/*
 * Writes small OBJ and MTL files to a temporary folder, loads them, and checks the shapes, nodes,
 * materials and log messages that come out. The ModelTest cases go through a started engine, while
 * the OBJReadTest cases call ReadOBJ directly without one. Helpers in the middle make polygon
 * outlines in a plane's own two coordinates, lift them into space as OBJ text and bring the loaded
 * triangles back, so that a split can be judged by area, direction and corner number. Log checks
 * spell out the loader's messages, so a change of wording there has to be made here too.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <tiny_obj_loader.h>
#include "Graphics/GraphicsTestSupport.hpp"
#include "support/FaultyFiles.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Render3D/CMeshD3D11.hpp>
#include <Engine/Render3D/CModel.hpp>

namespace tvl
{
	namespace
	{
		// Two groups: a textured, lit quad and a bare triangle with no vt or vn lines of its own.
		const char* const TwoGroups = R"(mtllib scene.mtl
v -1 0 0
v 1 0 0
v -1 1 0
v 1 1 0
vt 0.25 0.75
vt 1 0.75
vt 0.25 1
vt 1 1
vn 0 0 -1
g quad
usemtl wood
f 3/3/1 4/4/1 1/1/1 2/2/1
g plain
usemtl stone
f 1 3 2
)";

		// stone sets nothing but Kd, so it shares no other value with wood that a mix-up of the
		// two could hide behind.
		const char* const Materials = R"(newmtl wood
Ka 0.1 0.2 0.3
Kd 0.5 0.25 0.125
Ks 1 1 1
Ns 20
Ni 1.5
d 0.75
illum 2
map_Kd wood.png
newmtl stone
Kd 0.5 0.5 0.5
)";
	}

	// Members are built in order, so the engine starts before the folder exists and outlives it.
	// Tests must assert g.ok before they call models() or meshes(), because both go through the
	// engine's global pointers.
	class ModelTest : public ::testing::Test
	{
	protected:
		test::GraphicsEngine g{ test::RecordingFactory() };
		test::TempFolder folder;
		ITovelModel& models() { return *TovelEngine::GetModel(); }
		// The cast is unchecked and holds as long as the engine's mesh object is a CMeshD3D11. It
		// is needed for record(), which the tests use to look up a mesh's counts by ID.
		CMeshD3D11& meshes() { return *static_cast<CMeshD3D11*>(TovelEngine::GetMesh()); }
	};

	// Follows one file from text to nodes: a group gives the node's name, its faces the mesh, and
	// its usemtl line the material.
	TEST_F(ModelTest, GroupsBecomeNodesWithTheirMeshesAndMaterials)
	{
		ASSERT_TRUE(g.ok);
		folder.write("models/scene.obj", TwoGroups);
		folder.write("models/scene.mtl", Materials);
		const uint32 id = models().create(folder.path("models/scene.obj"));
		ASSERT_NE(id, 0u);
		const auto& nodes = models().nodes(id);
		ASSERT_EQ(nodes.size(), 2u);
		EXPECT_EQ(nodes[0].name, u"quad");
		EXPECT_EQ(nodes[1].name, u"plain");

		const auto quad = meshes().record(nodes[0].mesh.id());
		ASSERT_NE(nodes[0].mesh.id(), 0u);
		// The quad names four different v/vt pairs, so its two triangles share two vertices: 4
		// vertices, but 2 * 3 = 6 indices.
		EXPECT_EQ(quad->vertexCount, 4u);
		EXPECT_EQ(quad->indexCount, 6u) << "the quad is split into two triangles";

		const Material& wood = nodes[0].material;
		EXPECT_EQ(wood.name, u"wood");
		EXPECT_EQ(wood.ambient, ColorF(0.1f, 0.2f, 0.3f, 1.0));
		// The material's d value of 0.75 goes to dissolve alone; the alpha of the colours stays 1.
		EXPECT_EQ(wood.diffuse, ColorF(0.5, 0.25, 0.125, 1.0));
		EXPECT_FLOAT_EQ(wood.shininess, 20.0f);
		EXPECT_FLOAT_EQ(wood.ior, 1.5f);
		EXPECT_FLOAT_EQ(wood.dissolve, 0.75f);
		EXPECT_EQ(wood.illum, 2);
		// This check and the next one together fix the form of the path: ParentPath keeps its
		// trailing slash and the loader adds another, which gives "models//wood.png".
		EXPECT_EQ(wood.diffuseTexture, FileSystem::ParentPath(folder.path("models/scene.obj")) + u"/wood.png");
		EXPECT_TRUE(wood.diffuseTexture.endsWith(u"models//wood.png"));
		EXPECT_TRUE(wood.ambientTexture.empty());
		EXPECT_EQ(nodes[1].material.name, u"stone");

		models().release(id);
		EXPECT_TRUE(models().nodes(id).empty()) << "a released ID answers as the Null model";
	}

	TEST(OBJReadTest, TexcoordsFlipMissingOnesAreZeroAndMissingNormalsAreComputed)
	{
		test::TempFolder folder;
		// The normal (0, 1, 0) lies in the triangle's own plane, so it can't be mistaken for one
		// computed from the corners.
		folder.write("a.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\nvt 0.25 0.75\nvn 0 1 0\nf 1/1/1 2/1/1 3/1/1\n");
		folder.write("b.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\n");
		std::vector<OBJShape> a, b;
		ASSERT_TRUE(ReadOBJ(folder.path("a.obj"), a));
		ASSERT_TRUE(ReadOBJ(folder.path("b.obj"), b));
		ASSERT_EQ(a.size(), 1u);
		ASSERT_EQ(b.size(), 1u);
		ASSERT_EQ(a[0].mesh.vertices.size(), 3u);
		// The texture's v runs the other way in the engine: 0.75 in the file becomes 1 - 0.75 =
		// 0.25, while u stays 0.25 as written.
		EXPECT_EQ(a[0].mesh.vertices[0].texcoord, (Float2{ 0.25f, 0.25f })) << "v becomes 1 - v";
		EXPECT_EQ(a[0].mesh.vertices[2].normal, (Float3{ 0, 1, 0 })) << "the file's normals are kept";
		ASSERT_EQ(b[0].mesh.vertices.size(), 3u);
		EXPECT_EQ(b[0].mesh.indices, (std::vector<uint32>{ 0, 1, 2 }));
		// The expected normal is the cross product of the edges from the first corner: (0, 1, 0) x
		// (1, 0, 0) = (0, 0, -1).
		for (const MeshVertex& v : b[0].mesh.vertices)
		{
			EXPECT_EQ(v.texcoord, (Float2{ 0, 0 }));
			// (0,0,0), (0,1,0), (1,0,0) is clockwise seen from -z.
			EXPECT_NEAR(v.normal.z, -1.0f, 1e-6);
		}
	}

	TEST(OBJReadTest, FileNormalsAreKeptWhereOtherFacesHaveNone)
	{
		test::TempFolder folder;
		// The same triangle twice, once with a normal of the file's own and once with none.
		folder.write("mixed.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\nvn 1 0 0\nf 1//1 2//1 3//1\nf 1 2 3\n");
		std::vector<OBJShape> shapes;
		ASSERT_TRUE(ReadOBJ(folder.path("mixed.obj"), shapes));
		ASSERT_EQ(shapes.size(), 1u);
		const std::vector<MeshVertex>& vertices = shapes[0].mesh.vertices;
		// Both faces use the same three positions, yet there are 6 vertices: a corner with a file
		// normal can't be shared with one whose normal is computed.
		ASSERT_EQ(vertices.size(), 6u);
		for (std::size_t k = 0; k < 3; ++k)
			EXPECT_EQ(vertices[k].normal, (Float3{ 1, 0, 0 })) << k;
		for (std::size_t k = 3; k < 6; ++k)
		{
			EXPECT_NEAR(vertices[k].normal.x, 0.0f, 1e-6) << k;
			EXPECT_NEAR(vertices[k].normal.z, -1.0f, 1e-6) << k;
		}
	}

	// The limit is 4096 corners a face, and one face above it refuses the whole file, leaving the
	// shape list empty.
	TEST(OBJReadTest, FacesWithTooManyCornersRefuseTheFile)
	{
		test::TempFolder folder;
		// Lines end where the library ends them, and it reads a line only up to a NUL.
		const struct
		{
			std::size_t corners;
			bool read;
			std::string newline, before;
		} cases[] = { { 4096, true, "\n", "" }, { 4097, false, "\n", "" }, { 2'000'000, false, "\n", "" }, { 4097, false, "\r", "" },
			{ 4097, true, "\n", std::string(" 1 2 3\0", 7) } };
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.corners);
			// PrintToString shows the control characters as escapes, so a failure tells "\n" from
			// "\r".
			SCOPED_TRACE(testing::PrintToString(c.newline + c.before));
			// The tab and space before the "f", and the mixed separators below, make sure that
			// corners are counted by runs of blanks and not by single characters.
			std::string text = "v 0 0 0" + c.newline + "v 0 1 0" + c.newline + "v 1 0 0" + c.newline + "\t f" + c.before;
			for (std::size_t i = 0; i < c.corners; ++i)
				text += i % 3 == 0 ? " 1" : i % 3 == 1 ? "\t2" : "  3";
			folder.write("big.obj", text + "\r\n");
			test::LogCapture log;
			std::vector<OBJShape> shapes;
			EXPECT_EQ(ReadOBJ(folder.path("big.obj"), shapes), c.read);
			EXPECT_EQ(shapes.size(), c.read ? 1u : 0u);
			// The message must appear exactly when the file is refused. It gives the full count,
			// 2000000 in the largest case, so counting goes on past the limit.
			EXPECT_EQ(log.sawText(LogLevel::Fail, "OBJ ファイル: 4 行目の面の頂点が多すぎます（" + std::to_string(c.corners) + " 個、上限 4096 個）。"), !c.read);
		}
	}

	namespace
	{
		using P2 = std::array<double, 2>;
		using P3 = std::array<double, 3>;

		P3 Sub(const P3& a, const P3& b) { return { a[0] - b[0], a[1] - b[1], a[2] - b[2] }; }
		P3 Cross(const P3& a, const P3& b) { return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] }; }
		double Dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
		P3 At(const MeshVertex& v) { return { v.position.x, v.position.y, v.position.z }; }

		// Counter-clockwise in (u, v): twice the signed area is positive.
		double DoubleArea(const std::vector<P2>& corners)
		{
			double sum = 0;
			// Shoelace sum over the edges, with the modulo closing the outline. For the unit
			// square (0,0), (1,0), (1,1), (0,1) the terms are 0 + 1 + 1 + 0 = 2, twice its area;
			// listed the other way round it gives -2.
			for (std::size_t k = 0; k < corners.size(); ++k)
			{
				const P2& a = corners[k];
				const P2& b = corners[(k + 1) % corners.size()];
				sum += a[0] * b[1] - b[0] * a[1];
			}
			return sum;
		}

		// Even-odd test: counts how often a ray from p towards larger u crosses the outline, and
		// an odd count means inside. It works for concave outlines and either winding. Points
		// right on an edge may fall either way, so callers pass centroids of triangles.
		bool Inside(const std::vector<P2>& corners, const P2& p)
		{
			bool inside = false;
			// j trails k by one and starts at the last corner, so the closing edge is tested
			// first.
			for (std::size_t k = 0, j = corners.size() - 1; k < corners.size(); j = k++)
			{
				const P2& a = corners[k];
				const P2& b = corners[j];
				// An edge counts when one end lies above p and the other does not. A corner shared
				// by two edges is thus not counted twice, and level edges drop out before the
				// division by b[1] - a[1] could be by zero.
				if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
					inside = !inside;
			}
			return inside;
		}

		// Gives steps + 1 points with both ends included, so steps must be at least 1. A start
		// angle above the end angle runs the arc clockwise.
		std::vector<P2> Arc(double radius, double fromDegrees, double toDegrees, int steps)
		{
			std::vector<P2> points;
			for (int k = 0; k <= steps; ++k)
			{
				const double a = (fromDegrees + (toDegrees - fromDegrees) * k / steps) * 3.14159265358979 / 180;
				points.push_back({ radius * std::cos(a), radius * std::sin(a) });
			}
			return points;
		}

		// An open ring: outer arc one way, inner arc back.
		std::vector<P2> CutRing(double gapDegrees, int steps)
		{
			// The ring has 2 * (steps + 1) corners; the straight edges across the cut come from
			// joining the arcs and closing the outline. CutRing(20, 16) runs from 10 to 350
			// degrees outside and back inside, 34 corners. CutRing(1, 2047) has 4096, the most a
			// face may have.
			std::vector<P2> ring = Arc(1, gapDegrees / 2, 360 - gapDegrees / 2, steps);
			const std::vector<P2> inner = Arc(0.5, 360 - gapDegrees / 2, gapDegrees / 2, steps);
			ring.insert(ring.end(), inner.begin(), inner.end());
			return ring;
		}

		// Tips at radius 1 alternate with notches at `inner`, which makes 2 * points corners; a
		// small `inner` gives long thin spikes.
		std::vector<P2> Star(int points, double inner)
		{
			std::vector<P2> star;
			for (int k = 0; k < 2 * points; ++k)
			{
				const double r = k % 2 ? inner : 1.0, a = 3.14159265358979 * k / points + 0.1;
				star.push_back({ r * std::cos(a), r * std::sin(a) });
			}
			return star;
		}

		// A plane of the file: where (u, v) = (0, 0) lies and the unit directions of u and v.
		struct Plane
		{
			const char* name;
			// u and v must be unit vectors at right angles, or in() would not undo at(). The
			// tilted planes below keep to this: 0.6 * 0.6 + 0.8 * 0.8 = 1.
			P3 origin, u, v;
			P3 at(const P2& p) const { return { origin[0] + p[0] * u[0] + p[1] * v[0], origin[1] + p[0] * u[1] + p[1] * v[1], origin[2] + p[0] * u[2] + p[1] * v[2] }; }
			// Drops any distance from the plane, so it gives the right corner back for points that
			// lie in it.
			P2 in(const P3& p) const { const P3 d = Sub(p, origin); return { Dot(d, u), Dot(d, v) }; }
		};

		// The corners' positions, then one face of them; `first` is the number of the first position line.
		std::string PolygonOBJ(const std::vector<P2>& corners, const Plane& plane, std::size_t first = 1)
		{
			std::string text, face = "f";
			for (std::size_t k = 0; k < corners.size(); ++k)
			{
				const P3 p = plane.at(corners[k]);
				// Nine significant digits are enough to carry any float through text without loss.
				text += fmt::format("v {:.9g} {:.9g} {:.9g}\n", p[0], p[1], p[2]);
				// OBJ numbers positions from 1 across the whole file, so a second polygon has to
				// pass the count of earlier positions plus one as `first`.
				face += fmt::format(" {}", first + k);
			}
			return text + face + "\n";
		}

		// The mesh's triangles as the file's corner numbers, found by position in the face's plane.
		std::vector<uint32> CornerNumbers(const MeshData& mesh, const std::vector<P2>& corners, const Plane& plane)
		{
			std::vector<uint32> triangles;
			for (const uint32 i : mesh.indices)
			{
				const P2 p = plane.in(At(mesh.vertices[i]));
				// Corners must lie more than 1e-5 apart in u or v. A vertex that matches no corner
				// adds nothing and one that matches two adds both, so either slip shows up as a
				// list of the wrong length. The numbers returned start at 0.
				for (uint32 k = 0; k < corners.size(); ++k)
				{
					if (std::fabs(p[0] - corners[k][0]) < 1e-5 && std::fabs(p[1] - corners[k][1]) < 1e-5)
						triangles.push_back(k);
				}
			}
			return triangles;
		}
	}

	// Any correct split is accepted here. Three checks together pin it down: the areas add up to
	// the face's, no triangle is flipped or empty, and the centroids lie inside the outline.
	TEST(OBJReadTest, ConcaveFacesBecomeTrianglesInsideThemFacingTheirWay)
	{
		// A letter C, counter-clockwise: the outer corners at radius 1 and 30, 130, 230 and 330
		// degrees, then the inner ones back at radius 0.6.
		const std::vector<P2> c = { { 0.866025, 0.5 }, { -0.642788, 0.766044 }, { -0.642788, -0.766044 }, { 0.866025, -0.5 }, { 0.519615, -0.3 },
			{ -0.385673, -0.459627 }, { -0.385673, 0.459627 }, { 0.519615, 0.3 } };
		std::vector<P2> backwards(c.rbegin(), c.rend());
		const Plane flat{ "xy", { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
		// u is the z axis and v the x axis here, so that u x v points along +y.
		const Plane floor{ "xz", { 0, -2, 0 }, { 0, 0, 1 }, { 1, 0, 0 } };
		const Plane tilted{ "tilted, off the origin", { 3, 1, -2 }, { 0.6, 0, 0.8 }, { 0, 1, 0 } };
		const struct
		{
			const char* name;
			std::vector<P2> corners;
			const Plane& plane;
		} cases[] = {
			{ "a C", c, flat },
			{ "a C wound the other way", backwards, floor },
			{ "a C", c, tilted },
			{ "a ring cut open", CutRing(20, 16), flat },
			{ "a ring cut open", CutRing(4, 40), tilted },
			{ "a ring of 4096 corners", CutRing(1, 2047), floor },
			{ "a star", Star(5, 0.4), flat },
			{ "a thin star", Star(9, 0.1), tilted },
		};
		test::TempFolder folder;
		for (const auto& t : cases)
		{
			SCOPED_TRACE(fmt::format("{} in the {} plane", t.name, t.plane.name));
			folder.write("face.obj", PolygonOBJ(t.corners, t.plane));
			std::vector<OBJShape> shapes;
			ASSERT_TRUE(ReadOBJ(folder.path("face.obj"), shapes));
			ASSERT_EQ(shapes.size(), 1u);
			const MeshData& mesh = shapes[0].mesh;
			// Splitting n corners takes n - 2 triangles whatever the shape: 8 corners give 6
			// triangles, 18 indices.
			ASSERT_EQ(mesh.indices.size(), 3 * (t.corners.size() - 2));

			const double area = DoubleArea(t.corners) / 2;
			// A negative area means the outline runs clockwise in (u, v), so its front is on the
			// other side and the product is swapped. The result has length 1, which the cosine
			// test on the normals below relies on.
			const P3 facing = area > 0 ? Cross(t.plane.u, t.plane.v) : Cross(t.plane.v, t.plane.u);
			double sum = 0;
			std::size_t backward = 0, outside = 0;
			for (std::size_t k = 0; k < mesh.indices.size(); k += 3)
			{
				const P3 a = At(mesh.vertices[mesh.indices[k]]), b = At(mesh.vertices[mesh.indices[k + 1]]), c = At(mesh.vertices[mesh.indices[k + 2]]);
				const P3 normal = Cross(Sub(b, a), Sub(c, a));
				sum += std::sqrt(Dot(normal, normal)) / 2;
				// Zero counts as backward too, so a triangle without area is also reported.
				backward += Dot(normal, facing) <= 0;
				const P2 pa = t.plane.in(a), pb = t.plane.in(b), pc = t.plane.in(c);
				// Equal areas alone could hide a triangle outside the outline that makes up for a
				// gap inside it; the centroid test finds such a one.
				outside += !Inside(t.corners, { (pa[0] + pb[0] + pc[0]) / 3, (pa[1] + pb[1] + pc[1]) / 3 });
			}
			EXPECT_NEAR(sum, std::fabs(area), 1e-5 * std::fabs(area)) << "the triangles cover the face once";
			EXPECT_EQ(backward, 0u) << "triangles facing away from the face";
			EXPECT_EQ(outside, 0u) << "triangles outside the face";
			std::size_t turned = 0;
			for (const MeshVertex& v : mesh.vertices)
				turned += Dot({ v.normal.x, v.normal.y, v.normal.z }, facing) < 0.9999;
			EXPECT_EQ(turned, 0u) << "computed normals not along the face's";
		}
	}

	TEST(OBJReadTest, QuadsAndAHexagonSplitAsTheLibrarySplitsThemUnlessThatRunsOutside)
	{
		const struct
		{
			const char* name;
			std::vector<P2> corners;
			// Corner numbers from 0, three to a triangle, compared in order. In the first quad,
			// diagonal 1-3 has the squared length 1.5 * 1.5 + 1 = 3.25 and 0-2 has 4 + 1 = 5, so
			// the split is 0 1 3 and 1 2 3. The square's diagonals are equal, and the tie goes to
			// 1-3.
			std::vector<uint32> triangles;
		} cases[] = {
			{ "a quad split along its shorter diagonal 1-3", { { 0, 0 }, { 2, 0 }, { 2, 1 }, { 0.5, 1 } }, { 0, 1, 3, 1, 2, 3 } },
			{ "a quad split along its shorter diagonal 0-2", { { 0, 0 }, { 2, 0 }, { 1.5, 1 }, { 0, 1 } }, { 0, 1, 2, 0, 2, 3 } },
			{ "a square, either diagonal", { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, { 0, 1, 3, 1, 2, 3 } },
			{ "a hexagon away from the origin", Arc(1, 0, 300, 5), { 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5 } },
			// Its shorter diagonal runs outside it: the other one splits it.
			{ "a concave quad", { { 0, 0 }, { 10, 1 }, { 9, 0 }, { 10, -1 } }, { 0, 1, 2, 0, 2, 3 } },
		};
		test::TempFolder folder;
		for (const auto& t : cases)
		{
			SCOPED_TRACE(t.name);
			std::vector<P2> corners = t.corners;
			// Moves the shapes off the origin, since the library's split of faces with more than
			// four corners depends on position; the hexagon's expected fan belongs to this place.
			for (P2& p : corners)
				p = { p[0] + 5, p[1] + 7 };
			const Plane flat{ "xy", { 0, 0, 0.5 }, { 1, 0, 0 }, { 0, 1, 0 } };
			folder.write("face.obj", PolygonOBJ(corners, flat));
			std::vector<OBJShape> shapes;
			ASSERT_TRUE(ReadOBJ(folder.path("face.obj"), shapes));
			ASSERT_EQ(shapes.size(), 1u);
			// Compares the order of the triangles and of their corners, not just which triangles
			// there are.
			EXPECT_EQ(CornerNumbers(shapes[0].mesh, corners, flat), t.triangles);
		}
	}

	// Where a convex face of more than four corners is split depends on where it lies; the loader keeps the
	// library's own split of such faces, which models made with it have always had.
	TEST(OBJReadTest, ConvexFacesOfMoreThanFourCornersKeepTheLibrarysTriangles)
	{
		const Plane flat{ "xy", { 0, 0, 0.5 }, { 1, 0, 0 }, { 0, 1, 0 } };
		const Plane tilted{ "tilted", { 3, 1, -2 }, { 0.6, 0, 0.8 }, { 0, 1, 0 } };
		test::TempFolder folder;
		std::size_t notFans = 0;
		for (const int corners : { 5, 6, 8, 300 })
		{
			for (const Plane* plane : { &flat, &tilted })
			{
				// Different offsets put the same polygon in places where the library may split it
				// differently.
				for (const P2 offset : { P2{ 0, 0 }, P2{ 5, 7 }, P2{ -3, 2 }, P2{ 0.5, -4 } })
				{
					SCOPED_TRACE(fmt::format("{} corners, {}, at {} {}", corners, plane->name, offset[0], offset[1]));
					std::vector<P2> polygon = Arc(1, 10, 370, corners);
					// The arc's last point, at 370 degrees, falls on the first one at 10, so it is
					// dropped to leave `corners` different points.
					polygon.pop_back();
					for (P2& p : polygon)
						p = { p[0] + offset[0], p[1] + offset[1] };
					folder.write("face.obj", PolygonOBJ(polygon, *plane));

					tinyobj::attrib_t attrib;
					std::vector<tinyobj::shape_t> libraryShapes;
					std::vector<tinyobj::material_t> materials;
					std::string warn, err;
					std::ifstream file(folder.path("face.obj").narrow(), std::ios::binary);
					// The null pointer means no material reader, and the `true` after it asks the
					// library to triangulate, which gives the split to compare with.
					ASSERT_TRUE(tinyobj::LoadObj(&attrib, &libraryShapes, &materials, &warn, &err, &file, nullptr, true, false));
					ASSERT_EQ(libraryShapes.size(), 1u);
					std::vector<uint32> expected;
					// The file lists its positions in corner order, so the library's position
					// index, counted from 0, is the corner number itself.
					for (const tinyobj::index_t& i : libraryShapes[0].mesh.indices)
						expected.push_back(uint32(i.vertex_index));
					ASSERT_EQ(expected.size(), 3 * (polygon.size() - 2));

					std::vector<OBJShape> shapes;
					ASSERT_TRUE(ReadOBJ(folder.path("face.obj"), shapes));
					ASSERT_EQ(shapes.size(), 1u);
					EXPECT_EQ(CornerNumbers(shapes[0].mesh, polygon, *plane), expected);
					// In a fan from corner 0 the first two triangles both start with 0, at
					// expected[0] and expected[3]. Five corners already give three triangles, so
					// both entries exist.
					notFans += expected[0] != 0 || expected[3] != 0;
				}
			}
		}
		// The cases reach splits other than a fan from the first corner.
		EXPECT_GT(notFans, 0u);
	}

	// Faces without a proper inside must still give n - 2 triangles, some of them without area, so
	// that the index count stays a multiple of three and matches the face.
	TEST(OBJReadTest, FacesOfDegenerateCornersStillBecomeWholeTriangleLists)
	{
		const struct
		{
			const char* name;
			const char* text;
		} cases[] = {
			{ "corners on a line", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\nf 1 2 3 4 5 6\n" },
			{ "corners in one place", "v 1 1 1\nf 1 1 1 1 1 1 1\n" },
			{ "corners on a line, then back", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3 2 1 2 3\n" },
			{ "edges that cross", "v 0 0 0\nv 2 2 0\nv 2 0 0\nv 0 2 0\nv 1 3 0\nf 1 2 3 4 5\n" },
			{ "a square with each corner twice", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 1 2 2 3 3 4 4\n" },
			{ "a flat quad", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2 3 4\n" },
		};
		test::TempFolder folder;
		for (const auto& t : cases)
		{
			SCOPED_TRACE(t.name);
			folder.write("face.obj", t.text);
			std::vector<OBJShape> shapes;
			ASSERT_TRUE(ReadOBJ(folder.path("face.obj"), shapes));
			ASSERT_EQ(shapes.size(), 1u);
			const std::string text = t.text;
			const std::string face = text.substr(text.rfind("f "));
			// One space stands before each corner, so counting them counts the corners: "f 1 2 3 4
			// 5 6" has 6, which must give 3 * 4 = 12 indices.
			const std::size_t corners = std::size_t(std::count(face.begin(), face.end(), ' '));
			EXPECT_EQ(shapes[0].mesh.indices.size(), 3 * (corners - 2));
		}
	}

	TEST(OBJReadTest, FacesOfMoreCornersThanAByteCountsKeepThemAll)
	{
		// The library counts a face's corners in a byte; 256 would read as none, 300 as 44.
		const std::vector<P2> circle = Arc(1, 0, 358.6, 255), wide = Arc(2, 0, 358.8, 299);
		const Plane flat{ "xy", { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
		for (const char* newline : { "\n", "\r\n", "\r" })
		{
			SCOPED_TRACE(testing::PrintToString(std::string(newline)));
			// The circle takes positions 1 to 256, so the second polygon starts at 257. The small
			// face right behind the wide one would get wrong corners if the wide one's count were
			// off.
			const std::string text = "g a\n" + PolygonOBJ(circle, flat) + "f 1 2 3\ng b\n" + PolygonOBJ(wide, flat, 257);
			std::string lines;
			for (const char ch : text)
				lines += ch == '\n' ? std::string(newline) : std::string(1, ch);
			test::TempFolder folder;
			folder.write("wide.obj", lines);
			std::vector<OBJShape> shapes;
			ASSERT_TRUE(ReadOBJ(folder.path("wide.obj"), shapes));
			ASSERT_EQ(shapes.size(), 2u);
			// 256 corners make 254 triangles, and the small face adds one more: 762 + 3 = 765
			// indices. It reuses three of the circle's vertices, so the vertex count stays at 256.
			EXPECT_EQ(shapes[0].mesh.indices.size(), 3u * 254 + 3);
			EXPECT_EQ(shapes[0].mesh.vertices.size(), 256u);
			EXPECT_EQ(shapes[1].mesh.indices.size(), 3u * 298);
			EXPECT_EQ(shapes[1].mesh.vertices.size(), 300u);
		}
	}

	// A face that points past the file's data costs its whole shape but not the others, and the
	// read still succeeds.
	TEST(OBJReadTest, FaceIndicesPastTheFileAreRefused)
	{
		test::TempFolder folder;
		// The file has three positions and one vt. The bad shapes cover a triangle, a missing vt,
		// a quad and a pentagon, since faces are split differently by their number of corners.
		folder.write("bad.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\ng good\nf 1 2 3\ng bad\nf 1 2 9\ng badvt\nvt 0 0\nf 1/1 2/2 3/1\n"
			"g badquad\nf 1 2 3 9\ng badpentagon\nf 1 2 3 2 7\n");
		test::LogCapture log;
		std::vector<OBJShape> shapes;
		ASSERT_TRUE(ReadOBJ(folder.path("bad.obj"), shapes));
		ASSERT_EQ(shapes.size(), 1u) << "only the shape whose faces are whole stays";
		EXPECT_EQ(shapes[0].name, u"good");
		// The message names the corner at fault with numbers as in the file, from 1; 0 stands for
		// a part the corner does not give.
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "OBJ ファイル: bad の面が存在しない頂点を指しています（v 9 / vt 0 / vn 0）。"));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "OBJ ファイル: badvt の面が存在しない頂点を指しています（v 2 / vt 2 / vn 0）。"));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "OBJ ファイル: badquad の面が存在しない頂点を指しています（v 9 / vt 0 / vn 0）。"));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "OBJ ファイル: badpentagon の面が存在しない頂点を指しています（v 7 / vt 0 / vn 0）。"));
	}

	TEST_F(ModelTest, MissingMaterialsAndFiles)
	{
		ASSERT_TRUE(g.ok);
		test::LogCapture log;
		// The file has materials, but its second shape's faces name one it does not define.
		folder.write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 0 1 0\nv 1 0 0\ng a\nusemtl red\nf 1 2 3\ng b\nusemtl blue\nf 1 2 3\nf 1 2 3\n");
		folder.write("m.mtl", "newmtl red\nKd 1 0 0\n");
		const uint32 id = models().create(folder.path("m.obj"));
		ASSERT_NE(id, 0u);
		ASSERT_EQ(models().nodes(id).size(), 2u);
		EXPECT_EQ(models().nodes(id)[0].material.diffuse, ColorF(1, 0, 0, 1));
		EXPECT_EQ(log.countText(LogLevel::Fail, "OBJ ファイル: Material が見つかりません。"), 1u) << "once for the shape, not per face";
		// The node without a known material is still made and keeps a nameless white one.
		EXPECT_EQ(models().nodes(id)[1].material.name, u"");
		EXPECT_EQ(models().nodes(id)[1].material.diffuse, ColorF(1, 1, 1, 1));

		// A missing MTL file is a warning: the model loads with no materials.
		folder.write("n.obj", "mtllib gone.mtl\nv 0 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\n");
		// Cleared before each new load, so that messages of an earlier one can't satisfy the
		// checks.
		log.clear();
		EXPECT_NE(models().create(folder.path("n.obj")), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Warning, "Material file [ gone.mtl ] not found"));

		log.clear();
		EXPECT_EQ(models().create(folder.path("nothing.obj")), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "Cannot open file [" + folder.native("nothing.obj") + "]"));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CModel: Model の作成に失敗しました。"));

		log.clear();
		EXPECT_EQ(models().create(u""), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CModel: 空のファイルパスです。"));

		// A shape of points alone has no triangles: its node holds the Null mesh.
		folder.write("points.obj", "v 0 0 0\np 1\n");
		log.clear();
		const uint32 points = models().create(folder.path("points.obj"));
		ASSERT_NE(points, 0u);
		// The failed mesh is logged but does not fail the model, which keeps a valid ID.
		EXPECT_EQ(models().nodes(points)[0].mesh.id(), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: 空の MeshData から Mesh を作成することはできません。"));
	}

	// A read error in the middle must not pass for the end of the file, or a model with some of
	// its groups or materials missing would be made.
	TEST_F(ModelTest, AModelWhoseReadFailsPartWayIsNotMade)
	{
		ASSERT_TRUE(g.ok);
		// Many groups, each with its own material; pentagons make the library read the file a second time.
		const auto obj = [](int corners) {
			std::string text = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1.5 1 0\nv 0.5 1.5 0\nv -0.5 1 0\n";
			for (int i = 0; i < 300; ++i)
				text += fmt::format("g part{}\nusemtl mat{}\nf {}\n", i, i, corners == 3 ? "1 2 3" : "1 2 3 4 5");
			return text;
		};
		std::string mtl;
		for (int i = 0; i < 300; ++i)
			mtl += fmt::format("newmtl mat{}\nKd 0.5 0.5 0.5\n", i);
		folder.write("m.mtl", mtl);
		const std::string triangles = obj(3), pentagons = obj(5);
		struct Case
		{
			const char* what;
			const std::string& text;
			const char* failing;
			// The number of bytes of `failing` that can still be read before reads fail, added up
			// over repeated readings. For the pentagons it is two and a half file lengths: two
			// whole readings, then an error halfway through the third.
			int64 after;
			std::string logged; // the path the reader was opened with
		};
		const Case cases[] = {
			{ "the OBJ file", triangles, "m.obj", int64(triangles.size() / 2), folder.native("m.obj") },
			// The first readings take the whole file (the face scan, then the library).
			{ "the OBJ file read again", pentagons, "m.obj", int64(pentagons.size() * 2 + pentagons.size() / 2), folder.native("m.obj") },
			// Material files are looked up in the model's folder followed by one more "/".
			{ "its material file", triangles, "m.mtl", int64(mtl.size() / 2), folder.native() + "//m.mtl" },
		};
		for (const Case& c : cases)
		{
			folder.write("m.obj", c.text);
			// Loading the same text without a fault first shows that the failure below comes from
			// the read error and not from the file.
			const uint32 whole = models().create(folder.path("m.obj"));
			ASSERT_NE(whole, 0u) << c.what;
			EXPECT_EQ(models().nodes(whole).size(), 300u) << c.what;
			EXPECT_EQ(models().nodes(whole).back().material.name, u"mat299") << c.what;

			// Lives for one turn of the loop, so the next case's first load reads without faults.
			test::faulty::Scope fault;
			test::faulty::FailReadsAfter(c.failing, c.after);
			test::LogCapture log;
			EXPECT_EQ(models().create(folder.path("m.obj")), 0u) << c.what;
			// The whole log is compared, so extra messages, such as one about a material lost in
			// the unread half, would fail the test as well.
			EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
									   { LogLevel::Fail, "ファイル \"" + c.logged + "\" を読み込めませんでした (Input/output error)" },
									   { LogLevel::Fail, "CModel: Model の作成に失敗しました。" } }))
				<< c.what;
		}
	}

	// The OBJ file asks for Scene.MTL while the folder holds scene.mtl, which must be found even
	// where file names are case-sensitive.
	TEST_F(ModelTest, MaterialFilesAreFoundAsOtherPathsAre)
	{
		ASSERT_TRUE(g.ok);
		folder.write("x.obj", "mtllib Scene.MTL\nv 0 0 0\nv 0 1 0\nv 1 0 0\nusemtl wood\nf 1 2 3\n");
		folder.write("scene.mtl", Materials);
		const uint32 id = models().create(folder.path("x.obj"));
		ASSERT_NE(id, 0u);
		EXPECT_EQ(models().nodes(id)[0].material.name, u"wood") << "the spelling of the file differs only in case";
	}
}
