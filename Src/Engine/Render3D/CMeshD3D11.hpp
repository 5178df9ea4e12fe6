/*
 * Declares the Direct3D 11 mesh component, which maps ids to shared records of GPU buffers.
 */
#pragma once
#include "ITovelMesh.hpp"
#include "../Core/HandleManager.hpp"

namespace tvl
{
	class CMeshD3D11 final : public ITovelMesh
	{
	public:
		~CMeshD3D11() override;

		bool init(gpu::Device* device, gpu::Context* context) override;
		uint32 create(const MeshData& data, bool dynamic) override;
		void release(uint32 id) override;
		uint32 vertexCount(uint32 id) override;
		uint32 indexCount(uint32 id) override;
		Box boundingBox(uint32 id) override;
		bool fillIndices(uint32 id, const std::vector<uint32>& indices, bool wait) override;
		bool fillVertices(uint32 id, const std::vector<MeshVertex>& vertices, bool wait) override;
		void setBuffers(uint32 id) override;

		// The caller shares ownership, so the record and its buffers stay alive for as long as it
		// holds the pointer, even after release(id).
		std::shared_ptr<MeshData11> record(uint32 id) const { return m_table.get(id); }
		std::size_t count() const { return m_table.size(); }

	private:
		// The buffers of the data; an uninitialised record when the device refuses them.
		std::shared_ptr<MeshData11> makeRecord(const MeshData& data, bool dynamic);
		bool fill(const gpu::BufferPtr& buffer, const void* data, std::size_t bytes);

		// Borrowed from the caller of init and not deleted here. Until init they are null, which
		// makes makeRecord and fill fail.
		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		HandleManager<MeshData11> m_table{ u"Mesh" };
	};
}
