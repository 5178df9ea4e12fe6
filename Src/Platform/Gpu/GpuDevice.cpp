/*
 * Implements a Direct3D 11 style device, context and swap chain on top of a Backend that does the
 * real work. Device checks each description before it makes a resource, and the resource's deleter
 * later hands its name back to the back-end. Context gathers the bound state in m_state and passes
 * all of it along with a draw, so binding something costs no back-end call. Staging textures live
 * in CPU memory and meet the back-end only when they are copied to or from a GPU texture.
 * SwapChain owns one texture as the back buffer and asks the back-end to show it. The recording
 * back-end stands in for a GPU and makes the context log its draws and buffer maps.
 */
#include "GpuDevice.hpp"
#include "GLDevice.hpp"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <regex>
#include <utility>

namespace tvl::gpu
{
	// Zero marks a format that is not handled, and the creation checks below refuse on it. The
	// rest size rows: 1920 pixels of R8G8B8A8_UNORM take 1920 * 4 = 7680 bytes.
	uint32 BytesPerPixel(uint32 format)
	{
		switch (format)
		{
		case Format::R32G32B32A32_FLOAT: return 16;
		case Format::R32G32B32_FLOAT: return 12;
		case Format::R16G16B16A16_FLOAT: return 8;
		case Format::R32G32_FLOAT: return 8;
		// Four bytes of depth, one of stencil and three unused.
		case Format::D32_FLOAT_S8X24_UINT: return 8;
		case Format::R10G10B10A2_UNORM: return 4;
		case Format::R8G8B8A8_UNORM: return 4;
		case Format::R8G8B8A8_UNORM_SRGB: return 4;
		case Format::R32_FLOAT: return 4;
		case Format::D24_UNORM_S8_UINT: return 4;
		case Format::A8_UNORM: return 1;
		default: return 0;
		}
	}

	// CreateInputLayout uses this to refuse formats that have a size but cannot describe a vertex
	// attribute.
	bool IsDepthFormat(uint32 format)
	{
		return format == Format::D24_UNORM_S8_UINT || format == Format::D32_FLOAT_S8X24_UINT;
	}

	Resource::~Resource() = default;

	namespace
	{
		// Deletes the back-end object of a resource when its last reference goes.
		template <class T>
		std::shared_ptr<T> MakeResource(const std::shared_ptr<Backend>& backend)
		{
			return std::shared_ptr<T>(new T(), [](T* object) {
				// A name of 0 counts as no back-end object; a staging texture, for one, returns
				// from createTexture2D before the back-end has seen it.
				if (object->name != 0)
				{
					// The resource refers to its back-end weakly, so one that outlives the
					// back-end skips the release, and the lock keeps the back-end alive during the
					// call.
					if (auto owner = object->backend.lock())
						owner->release(object->kind(), object->name);
				}
				delete object;
			});
		}

