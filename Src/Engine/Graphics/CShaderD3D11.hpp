#pragma once
#include <string_view>
#include <unordered_map>
#include "ITovelShader.hpp"
#include "../Core/HandleManager.hpp"

namespace tvl
{
	class CShaderD3D11 final : public ITovelShader
	{
	public:
		// Where the engine's programs and their lists VS.txt and PS.txt are.
		static constexpr const char16_t* Folder = u"engine/shaders/gl/";

		// True for GLSL program text (its #version line first, after what may precede it); the rest is compiler source.
		static bool IsProgramText(std::string_view text);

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

	private:
		template <class Record>
		gpu::ShaderPtr objectOf(Record& record, bool vertex);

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
