/*
 * Keeps the vertex and index buffers of meshes in a table and hands out uint32 ids for them, with
 * 0 as the answer when nothing could be made. create checks the indices, builds both buffers
 * through makeRecord and adds the finished record; the queries, fills and setBuffers look that
 * record up by id and do nothing or answer zero when there is none. init has to run first, since
 * it stores the device and context that creating, filling and binding need. Mesh and MeshHandle
 * reach this table through the engine's mesh component.
 */
#include "CMeshD3D11.hpp"
#include <cstring>
#include <limits>
#include <new>
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Graphics/GraphicsLinks.hpp"
#include "../../Platform/Gpu/GpuDevice.hpp"

namespace tvl
{
	namespace
	{
		// DXGI_FORMAT_R32_UINT, matching the uint32 indices that makeRecord uploads.
		constexpr uint32 R32_UINT = 42;

		// Null when the engine does not exist, so a handle released after the engine is gone does
		// nothing.
		ITovelMesh* Meshes()
		{
			return TovelEngine::Exists() ? TovelEngine::GetMesh() : nullptr;
		}

		// False, logged, when an index names no vertex: drawing it would read outside the vertex buffer.
		bool IndicesInRange(const std::vector<uint32>& indices, std::size_t vertexCount)
		{
			for (const uint32 i : indices)
			{
				// With 4 vertices the indices 0 to 3 pass and 4 is refused; the first bad index
				// ends the check.
				if (i >= vertexCount)
				{
					Log(LogLevel::Fail, u"CMeshD3D11: インデックス ", i, u" が頂点数 ", uint64(vertexCount), u" の範囲外です。");
					return false;
				}
			}
			return true;
		}

		void LogOutOfMemory(const MeshData& data) noexcept
		{
			Log(LogLevel::Fail, u"CMeshD3D11: 頂点 ", uint64(data.vertices.size()), u" 個、インデックス ", uint64(data.indices.size()),
				u" 個の Mesh のメモリを確保できませんでした (", OutOfMemoryReason, u")");
		}
	}

	ITovelMesh* ITovelMesh::Create()
	{
		return new CMeshD3D11();
	}

	void MeshHandle::Release(uint32 id)
	{
		if (ITovelMesh* meshes = Meshes())
			meshes->release(id);
	}

	// Uploads the data as a static mesh, so fillIndices and fillVertices refuse it later. Without
	// a mesh component no buffers are made and no asset is reported.
	Mesh::Mesh(const MeshData& data)
	{
		ITovelMesh* meshes = Meshes();
		if (!meshes)
			return;
		if (!adopt(meshes->create(data, false)))
			LogOutOfMemory(data);
		graphics::ReportAssetCreated();
	}

	CMeshD3D11::~CMeshD3D11()
	{
		m_table.clear();
	}

	bool CMeshD3D11::init(gpu::Device* device, gpu::Context* context)
	{
		m_device = device;
		m_context = context;
		// Needs m_device set above, because makeRecord reads it. The 3x3x3 box becomes the table's
		// null data.
		auto null = makeRecord(MeshData::Box(Vec3{ 3, 3, 3 }, false), false);
		if (!null->initialized)
		{
			Log(LogLevel::Fail, u"CMeshD3D11: Null Mesh の作成に失敗しました。");
			return false;
		}
		m_table.setNullData(null);
		return true;
	}

	std::shared_ptr<MeshData11> CMeshD3D11::makeRecord(const MeshData& data, bool dynamic)
	{
		auto record = std::make_shared<MeshData11>();
		// Byte widths are 32-bit.
		if (!m_device || data.vertices.size() > std::numeric_limits<uint32>::max() / sizeof(MeshVertex) ||
			data.indices.size() > std::numeric_limits<uint32>::max() / sizeof(uint32))
			return record;
		// Static data goes into an immutable buffer, which Direct3D 11 does not let the CPU map; a
		// dynamic one gets the CPU write access that fill depends on.
		auto buffer = [&](const void* bytes, std::size_t size, uint32 bind) {
			gpu::BufferDesc desc;
			desc.byteWidth = uint32(size);
			desc.usage = dynamic ? gpu::Usage::Dynamic : gpu::Usage::Immutable;
			desc.bindFlags = bind;
			desc.cpuWrite = dynamic;
			return m_device->CreateBuffer(desc, bytes);
		};
		record->vertexBuffer = buffer(data.vertices.data(), data.vertices.size() * sizeof(MeshVertex), gpu::Bind::VertexBuffer);
		record->indexBuffer = buffer(data.indices.data(), data.indices.size() * sizeof(uint32), gpu::Bind::IndexBuffer);
		if (!record->vertexBuffer || !record->indexBuffer)
			return record;
		record->boundingBox = data.boundingBox();
		record->vertexCount = uint32(data.vertices.size());
		record->indexCount = uint32(data.indices.size());
		record->stride = sizeof(MeshVertex);
		// Reached only when both buffers exist; init and create take this flag as the sign of
		// success.
		record->initialized = true;
		record->dynamic = dynamic;
		return record;
	}