		// Accepts nearly everything and draws nothing. What it remembers lies in the resources
		// themselves: texels in Texture2D::recorded, buffer bytes in Buffer::shadow.
		class RecordingBackend final : public Backend
		{
		public:
			RecordingBackend(bool software, SampleSupport samples) : m_software(software), m_samples(std::move(samples)) {}
			bool recording() const override { return true; }
			std::string rendererName() const override { return "Recording device"; }
			bool software() const override { return m_software; }
			bool supportsSamples(uint32 format, uint32 count) const override
			{
				// A caller's function replaces the default answer altogether, for the count of 1
				// too.
				if (m_samples)
					return m_samples(format, count);
				return count == 1 || (!m_software && (count == 2 || count == 4));
			}
			bool createTexture(Texture2D& texture, const SubresourceData* levels) override
			{
				// Only the first level is handed on, since uploadTexture keeps no other.
				if (levels)
					uploadTexture(texture, 0, Box{ 0, 0, texture.desc.width, texture.desc.height }, levels[0].data, levels[0].rowPitch);
				return true;
			}
			bool createBuffer(Buffer&, const void*) override { return true; }
			bool createSampler(SamplerState&) override { return true; }
			bool createShader(Shader& shader, const std::string& code, std::string& errors) override
			{
				// Nothing is compiled here, so empty text is the one shader this back-end refuses.
				if (code.empty())
				{
					errors = "empty shader";
					return false;
				}
				// The attributes a vertex program declares, so that layouts are checked as on GL.
				if (shader.stage == ShaderStage::Vertex)
				{
					// For example "layout(location = 2) in vec2 uv" adds the input uv at location
					// 2. Instance inputs are found the same way, and TakeInstanceInputs moves them
					// out afterwards.
					static const std::regex input(R"(layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*in\s+\w+\s+(\w+))");
					for (std::sregex_iterator it(code.begin(), code.end(), input), end; it != end; ++it)
						shader.inputs.emplace_back((*it)[2].str(), std::stoi((*it)[1].str()));
				}
				return true;
			}
			bool createInputLayout(InputLayout&) override { return true; }
			void release(uint32, uint32) noexcept override {}
			// Level 0's texels are kept, so that what was uploaded or copied can be read back.
			void uploadTexture(Texture2D& texture, uint32 level, const Box& box, const void* data, uint32 rowPitch) override
			{
				// Other levels and multisampled textures are ignored without an error, so reading
				// them back gives zeros or what level 0 held.
				if (level != 0 || !data || texture.desc.sampleCount > 1)
					return;
				const uint32 bpp = BytesPerPixel(texture.desc.format), pitch = texture.desc.width * bpp;
				// The store is made at the first upload and zeroed, so texels outside the uploaded
				// box read as 0.
				if (texture.recorded.empty())
					texture.recorded.assign(std::size_t(pitch) * texture.desc.height, 0);
				// The data starts at the box's own corner while the store holds the whole level.
				// With box.top 4, row 5 is read from source row 1 and written to stored row 5.
				for (uint32 row = box.top; row < box.bottom; ++row)
					std::memcpy(texture.recorded.data() + std::size_t(row) * pitch + std::size_t(box.left) * bpp,
						static_cast<const uint8*>(data) + std::size_t(row - box.top) * rowPitch, std::size_t(box.right - box.left) * bpp);
			}
			void downloadTexture(Texture2D& texture, const Box& box, void* out, uint32 rowPitch) override
			{
				const uint32 bpp = BytesPerPixel(texture.desc.format), pitch = texture.desc.width * bpp;
				for (uint32 row = box.top; row < box.bottom; ++row)
				{
					uint8* to = static_cast<uint8*>(out) + std::size_t(row - box.top) * rowPitch;
					const std::size_t bytes = std::size_t(box.right - box.left) * bpp;
					// A texture that was never uploaded to reads as zeros, and the caller's memory
					// is still filled.
					if (texture.recorded.empty())
						std::memset(to, 0, bytes);
					else
						std::memcpy(to, texture.recorded.data() + std::size_t(row) * pitch + std::size_t(box.left) * bpp, bytes);
				}
			}
			void copyTexture(Texture2D& dst, uint32 x, uint32 y, Texture2D& src, const Box& box) override
			{
				// With nothing recorded on either side both read as zeros already. If only the
				// source is empty the copy goes on, because its zeros must replace what the
				// destination holds.
				if (src.recorded.empty() && dst.recorded.empty())
					return;
				const uint32 w = box.right - box.left, h = box.bottom - box.top, row = w * BytesPerPixel(src.desc.format);
				// The detour through a buffer of its own finishes all reading before the first
				// write, so overlapping boxes of one texture copy correctly.
				std::vector<uint8> texels(std::size_t(row) * h);
				downloadTexture(src, box, texels.data(), row);
				uploadTexture(dst, 0, Box{ x, y, x + w, y + h }, texels.data(), row);
			}
			// The shadow exists only for buffers made with cpuWrite, and Context::Map lets no
			// others through. The mode is ignored, so the earlier bytes are still there after a
			// discard.
			void* mapBuffer(Buffer& buffer, MapMode) override { return buffer.shadow.data(); }
			void unmapBuffer(Buffer&) override {}
			void clearRenderTarget(Texture2D&, const float*) override {}
			void clearDepthStencil(Texture2D&, bool, bool, float, uint8) override {}
			void draw(const PipelineState&, const DrawCall&) override {}
			// Frames go through the back buffer, so that tests see every pass.
			bool showInWindow(SDL_Window*, const TexturePtr&, const TexturePtr&) override { return false; }
			bool drawInWindow(SDL_Window*, const TexturePtr&) override { return false; }
			bool present(SDL_Window*, Texture2D&, int32) override { return true; }
			void waitForRefresh(SDL_Window*, int32) override {}
			std::vector<uint8> readWindow(SDL_Window*, Texture2D&) override { return {}; }

		private:
			bool m_software;
			SampleSupport m_samples;
		};
	}

	std::shared_ptr<Backend> CreateRecordingBackend(bool software, SampleSupport samples)
	{
		return std::make_shared<RecordingBackend>(software, std::move(samples));
	}

	// ---- Context ----

	Context::Context(std::shared_ptr<Backend> backend) : m_backend(std::move(backend)) {}

	bool Context::recording() const
	{
		return m_backend->recording();
	}

	// Like the setters after it, this stores into m_state and leaves the back-end alone until the
	// next draw. The counter grows even when the same object is set again, and the shared pointer
	// keeps the object alive while it is bound.
	void Context::IASetInputLayout(const InputLayoutPtr& layout)
	{
		++m_counters.inputLayoutSets;
		m_state.inputLayout = layout;
	}

	// Slots past the eighth are dropped: start 6 with count 4 sets slots 6 and 7. A null array
	// clears its part of the range, so null buffers unbind.
	void Context::IASetVertexBuffers(uint32 startSlot, uint32 count, const BufferPtr* buffers, const uint32* strides, const uint32* offsets)
	{
		for (uint32 i = 0; i < count && startSlot + i < m_state.vertexBuffers.size(); ++i)
		{
			m_state.vertexBuffers[startSlot + i] = buffers ? buffers[i] : nullptr;
			m_state.strides[startSlot + i] = strides ? strides[i] : 0;
			m_state.offsets[startSlot + i] = offsets ? offsets[i] : 0;
		}
	}

