// OBJ files, models and meshes read and made when allocations fail: this program replaces the global
// allocation functions.
#include <gtest/gtest.h>
#include "Graphics/GraphicsTestSupport.hpp"
#include "support/AllocationSweep.hpp"
#include <Engine/Render3D/CModel.hpp>
#include <Engine/Render3D/Mesh.hpp>
#include <Engine/Render3D/Model.hpp>

using namespace tvl;
using namespace tvl::test;

namespace
{
	const char* const Scene = "mtllib scene.mtl\n"
		"v -1 0 0\nv 1 0 0\nv -1 1 0\nv 1 1 0\nv 0 2 0\nv 2 2 0\n"
		"vt 0.25 0.75\nvt 1 0.75\nvt 0.25 1\nvt 1 1\nvn 0 0 -1\n"
		"g quad\nusemtl wood\nf 3/3/1 4/4/1 1/1/1 2/2/1\n"
		"g fan\nusemtl stone\nf 1 2 4 6 5 3\n";
	const char* const Materials = "newmtl wood\nKd 0.5 0.25 0.125\nmap_Kd wood.png\nnewmtl stone\nKd 0.5 0.5 0.5\n";

	// Whether a read that answered true gave the whole file: both shapes, each with all its triangles.
	bool Whole(const std::vector<OBJShape>& shapes)
	{
		return shapes.size() == 2 && shapes[0].mesh.indices.size() == 6 && shapes[1].mesh.indices.size() == 12
			&& shapes[1].material.name == u"stone";
	}

	class ModelAllocations : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			folder.write("scene.obj", Scene);
			folder.write("scene.mtl", Materials);
		}

		GraphicsEngine g{ RecordingFactory() };
		TempFolder folder;
	};
}

// A read, a model or a mesh that memory cannot hold fails with a line naming the file or the size, nothing
// escapes, and a read that succeeds has the whole file.
TEST_F(ModelAllocations, ReadsModelsAndMeshesFailWithoutThrowing)
{
	const String path = folder.path("scene.obj");
	bool partial = false;
	std::vector<AllocationSweep> sweeps;
	sweeps.emplace_back("ReadOBJ", [&] {
		std::vector<OBJShape> shapes;
		const bool ok = ReadOBJ(path, shapes);
		partial = partial || (ok && !Whole(shapes));
		return ok;
	}, "scene.obj");
	sweeps.emplace_back("Model", [&] {
		ITovelModel& models = *TovelEngine::GetModel();
		const uint32 id = models.create(path);
		failing::Pause pause;
		models.release(id);
		return id != 0;
	}, "scene.obj");
	MeshData quad;
	quad.vertices.resize(4);
	quad.indices = { 0, 1, 2, 2, 1, 3 };
	sweeps.emplace_back("Mesh", [&] { return !Mesh(quad).isEmpty(); }, "頂点 4 個");
	for (AllocationSweep& sweep : sweeps)
	{
		sweep.randomRuns = 10;
		sweep.run();
	}
	EXPECT_FALSE(partial) << "a read that failed part-way answered true";
}

// A line longer than memory can hold is a failed read, never the file's end.
TEST_F(ModelAllocations, ALineMemoryCannotHoldFailsTheRead)
{
	folder.write("long.obj", std::string(Scene) + "# " + std::string(std::size_t(1) << 22, 'x') + "\nv 5 5 5\nf 1 2 7\n");
	PausedLogCapture log;
	bool ok = true;
	std::vector<OBJShape> shapes;
	{
		failing::Scope scope;
		failing::FailLargerThan(std::uint64_t(1) << 20);
		ok = ReadOBJ(folder.path("long.obj"), shapes);
	}
	EXPECT_FALSE(ok);
	EXPECT_TRUE(shapes.empty());
	EXPECT_TRUE(log.sawAnyContaining("long.obj"));
}
