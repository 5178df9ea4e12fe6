#pragma once
#include <memory>
#include "Shader.hpp"
#include "../Core/EngineFwd.hpp"
#include "../Foundation/IReader.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	// A shader record: the program's code and its device object (made at load or first use).
	struct VertexShader11
	{
		MemoryReader bytecode;
		gpu::ShaderPtr shader;
	};

	struct PixelShader11
	{
		MemoryReader bytecode;
		gpu::ShaderPtr shader;
	};

	class ITovelShader
	{
	public:
		static ITovelShader* Create();

		virtual ~ITovelShader() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context) = 0;
		virtual bool compile(const String& path, MemoryReader& out, uint32 stage, const String& entryPoint, uint32 flags) = 0;
		virtual uint32 createVertexShader(IReader& bytecode, bool preload) = 0;
		virtual uint32 createPixelShader(IReader& bytecode, bool preload) = 0;
		virtual void releaseVertexShader(uint32 id) = 0;
		virtual void releasePixelShader(uint32 id) = 0;
		virtual std::shared_ptr<VertexShader11> getVertexShaderBinary(uint32 id) = 0;
		virtual std::shared_ptr<PixelShader11> getPixelShaderBinary(uint32 id) = 0;
		virtual void setVertexShader(const String& name) = 0;
		virtual void setPixelShader(const String& name) = 0;
		virtual VertexShader getVertexShader(const String& name) = 0;
		virtual PixelShader getPixelShader(const String& name) = 0;
		virtual void setPixelShaderID(uint32 id) = 0;
		virtual void setConstantBuffer(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer) = 0;
		// The device object of a vertex shader, made on demand (input layouts are made against it).
		virtual gpu::ShaderPtr getVertexShaderObject(uint32 id) = 0;
	};
}