	void Context::IASetIndexBuffer(const BufferPtr& buffer, uint32 format, uint32 offset)
	{
		m_state.indexBuffer = buffer;
		m_state.indexFormat = format;
		m_state.indexOffset = offset;
	}

	void Context::IASetPrimitiveTopology(uint32 topology)
	{
		m_state.topology = topology;
	}

	void Context::VSSetShader(const ShaderPtr& shader)
	{
		++m_counters.vsSets;
		m_state.vertexShader = shader;
	}

	void Context::PSSetShader(const ShaderPtr& shader)
	{
		++m_counters.psSets;
		m_state.pixelShader = shader;
	}

	// A range running past Slots::PerStage is cut off there, and a null array unbinds the slots of
	// the range. The other per-stage setters follow the same two rules.
	void Context::VSSetConstantBuffers(uint32 slot, uint32 count, const BufferPtr* buffers)
	{
		++m_counters.vsConstantBufferSets;
		for (uint32 i = 0; i < count && slot + i < Slots::PerStage; ++i)
			m_state.vsConstantBuffers[slot + i] = buffers ? buffers[i] : nullptr;
	}

	void Context::PSSetConstantBuffers(uint32 slot, uint32 count, const BufferPtr* buffers)
	{
		++m_counters.psConstantBufferSets;
		for (uint32 i = 0; i < count && slot + i < Slots::PerStage; ++i)
			m_state.psConstantBuffers[slot + i] = buffers ? buffers[i] : nullptr;
	}

	void Context::VSSetShaderResources(uint32 slot, uint32 count, const SRVPtr* views)
	{
		++m_counters.vsResourceSets;
		for (uint32 i = 0; i < count && slot + i < Slots::PerStage; ++i)
			m_state.vsResources[slot + i] = views ? views[i] : nullptr;
	}

	void Context::PSSetShaderResources(uint32 slot, uint32 count, const SRVPtr* views)
	{
		++m_counters.psResourceSets;
		for (uint32 i = 0; i < count && slot + i < Slots::PerStage; ++i)
			m_state.psResources[slot + i] = views ? views[i] : nullptr;
	}

	void Context::VSSetSamplers(uint32 slot, uint32 count, const SamplerStatePtr* samplers)
	{
		++m_counters.vsSamplerSets;
		for (uint32 i = 0; i < count && slot + i < Slots::PerStage; ++i)
			m_state.vsSamplers[slot + i] = samplers ? samplers[i] : nullptr;
	}

	void Context::PSSetSamplers(uint32 slot, uint32 count, const SamplerStatePtr* samplers)
	{
		++m_counters.psSamplerSets;
		for (uint32 i = 0; i < count && slot + i < Slots::PerStage; ++i)
			m_state.psSamplers[slot + i] = samplers ? samplers[i] : nullptr;
	}

	void Context::OMSetBlendState(const BlendStatePtr& state, const float factor[4], uint32 sampleMask)
	{
		++m_counters.blendSets;
		m_state.blend = state;
		// A null factor means 1 in each channel, as in Direct3D.
		for (int i = 0; i < 4; ++i)
			m_state.blendFactor[i] = factor ? factor[i] : 1.0f;
		m_state.sampleMask = sampleMask;
	}

	void Context::OMSetDepthStencilState(const DepthStencilStatePtr& state, uint32 stencilRef)
	{
		++m_counters.depthStencilSets;
		m_state.depthStencil = state;
		m_state.stencilRef = stencilRef;
	}

	void Context::RSSetState(const RasterizerStatePtr& state)
	{
		++m_counters.rasterizerSets;
		m_state.rasterizer = state;
	}

	void Context::RSSetViewports(const Viewport& viewport)
	{
		++m_counters.viewportSets;
		m_state.viewport = viewport;
	}

	void Context::OMSetRenderTargets(uint32 count, const RTVPtr* views, const DSVPtr& depthStencil)
	{
		++m_counters.renderTargetSets;
		// All slots are rewritten, not just the first count: binding one target empties slots 1 to
		// 7, and a null array empties them all.
		for (uint32 i = 0; i < m_state.renderTargets.size(); ++i)
			m_state.renderTargets[i] = (views && i < count) ? views[i] : nullptr;
		m_state.depthStencilView = depthStencil;

		// A texture cannot be read and written by one draw: Direct3D unbinds it from the inputs.
		auto unbindWritten = [&](auto& resources) {
			// Textures are compared rather than views, since two different view objects can refer
			// to one texture.
			for (auto& srv : resources)
			{
				if (!srv)
					continue;
				for (const auto& rtv : m_state.renderTargets)
				{
					if (rtv && rtv->texture == srv->texture)
					{
						// The slot stays empty after the target is unbound again; a pass that
						// reads the texture must bind its view anew.
						srv.reset();
						break;
					}
				}
			}
		};
		// This has to follow the loop that stores the new targets, because the lambda compares
		// against m_state.renderTargets.
		unbindWritten(m_state.psResources);
		unbindWritten(m_state.vsResources);
	}

