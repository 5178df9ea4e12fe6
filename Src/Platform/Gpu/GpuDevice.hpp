#pragma once
#include <functional>
#include <string>
#include "GpuTypes.hpp"

struct SDL_Window;

namespace tvl::gpu
{
	// Everything the context has recorded; the back-end applies it at draw time.
	struct PipelineState
	{
		std::array<BufferPtr, 8> vertexBuffers{};
		std::array<uint32, 8> strides{};
		std::array<uint32, 8> offsets{};
		BufferPtr indexBuffer;
		uint32 indexFormat = 0;  // 57 R16_UINT, 42 R32_UINT
		uint32 indexOffset = 0;
		InputLayoutPtr inputLayout;
		uint32 topology = 4;  // triangle list
		ShaderPtr vertexShader, pixelShader;
		std::array<BufferPtr, Slots::PerStage> vsConstantBuffers{}, psConstantBuffers{};
		std::array<SRVPtr, Slots::PerStage> vsResources{}, psResources{};
		std::array<SamplerStatePtr, Slots::PerStage> vsSamplers{}, psSamplers{};
		BlendStatePtr blend;
		std::array<float, 4> blendFactor{};
		uint32 sampleMask = 0xFFFFFFFF;
		RasterizerStatePtr rasterizer;
		DepthStencilStatePtr depthStencil;
		uint32 stencilRef = 0;
		std::array<RTVPtr, 8> renderTargets{};
		DSVPtr depthStencilView;
		Viewport viewport;
	};

	struct DrawCall
	{
		// Quads: count vertices from start, four a rectangle in order around it (only where the back-end supportsQuads).
		enum class Kind { Draw, DrawIndexed, DrawIndexedInstanced, Quads } kind = Kind::Draw;
		uint32 count = 0;
		uint32 start = 0;
		int32 baseVertex = 0;
		uint32 instances = 1;
	};

	// Calls counted by the context, so that tests can tell what reached the device.
	struct Counters
	{
		uint32 blendSets = 0, rasterizerSets = 0, depthStencilSets = 0;
		uint32 vsSamplerSets = 0, psSamplerSets = 0;
		uint32 vsSets = 0, psSets = 0, inputLayoutSets = 0;
		uint32 vsResourceSets = 0, psResourceSets = 0;
		uint32 vsConstantBufferSets = 0, psConstantBufferSets = 0;
		uint32 renderTargetSets = 0, viewportSets = 0;
		uint32 draws = 0, quadDraws = 0, clears = 0, copies = 0, maps = 0;
	};

	// One draw as the recording sees it: what it read and where it wrote.
	struct DrawRecord
	{
		DrawCall call;
		const Texture2D* target = nullptr;
		const Shader* vertexShader = nullptr;
		const Shader* pixelShader = nullptr;
		const Texture2D* psResource0 = nullptr;
		Viewport viewport;
	};

	// One buffer map as the recording sees it.
	struct MapRecord
	{
		const Buffer* buffer = nullptr;
		MapMode mode = MapMode::WriteDiscard;
	};

	// The part that talks to a real API (OpenGL) or to nothing (recording).
	class Backend
	{
	public:
		virtual ~Backend() = default;
		virtual bool recording() const = 0;
		virtual std::string rendererName() const = 0;
		// True when the renderer runs on the CPU (the WARP stand-in).
		virtual bool software() const = 0;
		virtual bool supportsSamples(uint32 format, uint32 count) const = 0;
		// Whether Quads draws reach the device as quads: a software rasteriser fills such a rectangle in one pass
		// where two triangles shade the blocks along their shared edge twice.
		virtual bool supportsQuads() const { return false; }
		virtual bool createTexture(Texture2D& texture, const SubresourceData* levels) = 0;
		virtual bool createBuffer(Buffer& buffer, const void* data) = 0;
		virtual bool createSampler(SamplerState& sampler) = 0;
		virtual bool createShader(Shader& shader, const std::string& code, std::string& errors) = 0;
		virtual bool createInputLayout(InputLayout& layout) = 0;
		// Called from a resource's deleter: never throws.
		virtual void release(uint32 kind, uint32 name) noexcept = 0;
		virtual void uploadTexture(Texture2D& texture, uint32 level, const Box& box, const void* data, uint32 rowPitch) = 0;
		virtual void downloadTexture(Texture2D& texture, const Box& box, void* out, uint32 rowPitch) = 0;
		virtual void copyTexture(Texture2D& dst, uint32 x, uint32 y, Texture2D& src, const Box& box) = 0;
		// Memory to write a dynamic buffer through, or null; the recording back-end hands out the shadow.
		virtual void* mapBuffer(Buffer& buffer, MapMode mode) = 0;
		virtual void unmapBuffer(Buffer& buffer) = 0;
		virtual void clearRenderTarget(Texture2D& target, const float rgba[4]) = 0;
		virtual void clearDepthStencil(Texture2D& target, bool depth, bool stencil, float depthValue, uint8 stencilValue) = 0;
		virtual void draw(const PipelineState& state, const DrawCall& call) = 0;
		// Puts source in the window as the frame the back buffer stands for: copied straight in, or as a clear
		// of the window when source holds only a clear. False when it cannot be done that way (another format,
		// a multisampled source or one of another size than the window): the frame is drawn into the back buffer.
		virtual bool showInWindow(SDL_Window* window, const TexturePtr& backBuffer, const TexturePtr& source) = 0;
		// Draws into target, which holds only a clear and is the window's size, go straight into the window until
		// it is shown there; anything else that reads or writes it first gets its pixels back (alpha read as 1, the
		// window keeps none). Past the next present its pixels are undefined. False where that cannot be done.
		virtual bool drawInWindow(SDL_Window* window, const TexturePtr& target) = 0;
		// Shows the back buffer in the window (flipped to the window's orientation), unless the window holds it.
		virtual bool present(SDL_Window* window, Texture2D& backBuffer, int32 syncInterval) = 0;
		// Returns when the present of that interval would have: the loop keeps its rate when a frame is not shown.
		virtual void waitForRefresh(SDL_Window* window, int32 syncInterval) = 0;
		// What present would show now: the window's pixels, top row first, RGBA (alpha as the window keeps it).
		virtual std::vector<uint8> readWindow(SDL_Window* window, Texture2D& backBuffer) = 0;
	};

