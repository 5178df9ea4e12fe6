#pragma once
#include <vector>
#include "Mesh.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// A material of an MTL file; texture paths are recorded, not loaded.
	struct Material
	{
		ColorF ambient{ 0, 0, 0, 1 };
		ColorF diffuse{ 1, 1, 1, 1 };
		ColorF specular{ 0, 0, 0, 1 };
		ColorF transmittance{ 0, 0, 0, 1 };
		ColorF emission{ 0, 0, 0, 1 };
		float shininess = 1.0f;
		float ior = 1.0f;
		float dissolve = 1.0f;
		int32 illum = 0;
		String name;
		String ambientTexture, diffuseTexture, specularTexture, normalTexture;
	};

	struct ModelNode
	{
		String name;
		Mesh mesh;
		Material material;
	};

	// One shape of an OBJ file as read, before its mesh reaches the GPU.
	struct OBJShape
	{
		String name;
		MeshData mesh;
		Material material;
	};

	// The shapes of the file in file order; a shape whose faces name elements the file does not define is
	// left out. False, logged, when the file cannot be read.
	bool ReadOBJ(const String& path, std::vector<OBJShape>& shapes) noexcept;

	// The shapes of one OBJ file, each with its mesh and material.
	struct ModelData
	{
		std::vector<ModelNode> nodes;
		bool loaded = false;

		ModelData() = default;
		explicit ModelData(const String& path);
	};
}