	// Clears the view passed in, whether or not it is bound. The write count rises before the null
	// check: it may run ahead of the real writes, but must not lag behind them.
	void Context::ClearRenderTargetView(const RTVPtr& view, const float rgba[4])
	{
		++m_counters.clears;
		++m_writes;
		if (view && view->texture)
			m_backend->clearRenderTarget(*view->texture, rgba);
	}

	void Context::ClearDepthStencilView(const DSVPtr& view, bool depth, bool stencil, float depthValue, uint8 stencilValue)
	{
		++m_counters.clears;
		++m_writes;
		if (view && view->texture)
			m_backend->clearDepthStencil(*view->texture, depth, stencil, depthValue, stencilValue);
	}

	// Every kind of draw ends here, so counting, recording and the hand-over of the state happen
	// in one place.
	void Context::submit(const DrawCall& call)
	{
		++m_counters.draws;
		++m_writes;
		if (m_backend->recording())
		{
			// The record holds plain pointers, good for telling which object was used; they do not
			// keep it alive. Records pile up until the holder of drawRecords() empties the list.
			DrawRecord record;
			record.call = call;
			record.target = m_state.renderTargets[0] ? m_state.renderTargets[0]->texture.get() : nullptr;
			record.vertexShader = m_state.vertexShader.get();
			record.pixelShader = m_state.pixelShader.get();
			record.psResource0 = m_state.psResources[0] ? m_state.psResources[0]->texture.get() : nullptr;
			record.viewport = m_state.viewport;
			m_drawRecords.push_back(record);
		}
		m_backend->draw(m_state, call);
	}

	void Context::Draw(uint32 vertexCount, uint32 startVertex)
	{
		// The fields are kind, count, start, base vertex and instances: Draw(6, 12) becomes 6
		// vertices from vertex 12, base 0, one instance.
		submit({ DrawCall::Kind::Draw, vertexCount, startVertex, 0, 1 });
	}

	void Context::DrawIndexed(uint32 indexCount, uint32 startIndex, int32 baseVertex)
	{
		submit({ DrawCall::Kind::DrawIndexed, indexCount, startIndex, baseVertex, 1 });
	}

	void Context::DrawIndexedInstanced(uint32 indexCount, uint32 instanceCount, uint32 startIndex, int32 baseVertex)
	{
		// The instance count is the second argument here but the last field of DrawCall.
		submit({ DrawCall::Kind::DrawIndexedInstanced, indexCount, startIndex, baseVertex, instanceCount });
	}

	void Context::DrawQuads(uint32 vertexCount, uint32 startVertex)
	{
		// A quad draw is counted twice over, here and as an ordinary draw in submit.
		++m_counters.quadDraws;
		submit({ DrawCall::Kind::Quads, vertexCount, startVertex, 0, 1 });
	}

	bool Context::Map(const TexturePtr& texture, MapMode mode, bool doNotWait, void*& data, uint32& rowPitch)
	{
		(void)doNotWait;
		++m_counters.maps;
		// Only staging textures have CPU memory to hand out, and a second map before Unmap is
		// refused.
		if (!texture || texture->desc.usage != Usage::Staging || texture->mapped)
			return false;
		// Read needs cpuRead, and any other mode needs cpuWrite.
		if (mode == MapMode::Read && !texture->desc.cpuRead)
			return false;
		if (mode != MapMode::Read && !texture->desc.cpuWrite)
			return false;
		texture->mapped = true;
		// The caller gets the staging store itself, so writes take effect at once and Unmap has
		// nothing to copy back. Rows are packed: 100 pixels of 4 bytes give a pitch of 400.
		data = texture->staging.data();
		rowPitch = texture->desc.width * BytesPerPixel(texture->desc.format);
		return true;
	}

	void Context::Unmap(const TexturePtr& texture)
	{
		if (texture)
			texture->mapped = false;
	}

	bool Context::Map(const BufferPtr& buffer, MapMode mode, void*& data)
	{
		++m_counters.maps;
		++m_writes;
		// Buffers are mapped for writing only, one map at a time. The counters above have already
		// grown when a map is refused.
		if (!buffer || !buffer->desc.cpuWrite || mode == MapMode::Read || buffer->mapped)
			return false;
		data = m_backend->mapBuffer(*buffer, mode);
		if (!data)
			return false;
		if (m_backend->recording())
			m_mapRecords.push_back({ buffer.get(), mode });
		// Set only once the back-end has given memory, so that after a failed map Unmap does not
		// reach the back-end.
		buffer->mapped = true;
		return true;
	}

	void Context::Unmap(const BufferPtr& buffer)
	{
		// An Unmap without a matching Map does nothing.
		if (!buffer || !buffer->mapped)
			return;
		buffer->mapped = false;
		m_backend->unmapBuffer(*buffer);
	}