	// A device that records and draws nothing. samples answers which sample counts a format offers
	// (by default 1, and 2 and 4 on a non-software device).
	using SampleSupport = std::function<bool(uint32 format, uint32 count)>;
	std::shared_ptr<Backend> CreateRecordingBackend(bool software = true, SampleSupport samples = nullptr);

	class Context
	{
	public:
		explicit Context(std::shared_ptr<Backend> backend);

		void IASetInputLayout(const InputLayoutPtr& layout);
		void IASetVertexBuffers(uint32 startSlot, uint32 count, const BufferPtr* buffers, const uint32* strides, const uint32* offsets);
		void IASetIndexBuffer(const BufferPtr& buffer, uint32 format, uint32 offset);
		void IASetPrimitiveTopology(uint32 topology);
		void VSSetShader(const ShaderPtr& shader);
		void PSSetShader(const ShaderPtr& shader);
		void VSSetConstantBuffers(uint32 slot, uint32 count, const BufferPtr* buffers);
		void PSSetConstantBuffers(uint32 slot, uint32 count, const BufferPtr* buffers);
		void VSSetShaderResources(uint32 slot, uint32 count, const SRVPtr* views);
		void PSSetShaderResources(uint32 slot, uint32 count, const SRVPtr* views);
		void VSSetSamplers(uint32 slot, uint32 count, const SamplerStatePtr* samplers);
		void PSSetSamplers(uint32 slot, uint32 count, const SamplerStatePtr* samplers);
		void OMSetBlendState(const BlendStatePtr& state, const float factor[4], uint32 sampleMask);
		void OMSetDepthStencilState(const DepthStencilStatePtr& state, uint32 stencilRef);
		void RSSetState(const RasterizerStatePtr& state);
		void RSSetViewports(const Viewport& viewport);
		// Views bound here are taken off every shader-resource slot, as Direct3D does.
		void OMSetRenderTargets(uint32 count, const RTVPtr* views, const DSVPtr& depthStencil);

		void ClearRenderTargetView(const RTVPtr& view, const float rgba[4]);
		void ClearDepthStencilView(const DSVPtr& view, bool depth, bool stencil, float depthValue, uint8 stencilValue);

		void Draw(uint32 vertexCount, uint32 startVertex);
		void DrawIndexed(uint32 indexCount, uint32 startIndex, int32 baseVertex);
		void DrawIndexedInstanced(uint32 indexCount, uint32 instanceCount, uint32 startIndex, int32 baseVertex);
		// Rectangles of four vertices each, in order around them; the topology set is not used.
		void DrawQuads(uint32 vertexCount, uint32 startVertex);

		// Staging textures map their CPU copy; nothing here is ever busy, so doNotWait never fails.
		bool Map(const TexturePtr& texture, MapMode mode, bool doNotWait, void*& data, uint32& rowPitch);
		void Unmap(const TexturePtr& texture);
		bool Map(const BufferPtr& buffer, MapMode mode, void*& data);
		void Unmap(const BufferPtr& buffer);

		// All of level 0 from data whose rows lie rowPitch bytes apart, as Direct3D's UpdateSubresource: straight
		// into a GPU texture, with no staging copy on the way.
		void UpdateSubresource(const TexturePtr& dst, const void* data, uint32 rowPitch);
		void CopyResource(const TexturePtr& dst, const TexturePtr& src);
		// Copies the box of level 0 of src to (x, y) of dst; the box is clipped to both textures.
		void CopySubresourceRegion(const TexturePtr& dst, uint32 x, uint32 y, const TexturePtr& src, const Box* box);

