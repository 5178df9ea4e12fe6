#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A Direct3D-11-shaped graphics layer. Formats keep their DXGI numbers, since they are part of the
// engine's public types (texture formats, vertex element formats).
namespace tvl::gpu
{
	using uint8 = std::uint8_t;
	using int32 = std::int32_t;
	using uint32 = std::uint32_t;
	using uint64 = std::uint64_t;

	namespace Format
	{
		inline constexpr uint32 Unknown = 0;
		inline constexpr uint32 R32G32B32A32_FLOAT = 2;
		inline constexpr uint32 R32G32B32_FLOAT = 6;
		inline constexpr uint32 R16G16B16A16_FLOAT = 10;
		inline constexpr uint32 R32G32_FLOAT = 16;
		inline constexpr uint32 D32_FLOAT_S8X24_UINT = 20;
		inline constexpr uint32 R10G10B10A2_UNORM = 24;
		inline constexpr uint32 R8G8B8A8_UNORM = 28;
		inline constexpr uint32 R8G8B8A8_UNORM_SRGB = 29;
		inline constexpr uint32 R32_FLOAT = 41;
		inline constexpr uint32 D24_UNORM_S8_UINT = 45;
		inline constexpr uint32 A8_UNORM = 65;
	}

	// Bytes of one texel of a texture format the layer supports; 0 for any other number.
	uint32 BytesPerPixel(uint32 format);
	bool IsDepthFormat(uint32 format);

	enum class Usage : uint32 { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

	namespace Bind
	{
		inline constexpr uint32 VertexBuffer = 0x1;
		inline constexpr uint32 IndexBuffer = 0x2;
		inline constexpr uint32 ConstantBuffer = 0x4;
		inline constexpr uint32 ShaderResource = 0x8;
		inline constexpr uint32 RenderTarget = 0x20;
		inline constexpr uint32 DepthStencil = 0x40;
	}

	// How the engine's per-stage slots meet GL's shared binding points.
	namespace Slots
	{
		inline constexpr uint32 PerStage = 16;
		// Textures and samplers: pixel slot s is unit s, vertex slot s is unit 16 + s.
		inline constexpr uint32 PixelTextureUnit(uint32 slot) { return slot; }
		inline constexpr uint32 VertexTextureUnit(uint32 slot) { return PerStage + slot; }
		// Constant buffers: vertex slot b is uniform binding b, pixel slot b is binding 16 + b.
		inline constexpr uint32 VertexUniformBinding(uint32 slot) { return slot; }
		inline constexpr uint32 PixelUniformBinding(uint32 slot) { return PerStage + slot; }
	}

	// WriteNoOverwrite promises not to touch what pending draws read: the map never waits for them.
	enum class MapMode : uint32 { Read = 1, Write = 2, WriteDiscard = 4, WriteNoOverwrite = 5 };

	struct Texture2DDesc
	{
		uint32 width = 0;
		uint32 height = 0;
		uint32 mipLevels = 1;
		uint32 format = Format::Unknown;
		uint32 sampleCount = 1;
		uint32 sampleQuality = 0;
		Usage usage = Usage::Default;
		uint32 bindFlags = 0;
		bool cpuWrite = false;
		bool cpuRead = false;
	};

	struct SubresourceData
	{
		const void* data = nullptr;
		uint32 rowPitch = 0;
	};

	struct BufferDesc
	{
		uint32 byteWidth = 0;
		Usage usage = Usage::Default;
		uint32 bindFlags = 0;
		bool cpuWrite = false;
	};

	struct Box
	{
		uint32 left = 0, top = 0, right = 0, bottom = 0;
	};

	struct BlendTargetDesc
	{
		bool enable = false;
		uint32 srcBlend = 2, destBlend = 1, blendOp = 1;
		uint32 srcBlendAlpha = 2, destBlendAlpha = 1, blendOpAlpha = 1;
		uint8 writeMask = 0x0F;
	};

	struct BlendDesc
	{
		bool alphaToCoverage = false;
		bool independentBlend = false;
		std::array<BlendTargetDesc, 8> targets{};
	};

	struct RasterizerDesc
	{
		uint32 fillMode = 3;  // 2 wireframe, 3 solid
		uint32 cullMode = 3;  // 1 none, 2 front, 3 back
		bool frontCounterClockwise = false;
		int32 depthBias = 0;
		float depthBiasClamp = 0.0f;
		float slopeScaledDepthBias = 0.0f;
		bool depthClip = true;
		bool scissor = false;
		bool multisample = false;
		bool antialiasedLines = false;
	};

	struct StencilFaceDesc
	{
		uint32 failOp = 1, depthFailOp = 1, passOp = 1, func = 8;
	};

	struct DepthStencilDesc
	{
		bool depthEnable = true;
		uint32 depthWriteMask = 1;  // 0 none, 1 all
		uint32 depthFunc = 2;
		bool stencilEnable = false;
		uint8 stencilReadMask = 0xFF;
		uint8 stencilWriteMask = 0xFF;
		StencilFaceDesc front, back;
	};