	void Context::UpdateSubresource(const TexturePtr& dst, const void* data, uint32 rowPitch)
	{
		++m_counters.copies;
		++m_writes;
		if (!dst || !data)
			return;
		const uint32 bpp = BytesPerPixel(dst->desc.format);
		if (dst->desc.usage != Usage::Staging)
		{
			m_backend->uploadTexture(*dst, 0, Box{ 0, 0, dst->desc.width, dst->desc.height }, data, rowPitch);
			return;
		}
		// Staging rows are packed while source rows lie rowPitch apart. At width 3 with 4-byte
		// pixels and a pitch of 16, each row copies 12 bytes and skips 4.
		const std::size_t row = std::size_t(dst->desc.width) * bpp;
		for (uint32 y = 0; y < dst->desc.height; ++y)
			std::memcpy(dst->staging.data() + y * row, static_cast<const uint8*>(data) + std::size_t(y) * rowPitch, row);
	}

	void Context::CopyResource(const TexturePtr& dst, const TexturePtr& src)
	{
		// Sizes must match exactly, and CopySubresourceRegion then checks the format. A mismatch
		// copies nothing and reports nothing.
		if (!dst || !src || dst->desc.width != src->desc.width || dst->desc.height != src->desc.height)
			return;
		CopySubresourceRegion(dst, 0, 0, src, nullptr);
	}

	void Context::CopySubresourceRegion(const TexturePtr& dst, uint32 x, uint32 y, const TexturePtr& src, const Box* box)
	{
		++m_counters.copies;
		++m_writes;
		if (!dst || !src || dst->desc.format != src->desc.format)
			return;
		// A null box means the whole source. The box is held to the source first and to the
		// destination further down; only its right and bottom edges move, so its corner still
		// lands on (x, y).
		Box b = box ? *box : Box{ 0, 0, src->desc.width, src->desc.height };
		b.right = std::min(b.right, src->desc.width);
		b.bottom = std::min(b.bottom, src->desc.height);
		// These tests must come before the next two lines, whose unsigned subtractions would wrap
		// around if x or y lay outside the destination.
		if (b.left >= b.right || b.top >= b.bottom || x >= dst->desc.width || y >= dst->desc.height)
			return;
		// Keeps what fits to the right of x: a box from 0 to 100 copied to x = 40 of a 64 wide
		// texture has room for 24 pixels, so right becomes 24.
		b.right = std::min(b.right, b.left + (dst->desc.width - x));
		b.bottom = std::min(b.bottom, b.top + (dst->desc.height - y));

		const uint32 bpp = BytesPerPixel(src->desc.format);
		// Where each side keeps its pixels picks the path: a plain memory copy, an upload, a
		// download or a copy within the back-end.
		const bool srcCPU = src->desc.usage == Usage::Staging;
		const bool dstCPU = dst->desc.usage == Usage::Staging;
		if (srcCPU && dstCPU)
		{
			const uint32 srcPitch = src->desc.width * bpp, dstPitch = dst->desc.width * bpp;
			// Rows are counted in the source and shifted for the destination: with b.top 2 and y
			// 5, source row 3 goes to row 6.
			for (uint32 row = b.top; row < b.bottom; ++row)
				std::memcpy(dst->staging.data() + std::size_t(y + row - b.top) * dstPitch + std::size_t(x) * bpp,
					src->staging.data() + std::size_t(row) * srcPitch + std::size_t(b.left) * bpp, std::size_t(b.right - b.left) * bpp);
		}
		else if (srcCPU)
		{
			// The pitch is that of the whole staging texture, not of the box, so that stepping
			// from first by one pitch reaches the same column a row below.
			const uint32 pitch = src->desc.width * bpp;
			const uint8* first = src->staging.data() + std::size_t(b.top) * pitch + std::size_t(b.left) * bpp;
			m_backend->uploadTexture(*dst, 0, Box{ x, y, x + (b.right - b.left), y + (b.bottom - b.top) }, first, pitch);
		}
		else if (dstCPU)
		{
			// As for the upload, the whole texture's pitch makes the download fill just the box
			// and leave the pixels beside it alone.
			const uint32 pitch = dst->desc.width * bpp;
			uint8* first = dst->staging.data() + std::size_t(y) * pitch + std::size_t(x) * bpp;
			m_backend->downloadTexture(*src, b, first, pitch);
		}
		else
		{
			m_backend->copyTexture(*dst, x, y, *src, b);
		}
	}

	// ---- Device ----

	Device::Device(std::shared_ptr<Backend> backend) : m_backend(backend), m_context(backend) {}

	namespace
	{
		// One note per thread, so that a failure on one thread is not taken for another's.
		thread_local bool t_outOfMemory = false;
	}

	bool TakeOutOfMemoryNote() noexcept
	{
		return std::exchange(t_outOfMemory, false);
	}

