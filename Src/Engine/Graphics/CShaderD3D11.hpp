#pragma once
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include "CompiledShaderCache.hpp"
#include "ITovelShader.hpp"
#include "../Core/HandleManager.hpp"
#include "../../Platform/Gpu/ShaderCompiler.hpp"

namespace tvl
{
	class CShaderD3D11 final : public ITovelShader
	{
	public:
		// Where the engine's programs and their lists VS.txt and PS.txt are.
		static constexpr const char16_t* Folder = u"engine/shaders/gl/";

		// True for GLSL program text (its #version line first, after what may precede it); the rest is compiler source.
		static bool IsProgramText(std::string_view text);

		// The compile flag that makes warnings fail a compile (the others ask for nothing the GL driver would not do).
		static constexpr uint32 WarningsAreErrors = 1u << 18;
		// What the shader value classes compile with: strictness, optimisation level 3 and warnings as errors.
		static constexpr uint32 DefaultCompileFlags = 0x48800;

		CShaderD3D11();
		~CShaderD3D11() override;

		bool init(gpu::Device* device, gpu::Context* context) override;
		bool compile(const String& path, MemoryReader& out, uint32 stage, const String& entryPoint, uint32 flags) override;
		uint32 createVertexShader(IReader& bytecode, bool preload) override;
		uint32 createPixelShader(IReader& bytecode, bool preload) override;
		void releaseVertexShader(uint32 id) override;
		void releasePixelShader(uint32 id) override;
		std::shared_ptr<VertexShader11> getVertexShaderBinary(uint32 id) override;
		std::shared_ptr<PixelShader11> getPixelShaderBinary(uint32 id) override;
		void setVertexShader(const String& name) override;
		void setPixelShader(const String& name) override;
		VertexShader getVertexShader(const String& name) override;
		PixelShader getPixelShader(const String& name) override;
		void setPixelShaderID(uint32 id) override;
		void setConstantBuffer(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer) override;
		gpu::ShaderPtr getVertexShaderObject(uint32 id) override;

		std::size_t vertexShaderCount() const { return m_vertexShaders.size(); }
		std::size_t pixelShaderCount() const { return m_pixelShaders.size(); }
		// How many compiles went to the compiler (the rest were found among the programs compiled before).
		uint32 compilerRuns() const { return m_compilerRuns; }
		const CompiledShaderCache& compiledShaders() const { return m_compiled; }
		std::size_t deviceProgramCount() const { return m_devicePrograms.size(); }

		// Device objects kept for the code they were made from, so that a shader made again (every frame, say)
		// takes the object made before instead of compiling its program again.
		static constexpr std::size_t MaxDevicePrograms = 32;

	private:
		bool compileFile(const String& path, MemoryReader& out, uint32 stage, const String& entryPoint, uint32 flags);
		template <class Record>
		gpu::ShaderPtr objectOf(Record& record, bool vertex);
		void loadCompiler();
		gpu::ShaderPtr deviceProgram(bool vertex, std::string_view code);

		struct DeviceProgram
		{
			bool vertex;
			std::string code;
			gpu::ShaderPtr object;
		};

		// The compiler is loaded with the first compile; null when it is absent.
		const platform::shader::ShaderModule* m_compiler = nullptr;
		bool m_compilerTried = false;
		bool m_compilerAbsenceLogged = false;
		CompiledShaderCache m_compiled;
		uint32 m_compilerRuns = 0;
		// Most recently used first.
		std::list<DeviceProgram> m_devicePrograms;
		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		HandleManager<VertexShader11> m_vertexTable{ u"VertexShader" };
		HandleManager<PixelShader11> m_pixelTable{ u"PixelShader" };
		std::unordered_map<String, VertexShader, std::hash<std::u16string>> m_vertexShaders;
		std::unordered_map<String, PixelShader, std::hash<std::u16string>> m_pixelShaders;
		VertexShader m_boundVertexShader;
		uint32 m_boundPixelShaderID = 0;
	};
}