	struct SamplerDesc
	{
		uint32 filter = 0x15;
		uint32 addressU = 3, addressV = 3, addressW = 3;
		float mipLODBias = 0.0f;
		uint32 maxAnisotropy = 1;
		uint32 comparisonFunc = 1;
		std::array<float, 4> borderColor{};
		float minLOD = 0.0f;
		float maxLOD = 3.402823466e38f;
	};

	// One vertex element; the semantic reaches the vertex shader as the attribute named
	// semantic + index (the index only when it is not 0), e.g. "POSITION", "TEXCOORD1".
	struct InputElement
	{
		std::string semanticName;
		uint32 semanticIndex = 0;
		uint32 format = Format::Unknown;
		uint32 inputSlot = 0;
		uint32 alignedByteOffset = 0;
		uint32 slotClass = 0;  // 0 per vertex, 1 per instance
		uint32 instanceStepRate = 0;
	};

	class Backend;

	// Objects live as shared references; the last one frees the back-end's resource.
	struct Resource
	{
		std::weak_ptr<Backend> backend;
		uint32 name = 0;  // the back-end's object (0 on the recording back-end)
		virtual ~Resource();
		virtual uint32 kind() const = 0;
	};

	// The values of the last clear of a texture that nothing has written since (kept by the GL back-end).
	struct ClearedContents
	{
		bool valid = false;
		std::array<float, 4> color{};
		bool depth = false, stencil = false;
		float depthValue = 0.0f;
		uint8 stencilValue = 0;
		bool operator==(const ClearedContents&) const = default;
	};

	struct Texture2D final : Resource
	{
		Texture2DDesc desc;
		// The CPU copy of a staging texture (level 0, rows of width x bytes per pixel).
		std::vector<uint8> staging;
		// Level 0 as the recording back-end keeps it (same rows), once data reached it; empty reads as zeros.
		std::vector<uint8> recorded;
		bool mapped = false;
		ClearedContents cleared;
		// The colour clear in cleared is not done yet: the backend does it before anything reads or writes the texture.
		bool clearPending = false;
		// A depth-stencil buffer without storage yet: the backend makes it, with the depth-stencil clear in cleared,
		// when a draw first tests or writes it or it is copied or read.
		bool storagePending = false;
		uint32 kind() const override { return 1; }
	};

	struct Buffer final : Resource
	{
		BufferDesc desc;
		std::vector<uint8> shadow;  // what Map hands out for dynamic buffers on the recording back-end
		bool mapped = false;
		uint32 kind() const override { return 2; }
	};

	struct ShaderResourceView
	{
		std::shared_ptr<Texture2D> texture;
	};

	struct RenderTargetView
	{
		std::shared_ptr<Texture2D> texture;
	};

	struct DepthStencilView
	{
		std::shared_ptr<Texture2D> texture;
	};

	struct BlendState { BlendDesc desc; };
	struct RasterizerState { RasterizerDesc desc; };
	struct DepthStencilState { DepthStencilDesc desc; };

	struct SamplerState final : Resource
	{
		SamplerDesc desc;
		uint32 kind() const override { return 3; }
	};

	enum class ShaderStage : uint32 { Vertex = 0, Pixel = 1 };

	// A compiled stage program; its code is GLSL 4.50 source.
	struct Shader final : Resource
	{
		ShaderStage stage = ShaderStage::Vertex;
		// The source, kept for programs that link this stage with another.
		std::string source;
		// Vertex inputs read by the program: attribute name and location.
		std::vector<std::pair<std::string, int32>> inputs;
		// Inputs named cb<slot>_<offset>_<stride>: four floats per instance, at that byte offset of each
		// stride-byte entry of the vertex constant buffer at that slot (instanced constants as GL arrays).
		struct InstanceInput
		{
			int32 location = -1;
			uint32 slot = 0, offset = 0, stride = 0;
		};
		std::vector<InstanceInput> instanceInputs;
		uint32 kind() const override { return 4; }
	};

	struct InputLayout final : Resource
	{
		struct Attribute
		{
			InputElement element;
			int32 location = -1;
		};
		std::vector<Attribute> attributes;
		// The locations the back-end enabled for instance inputs (bit per location).
		uint32 instanceLocations = 0;
		uint32 kind() const override { return 5; }
	};

	struct Viewport
	{
		float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
		bool operator==(const Viewport&) const = default;
	};

	using TexturePtr = std::shared_ptr<Texture2D>;
	using BufferPtr = std::shared_ptr<Buffer>;
	using SRVPtr = std::shared_ptr<ShaderResourceView>;
	using RTVPtr = std::shared_ptr<RenderTargetView>;
	using DSVPtr = std::shared_ptr<DepthStencilView>;
	using BlendStatePtr = std::shared_ptr<BlendState>;
	using RasterizerStatePtr = std::shared_ptr<RasterizerState>;
	using DepthStencilStatePtr = std::shared_ptr<DepthStencilState>;
	using SamplerStatePtr = std::shared_ptr<SamplerState>;
	using ShaderPtr = std::shared_ptr<Shader>;
	using InputLayoutPtr = std::shared_ptr<InputLayout>;
}