	TexturePtr Device::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* levels) noexcept
	{
		try
		{
			return createTexture2D(desc, levels);
		}
		catch (const std::bad_alloc&)
		{
			// Both a refused description and a lack of memory return null; this note tells them
			// apart. Only std::bad_alloc is handled, and since the function is noexcept any other
			// exception would end the program.
			t_outOfMemory = true;
			return nullptr;
		}
	}

	BufferPtr Device::CreateBuffer(const BufferDesc& desc, const void* data) noexcept
	{
		try
		{
			return createBuffer(desc, data);
		}
		catch (const std::bad_alloc&)
		{
			t_outOfMemory = true;
			return nullptr;
		}
	}

	TexturePtr Device::createTexture2D(const Texture2DDesc& desc, const SubresourceData* levels)
	{
		const uint32 bpp = BytesPerPixel(desc.format);
		// The test hook is asked first, so it sees each attempt, including those the description
		// would fail.
		if (fails("texture") || bpp == 0 || desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384)
			return nullptr;
		// A side of 16384 halves 14 times before it reaches 1, which makes 15 levels at most.
		// Multisampled textures have no mip chain.
		if (desc.mipLevels == 0 || desc.mipLevels > 15 || (desc.mipLevels > 1 && desc.sampleCount > 1))
			return nullptr;
		if (desc.sampleCount == 0 || !m_backend->supportsSamples(desc.format, desc.sampleCount))
			return nullptr;
		// Immutable contents are given at creation, so a texture without them would be of no use.
		if (desc.usage == Usage::Immutable && !levels)
			return nullptr;
		// A staging texture is never bound to the pipeline, and its CPU store has room for one
		// level only.
		if (desc.usage == Usage::Staging && (desc.bindFlags != 0 || desc.mipLevels != 1))
			return nullptr;
		if (levels)
		{
			// Each level's rows must hold the level's pixels.
			for (uint32 level = 0; level < desc.mipLevels; ++level)
			{
				// Widths halve and stop at 1, so 5 gives 5, 2, 1, 1. The pitch must also be a
				// whole number of pixels, the unit in which OpenGL takes a row length.
				const uint32 w = std::max(1u, desc.width >> level);
				if (!levels[level].data || levels[level].rowPitch < w * bpp || levels[level].rowPitch % bpp != 0)
					return nullptr;
			}
		}

		auto texture = MakeResource<Texture2D>(m_backend);
		// Set before the back-end is called: if creation fails after a name was made, the deleter
		// can still release it.
		texture->backend = m_backend;
		texture->desc = desc;
		if (desc.usage == Usage::Staging)
		{
			// The cast keeps the product out of 32 bits: 16384 * 16384 * 16 is 2 to the power of
			// 32, which would wrap to 0.
			texture->staging.assign(std::size_t(desc.width) * desc.height * bpp, 0);
			if (levels)
			{
				for (uint32 row = 0; row < desc.height; ++row)
					std::memcpy(texture->staging.data() + std::size_t(row) * desc.width * bpp,
						static_cast<const uint8*>(levels[0].data) + std::size_t(row) * levels[0].rowPitch, std::size_t(desc.width) * bpp);
			}
			return texture;
		}
		if (!m_backend->createTexture(*texture, levels))
			return nullptr;
		return texture;
	}

	BufferPtr Device::createBuffer(const BufferDesc& desc, const void* data)
	{
		if (fails("buffer") || desc.byteWidth == 0)
			return nullptr;
		// Direct3D's rule for constant buffers, whose registers are 16 bytes: a width of 32
		// passes, 20 does not, and 65536 is the most.
		if ((desc.bindFlags & Bind::ConstantBuffer) && (desc.byteWidth > 65536 || desc.byteWidth % 16 != 0))
			return nullptr;
		if (desc.usage == Usage::Immutable && !data)
			return nullptr;
		auto buffer = MakeResource<Buffer>(m_backend);
		buffer->backend = m_backend;
		buffer->desc = desc;
		// Only the recording back-end maps through the shadow, so other back-ends are spared the
		// copy. It starts as the initial data, or as zeros.
		if (desc.cpuWrite && m_backend->recording())
		{
			buffer->shadow.assign(desc.byteWidth, 0);
			if (data)
				std::memcpy(buffer->shadow.data(), data, desc.byteWidth);
		}
		if (!m_backend->createBuffer(*buffer, data))
			return nullptr;
		return buffer;
	}

	// The texture must have been made with the matching bind flag, here and in the next two
	// methods. A view shares ownership, so the texture lives at least as long as its views.
	SRVPtr Device::CreateShaderResourceView(const TexturePtr& texture)
	{
		if (fails("srv") || !texture || !(texture->desc.bindFlags & Bind::ShaderResource))
			return nullptr;
		return std::make_shared<ShaderResourceView>(ShaderResourceView{ texture });
	}

	RTVPtr Device::CreateRenderTargetView(const TexturePtr& texture)
	{
		if (fails("rtv") || !texture || !(texture->desc.bindFlags & Bind::RenderTarget))
			return nullptr;
		return std::make_shared<RenderTargetView>(RenderTargetView{ texture });
	}

	DSVPtr Device::CreateDepthStencilView(const TexturePtr& texture)
	{
		if (fails("dsv") || !texture || !(texture->desc.bindFlags & Bind::DepthStencil))
			return nullptr;
		return std::make_shared<DepthStencilView>(DepthStencilView{ texture });
	}

	BlendStatePtr Device::CreateBlendState(const BlendDesc& desc)
	{
		// Only the first target's description is checked. Direct3D numbers these values from 1, so
		// a field left at zero is refused.
		const auto& t = desc.targets[0];
		if (fails("blend") || t.srcBlend == 0 || t.destBlend == 0 || t.blendOp == 0 || t.blendOp > 5)
			return nullptr;
		return std::make_shared<BlendState>(BlendState{ desc });
	}

	RasterizerStatePtr Device::CreateRasterizerState(const RasterizerDesc& desc)
	{
		// Direct3D 11 numbers its fill modes 2 and 3 and its cull modes 1 to 3, so a zeroed
		// description fails.
		if (fails("rasterizer") || desc.fillMode < 2 || desc.fillMode > 3 || desc.cullMode < 1 || desc.cullMode > 3)
			return nullptr;
		return std::make_shared<RasterizerState>(RasterizerState{ desc });
	}

	DepthStencilStatePtr Device::CreateDepthStencilState(const DepthStencilDesc& desc)
	{
		// Comparisons and stencil operations both run from 1 to 8. Both faces must be valid even
		// where the stencil test is off.
		auto validFace = [](const StencilFaceDesc& f) {
			return f.func >= 1 && f.func <= 8 && f.passOp >= 1 && f.passOp <= 8 && f.failOp >= 1 && f.failOp <= 8 && f.depthFailOp >= 1 && f.depthFailOp <= 8;
		};
		if (fails("depthstencil") || desc.depthFunc < 1 || desc.depthFunc > 8 || !validFace(desc.front) || !validFace(desc.back))
			return nullptr;
		return std::make_shared<DepthStencilState>(DepthStencilState{ desc });
	}

	SamplerStatePtr Device::CreateSamplerState(const SamplerDesc& desc)
	{
		auto validAddress = [](uint32 a) { return a >= 1 && a <= 5; };
		if (fails("sampler") || !validAddress(desc.addressU) || !validAddress(desc.addressV) || !validAddress(desc.addressW) || desc.maxAnisotropy > 16)
			return nullptr;
		auto sampler = MakeResource<SamplerState>(m_backend);
		sampler->backend = m_backend;
		sampler->desc = desc;
		if (!m_backend->createSampler(*sampler))
			return nullptr;
		return sampler;
	}

	namespace
	{
		// Moves the inputs named cb<slot>_<offset>_<stride> out of the attributes a layout must supply.
		bool TakeInstanceInputs(Shader& shader, std::string& errors)
		{
			// The whole name must match: cb2_16_64 means slot 2, offset 16, stride 64. The limits
			// on the digits keep the number conversions below from overflowing.
			static const std::regex pattern(R"(cb(\d{1,2})_(\d{1,4})_(\d{1,4}))");
			auto& inputs = shader.inputs;
			for (auto i = inputs.begin(); i != inputs.end();)
			{
				std::smatch m;
				if (!std::regex_match(i->first, m, pattern))
				{
					++i;
					continue;
				}
				// The 16 bytes of four floats must end within the stride: cb2_48_64 passes with 48
				// + 16 = 64, cb2_52_64 fails with 68. A location below 0 or above 31 is refused
				// too.
				const Shader::InstanceInput input{ i->second, uint32(std::stoul(m[1].str())), uint32(std::stoul(m[2].str())),
					uint32(std::stoul(m[3].str())) };
				// Instance buffers take the vertex buffer slots above the layouts' eight.
				if (input.slot >= 8 || input.offset % 4 != 0 || input.stride % 4 != 0 || input.offset + 16 > input.stride ||
					input.stride > 2048 || input.location < 0 || input.location >= 32)
				{
					errors = "instance input " + i->first + ": slot 0-7, a 4-byte aligned offset and stride up to 2048 with room for four floats";
					return false;
				}
				shader.instanceInputs.push_back(input);
				// Erasing moves the later inputs down, so the loop goes on from the iterator
				// returned and does not advance it.
				i = inputs.erase(i);
			}
			return true;
		}
	}

	ShaderPtr Device::createShader(ShaderStage stage, const void* code, std::size_t size)
	{
		// Cleared first, so that the text afterwards belongs to this call. It stays empty when the
		// arguments themselves are refused.
		m_shaderErrors.clear();
		if (fails("shader") || !code || size == 0)
			return nullptr;
		auto shader = MakeResource<Shader>(m_backend);
		shader->backend = m_backend;
		shader->stage = stage;
		// The length comes from size, so the code needs no terminating zero.
		std::string_view text(static_cast<const char*>(code), size);
		// Drivers do not take the byte-order mark a text editor may write.
		if (text.starts_with("\xEF\xBB\xBF"))
			text.remove_prefix(3);
		if (!m_backend->createShader(*shader, std::string(text), m_shaderErrors))
			return nullptr;
		// This must follow the back-end's createShader, which fills shader.inputs. When a name is
		// refused the shader is dropped here, and its deleter releases the back-end object.
		return TakeInstanceInputs(*shader, m_shaderErrors) ? shader : nullptr;
	}

	ShaderPtr Device::CreateVertexShader(const void* code, std::size_t size)
	{
		return createShader(ShaderStage::Vertex, code, size);
	}

	ShaderPtr Device::CreatePixelShader(const void* code, std::size_t size)
	{
		return createShader(ShaderStage::Pixel, code, size);
	}

	InputLayoutPtr Device::CreateInputLayout(const InputElement* elements, uint32 count, const ShaderPtr& vertexShader)
	{
		if (fails("layout") || !elements || count == 0 || !vertexShader || vertexShader->stage != ShaderStage::Vertex)
			return nullptr;
		auto layout = MakeResource<InputLayout>(m_backend);
		layout->backend = m_backend;
		auto attributeName = [](const InputElement& e) {
			// Index 0 is left out of the name: TEXCOORD with index 0 looks for TEXCOORD, with
			// index 1 for TEXCOORD1.
			return e.semanticIndex == 0 ? e.semanticName : e.semanticName + std::to_string(e.semanticIndex);
		};
		for (uint32 i = 0; i < count; ++i)
		{
			if (BytesPerPixel(elements[i].format) == 0 || IsDepthFormat(elements[i].format) || elements[i].inputSlot >= 8)
				return nullptr;
			// An element the program does not read keeps location -1 and is no error; only the
			// reverse, an input without an element, fails below.
			InputLayout::Attribute attribute{ elements[i], -1 };
			for (const auto& [name, location] : vertexShader->inputs)
			{
				if (name == attributeName(elements[i]))
					attribute.location = location;
			}
			layout->attributes.push_back(attribute);
		}
		// Every input of the program needs an element, as the input signature check of Direct3D demands.
		for (const auto& input : vertexShader->inputs)
		{
			// Inputs that became instance inputs have left this list, so a layout need not supply
			// them.
			const bool supplied = std::any_of(layout->attributes.begin(), layout->attributes.end(),
				[&](const InputLayout::Attribute& a) { return a.location == input.second && attributeName(a.element) == input.first; });
			if (!supplied)
				return nullptr;
		}
		if (!m_backend->createInputLayout(*layout))
			return nullptr;
		return layout;
	}

	bool Device::CheckMultisampleQualityLevels(uint32 format, uint32 sampleCount, uint32& levels)
	{
		// An unsupported count is still a valid question: it returns true with levels 0. False is
		// kept for an unknown format or a count outside 1 to 32.
		levels = 0;
		if (BytesPerPixel(format) == 0 || sampleCount == 0 || sampleCount > 32)
			return false;
		levels = m_backend->supportsSamples(format, sampleCount) ? 1 : 0;
		return true;
	}

	// ---- SwapChain ----

	SwapChain::SwapChain(Device& device, SDL_Window* window, uint32 width, uint32 height) : m_device(device), m_window(window)
	{
		// A constructor cannot return the failure, so callers ask valid() afterwards.
		resizeBuffers(width, height);
	}

	bool SwapChain::resizeBuffers(uint32 width, uint32 height)
	{
		Texture2DDesc desc;
		// A window of zero size still gets a 1 by 1 buffer, since createTexture2D refuses a side
		// of 0.
		desc.width = std::max(1u, width);
		desc.height = std::max(1u, height);
		desc.format = Format::R8G8B8A8_UNORM;
		desc.bindFlags = Bind::RenderTarget | Bind::ShaderResource;
		TexturePtr buffer = m_device.CreateTexture2D(desc, nullptr);
		// The members change only after success, so a failed resize leaves the old buffer and its
		// size in use.
		if (!buffer)
			return false;
		m_buffer = buffer;
		m_width = desc.width;
		m_height = desc.height;
		return true;
	}

	bool SwapChain::show(const TexturePtr& source)
	{
		// An occluded window is not presented, so it would keep a frame nobody asked for.
		return m_buffer && m_window && !WindowOccluded(m_window) && m_device.backend().showInWindow(m_window, m_buffer, source);
	}

	bool SwapChain::drawInWindow(const TexturePtr& target)
	{
		if (!m_buffer || !m_window || WindowOccluded(m_window) || !m_device.backend().drawInWindow(m_window, target))
			return false;
		// Counts only the draws the back-end agreed to send to the window, not the attempts.
		++m_windowDraws;
		return true;
	}

	SwapChain::PresentResult SwapChain::present(int32 syncInterval)
	{
		if (!m_buffer)
			return PresentResult::Failed;
		// Counted before the occlusion test, so presents that show nothing are in the number as
		// well.
		++m_presents;
		if (WindowOccluded(m_window))
			return PresentResult::Occluded;
		return m_device.backend().present(m_window, *m_buffer, syncInterval) ? PresentResult::Ok : PresentResult::Failed;
	}

	// Leaves the present count alone and does not test for occlusion, so the wait takes place for
	// a hidden window too.
	void SwapChain::waitForRefresh(int32 syncInterval)
	{
		++m_refreshWaits;
		m_device.backend().waitForRefresh(m_window, syncInterval);
	}

	namespace
	{
		// Atomic, so that one thread can note a loss while another reads the count.
		std::atomic<uint32> g_contentLosses{ 0 };
	}

	void NoteWindowContentLost()
	{
		g_contentLosses.fetch_add(1);
	}

	// The number matters only in comparison with an earlier reading: a difference means content
	// was lost in between. Nothing here resets it.
	uint32 WindowContentLosses()
	{
		return g_contentLosses.load();
	}
}
