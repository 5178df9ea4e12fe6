/*
 * Reads each input as an OBJ file and checks that every shape holds whole triangles whose indices
 * stay within its own vertices; a refused input ends there.
 */
#include <Engine/Render3D/Model.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::vector<tvl::OBJShape> shapes;
	if (!tvl::ReadOBJ(tvl::fuzz::WriteInput(data, size, "input.obj"), shapes))
		return 0;
	for (const tvl::OBJShape& shape : shapes)
	{
		tvl::fuzz::Require(shape.mesh.indices.size() % 3 == 0, "a triangle list with a partial triangle");
		for (const tvl::uint32 i : shape.mesh.indices)
			tvl::fuzz::Require(i < shape.mesh.vertices.size(), "an index past the shape's vertices");
	}
	return 0;
}
