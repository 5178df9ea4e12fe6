#include <gtest/gtest.h>
#include <cmath>
#include "Graphics/GraphicsTestSupport.hpp"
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

	class ModelTest : public ::testing::Test
	{
	protected:
		test::GraphicsEngine g{ test::RecordingFactory() };
		test::TempFolder folder;
		ITovelModel& models() { return *TovelEngine::GetModel(); }
		CMeshD3D11& meshes() { return *static_cast<CMeshD3D11*>(TovelEngine::GetMesh()); }
	};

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
		EXPECT_EQ(quad->vertexCount, 4u);
		EXPECT_EQ(quad->indexCount, 6u) << "the quad is split into two triangles";

		const Material& wood = nodes[0].material;
		EXPECT_EQ(wood.name, u"wood");
		EXPECT_EQ(wood.ambient, ColorF(0.1f, 0.2f, 0.3f, 1.0));
		EXPECT_EQ(wood.diffuse, ColorF(0.5, 0.25, 0.125, 1.0));
		EXPECT_FLOAT_EQ(wood.shininess, 20.0f);
		EXPECT_FLOAT_EQ(wood.ior, 1.5f);
		EXPECT_FLOAT_EQ(wood.dissolve, 0.75f);
		EXPECT_EQ(wood.illum, 2);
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
		folder.write("a.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\nvt 0.25 0.75\nvn 0 1 0\nf 1/1/1 2/1/1 3/1/1\n");
		folder.write("b.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\n");
		std::vector<OBJShape> a, b;
		ASSERT_TRUE(ReadOBJ(folder.path("a.obj"), a));
		ASSERT_TRUE(ReadOBJ(folder.path("b.obj"), b));
		ASSERT_EQ(a.size(), 1u);
		ASSERT_EQ(b.size(), 1u);
		ASSERT_EQ(a[0].mesh.vertices.size(), 3u);
		EXPECT_EQ(a[0].mesh.vertices[0].texcoord, (Float2{ 0.25f, 0.25f })) << "v becomes 1 - v";
		EXPECT_EQ(a[0].mesh.vertices[2].normal, (Float3{ 0, 1, 0 })) << "the file's normals are kept";
		ASSERT_EQ(b[0].mesh.vertices.size(), 3u);
		EXPECT_EQ(b[0].mesh.indices, (std::vector<uint32>{ 0, 1, 2 }));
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
		ASSERT_EQ(vertices.size(), 6u);
		for (std::size_t k = 0; k < 3; ++k)
			EXPECT_EQ(vertices[k].normal, (Float3{ 1, 0, 0 })) << k;
		for (std::size_t k = 3; k < 6; ++k)
		{
			EXPECT_NEAR(vertices[k].normal.x, 0.0f, 1e-6) << k;
			EXPECT_NEAR(vertices[k].normal.z, -1.0f, 1e-6) << k;
		}
	}

	TEST(OBJReadTest, FacesWithTooManyCornersRefuseTheFile)
	{
		test::TempFolder folder;
		const struct
		{
			std::size_t corners;
			bool read;
		} cases[] = { { 4096, true }, { 4097, false }, { 2'000'000, false } };
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.corners);
			std::string text = "v 0 0 0\nv 0 1 0\nv 1 0 0\n\t f";
			for (std::size_t i = 0; i < c.corners; ++i)
				text += i % 3 == 0 ? " 1" : i % 3 == 1 ? "\t2" : "  3";
			folder.write("big.obj", text + "\r\n");
			test::LogCapture log;
			std::vector<OBJShape> shapes;
			EXPECT_EQ(ReadOBJ(folder.path("big.obj"), shapes), c.read);
			EXPECT_EQ(shapes.size(), c.read ? 1u : 0u);
			EXPECT_EQ(log.sawText(LogLevel::Fail, "OBJ ファイル: 4 行目の面の頂点が多すぎます（" + std::to_string(c.corners) + " 個、上限 4096 個）。"), !c.read);
		}
	}

	TEST(OBJReadTest, FaceIndicesPastTheFileAreRefused)
	{
		test::TempFolder folder;
		folder.write("bad.obj", "v 0 0 0\nv 0 1 0\nv 1 0 0\ng good\nf 1 2 3\ng bad\nf 1 2 9\ng badvt\nvt 0 0\nf 1/1 2/2 3/1\n");
		test::LogCapture log;
		std::vector<OBJShape> shapes;
		ASSERT_TRUE(ReadOBJ(folder.path("bad.obj"), shapes));
		ASSERT_EQ(shapes.size(), 1u) << "only the shape whose faces are whole stays";
		EXPECT_EQ(shapes[0].name, u"good");
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "OBJ ファイル: bad の面が存在しない頂点を指しています（v 9 / vt 0 / vn 0）。"));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "OBJ ファイル: badvt の面が存在しない頂点を指しています（v 2 / vt 2 / vn 0）。"));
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
		EXPECT_EQ(models().nodes(id)[1].material.name, u"");
		EXPECT_EQ(models().nodes(id)[1].material.diffuse, ColorF(1, 1, 1, 1));

		// A missing MTL file is a warning: the model loads with no materials.
		folder.write("n.obj", "mtllib gone.mtl\nv 0 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\n");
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
		EXPECT_EQ(models().nodes(points)[0].mesh.id(), 0u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "CMeshD3D11: 空の MeshData から Mesh を作成することはできません。"));
	}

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