		const PipelineState& state() const { return m_state; }
		Counters& counters() { return m_counters; }
		// Grows with every call that may change what a texture or buffer holds (clears, draws, copies, buffer
		// maps); never reset, so that a caller can tell whether anything was written since it last looked.
		uint64 writeCount() const { return m_writes; }
		std::vector<DrawRecord>& drawRecords() { return m_drawRecords; }
		std::vector<MapRecord>& mapRecords() { return m_mapRecords; }
		// Draw and map records are kept only on the recording back-end.
		bool recording() const;
		Backend& backend() { return *m_backend; }

	private:
		void submit(const DrawCall& call);

		std::shared_ptr<Backend> m_backend;
		PipelineState m_state;
		Counters m_counters;
		uint64 m_writes = 0;
		std::vector<DrawRecord> m_drawRecords;
		std::vector<MapRecord> m_mapRecords;
	};

	// Whether the last resource this thread failed to create failed for want of memory; reading the note
	// clears it.
	bool TakeOutOfMemoryNote() noexcept;

	class Device
	{
	public:
		explicit Device(std::shared_ptr<Backend> backend);

		// levels: one entry per mip level, or null for no initial data. Without memory for a resource's CPU
		// copy or its upload the resource is not made, as a refused one is not (see TakeOutOfMemoryNote).
		TexturePtr CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* levels) noexcept;
		BufferPtr CreateBuffer(const BufferDesc& desc, const void* data) noexcept;
		SRVPtr CreateShaderResourceView(const TexturePtr& texture);
		RTVPtr CreateRenderTargetView(const TexturePtr& texture);
		DSVPtr CreateDepthStencilView(const TexturePtr& texture);
		BlendStatePtr CreateBlendState(const BlendDesc& desc);
		RasterizerStatePtr CreateRasterizerState(const RasterizerDesc& desc);
		DepthStencilStatePtr CreateDepthStencilState(const DepthStencilDesc& desc);
		SamplerStatePtr CreateSamplerState(const SamplerDesc& desc);
		ShaderPtr CreateVertexShader(const void* code, std::size_t size);
		ShaderPtr CreatePixelShader(const void* code, std::size_t size);
		// Fails when the vertex shader reads an attribute that no element supplies.
		InputLayoutPtr CreateInputLayout(const InputElement* elements, uint32 count, const ShaderPtr& vertexShader);
		// Quality levels of a sample count: 1 when the format supports it, else 0.
		bool CheckMultisampleQualityLevels(uint32 format, uint32 sampleCount, uint32& levels);

		Context& immediateContext() { return m_context; }
		Backend& backend() { return *m_backend; }
		const std::shared_ptr<Backend>& backendPtr() const { return m_backend; }
		// The last shader compile errors, for the log.
		const std::string& lastShaderErrors() const { return m_shaderErrors; }

		// Makes creations fail, so that tests can drive the failure paths.
		std::function<bool(const char* what)> failCreation;

	private:
		TexturePtr createTexture2D(const Texture2DDesc& desc, const SubresourceData* levels);
		BufferPtr createBuffer(const BufferDesc& desc, const void* data);
		ShaderPtr createShader(ShaderStage stage, const void* code, std::size_t size);
		bool fails(const char* what) const { return failCreation && failCreation(what); }

		std::shared_ptr<Backend> m_backend;
		Context m_context;
		std::string m_shaderErrors;
	};

	// The window's swap chain: a virtual RGBA8 back buffer shown by present.
	class SwapChain
	{
	public:
		enum class PresentResult { Ok, Occluded, Failed };

		SwapChain(Device& device, SDL_Window* window, uint32 width, uint32 height);
		bool valid() const { return m_buffer != nullptr; }
		TexturePtr getBuffer() const { return m_buffer; }
		uint32 width() const { return m_width; }
		uint32 height() const { return m_height; }
		uint32 format() const { return Format::R8G8B8A8_UNORM; }
		// A new back buffer; references to the old one keep it alive but it is no longer shown.
		bool resizeBuffers(uint32 width, uint32 height);
		// Makes the render target the next frame without drawing it into the back buffer, where the device can.
		bool show(const TexturePtr& source);
		// Makes the render target's draws, until it is shown, go straight into the window, where the device can.
		bool drawInWindow(const TexturePtr& target);
		PresentResult present(int32 syncInterval);
		// Keeps the window's picture and waits as a present would.
		void waitForRefresh(int32 syncInterval);
		uint32 presentCount() const { return m_presents; }
		uint32 refreshWaitCount() const { return m_refreshWaits; }
		uint32 windowDrawCount() const { return m_windowDraws; }

	private:
		Device& m_device;
		SDL_Window* m_window;
		TexturePtr m_buffer;
		uint32 m_width = 0, m_height = 0;
		uint32 m_presents = 0;
		uint32 m_refreshWaits = 0;
		uint32 m_windowDraws = 0;
	};

	// Counts the window events after which the window may no longer show the last frame presented (exposed,
	// shown, resized, restored, moved, a display change): without a compositor X11 keeps no copy of it.
	void NoteWindowContentLost();
	uint32 WindowContentLosses();
}
