#pragma once
#include <memory>
#include "../Core/TovelHandle.hpp"
#include "../Foundation/MemoryReader.hpp"
#include "../Foundation/String.hpp"
#include "../../Platform/Gpu/GpuTypes.hpp"

namespace tvl
{
	enum class ShaderStage : uint32 { Vertex = 0, Pixel = 1 };

	class VertexShader : public HandleHolder<struct VertexShaderHandle>
	{
	public:
		using Handle = VertexShaderHandle;
		VertexShader() = default;
		explicit VertexShader(uint32 id) : HandleHolder(id) {}
		// Program code (GLSL) is used as it is; any other text goes to the shader compiler.
		VertexShader(const String& path, bool preload);
	};

	struct VertexShaderHandle
	{
		static void Release(uint32 id);
	};

	class PixelShader : public HandleHolder<struct PixelShaderHandle>
	{
	public:
		using Handle = PixelShaderHandle;
		PixelShader() = default;
		explicit PixelShader(uint32 id) : HandleHolder(id) {}
		// Program code is used as it is; any other text goes to the shader compiler.
		PixelShader(const String& path, bool preload);
	};

	struct PixelShaderHandle
	{
		static void Release(uint32 id);
	};

	bool CompileShader(const String& path, MemoryReader& out, bool pixel, uint32 flags);

	// The engine's constant buffer: a size declared once and a dynamic buffer made on first use.
	class ConstantBufferBase
	{
	public:
		static constexpr uint32 MaxSize = 65536;

		ConstantBufferBase();
		bool setSize(uint32 bytes);
		uint32 size() const;
		gpu::BufferPtr getBuffer() const;
		bool update(const void* data, uint32 bytes);
		// Copies are the same buffer.
		bool operator==(const ConstantBufferBase& other) const { return m_detail == other.m_detail; }

	private:
		struct ConstantBufferDetail
		{
			gpu::BufferPtr buffer;
			uint32 size = 0;
		};
		std::shared_ptr<ConstantBufferDetail> m_detail;
	};
}