	uint32 CMeshD3D11::create(const MeshData& data, bool dynamic)
	{
		if (data.vertices.empty() || data.indices.empty())
		{
			Log(LogLevel::Fail, u"CMeshD3D11: 空の MeshData から Mesh を作成することはできません。");
			return 0;
		}
		try
		{
			std::shared_ptr<MeshData11> record;
			if (IndicesInRange(data.indices, data.vertices.size()))
				record = makeRecord(data, dynamic);
			if (!record || !record->initialized)
			{
				// A noted out-of-memory failure becomes bad_alloc, so it ends in the same log and
				// the same 0 as an allocation that threw by itself.
				if (gpu::TakeOutOfMemoryNote())
					throw std::bad_alloc();
				Log(LogLevel::Fail, u"CMeshD3D11: Mesh の作成に失敗しました。");
				return 0;
			}
			return m_table.add(record);
		}
		catch (const std::bad_alloc&)
		{
			LogOutOfMemory(data);
			return 0;
		}
	}

	void CMeshD3D11::release(uint32 id)
	{
		m_table.release(id);
	}

	uint32 CMeshD3D11::vertexCount(uint32 id)
	{
		auto record = m_table.get(id);
		return record ? record->vertexCount : 0;
	}

	uint32 CMeshD3D11::indexCount(uint32 id)
	{
		auto record = m_table.get(id);
		return record ? record->indexCount : 0;
	}

	Box CMeshD3D11::boundingBox(uint32 id)
	{
		auto record = m_table.get(id);
		return record ? record->boundingBox : Box{};
	}

	// WriteDiscard drops the old contents, so the bytes must cover the whole buffer; both callers
	// compare element counts first to make sure of it.
	bool CMeshD3D11::fill(const gpu::BufferPtr& buffer, const void* data, std::size_t bytes)
	{
		void* mapped = nullptr;
		if (!m_context || !m_context->Map(buffer, gpu::MapMode::WriteDiscard, mapped))
			return false;
		std::memcpy(mapped, data, bytes);
		m_context->Unmap(buffer);
		return true;
	}

	// wait has no effect: nothing here is ever busy, so a map never has to wait.
	bool CMeshD3D11::fillIndices(uint32 id, const std::vector<uint32>& indices, bool)
	{
		auto record = m_table.get(id);
		// The count must equal the one at creation: a longer list would be copied past the end of
		// the buffer, a shorter one would leave its tail undefined. The range check is repeated
		// because these indices replace the ones create checked.
		if (!record || !record->dynamic || indices.size() != record->indexCount || !IndicesInRange(indices, record->vertexCount))
			return false;
		return fill(record->indexBuffer, indices.data(), indices.size() * sizeof(uint32));
	}

	bool CMeshD3D11::fillVertices(uint32 id, const std::vector<MeshVertex>& vertices, bool)
	{
		auto record = m_table.get(id);
		if (!record || !record->dynamic || vertices.size() != record->vertexCount)
			return false;
		return fill(record->vertexBuffer, vertices.data(), vertices.size() * sizeof(MeshVertex));
	}

	// An id without a record leaves the buffers bound before in place.
	void CMeshD3D11::setBuffers(uint32 id)
	{
		auto record = m_table.get(id);
		if (!record || !m_context)
			return;
		const uint32 stride = record->stride, offset = 0;
		m_context->IASetVertexBuffers(0, 1, &record->vertexBuffer, &stride, &offset);
		m_context->IASetIndexBuffer(record->indexBuffer, R32_UINT, 0);
	}
}
