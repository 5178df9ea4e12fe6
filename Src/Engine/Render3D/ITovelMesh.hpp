/*
 * Declares the store that keeps meshes on the GPU and names them by a uint32 id: init takes the
 * device and context, create turns MeshData into an id, and the later calls find the mesh by that
 * id until release.
 */
#pragma once
#include <memory>
#include <vector>
#include "Mesh.hpp"
#include "../Core/EngineFwd.hpp"
#include "../../Platform/Gpu/GpuTypes.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	// The GPU side of one mesh.
	struct MeshData11
	{
		Box boundingBox;
		gpu::BufferPtr vertexBuffer, indexBuffer;
		uint32 vertexCount = 0;
		uint32 indexCount = 0;
		// Equals sizeof(MeshVertex), which Mesh.hpp asserts to be 32; the two have to change
		// together.
		uint32 stride = 32;
		bool initialized = false;
		bool dynamic = false;
	};

	class ITovelMesh
	{
	public:
		static ITovelMesh* Create();

		virtual ~ITovelMesh() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context) = 0;
		virtual uint32 create(const MeshData& data, bool dynamic) = 0;
		virtual void release(uint32 id) = 0;
		virtual uint32 vertexCount(uint32 id) = 0;
		virtual uint32 indexCount(uint32 id) = 0;
		virtual Box boundingBox(uint32 id) = 0;
		virtual bool fillIndices(uint32 id, const std::vector<uint32>& indices, bool wait) = 0;
		virtual bool fillVertices(uint32 id, const std::vector<MeshVertex>& vertices, bool wait) = 0;
		virtual void setBuffers(uint32 id) = 0;
	};
}
