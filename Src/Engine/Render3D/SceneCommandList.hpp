#pragma once
#include <array>
#include <vector>
#include "Light.hpp"
#include "Mesh.hpp"
#include "../Graphics/RenderState.hpp"
#include "../Graphics/Texture.hpp"

namespace tvl
{
	enum class SceneCommandType : uint32
	{
		Separator = 0,
		SetMesh = 1,
		SetBlendState = 2,
		SetRasterizerState = 3,
		SetDepthStencilState = 4,
		SetStencilValue = 5,
		SetSamplerState = 6,
		SetTexture = 7,
		SetMeshKind = 8,
		Draw = 9,
		SetFog = 10,
		SetAmbientLight = 11,
		SetLight = 12,
	};

	// The payload's meaning by type: SetMesh (mesh ID), SetSamplerState (two state words, slot),
	// SetTexture (texture ID, slot), Draw (start index, index count, instances), SetFog and SetLight
	// (index into the frame's list), SetAmbientLight (four floats); unused words are 0.
	struct SceneCommand
	{
		std::array<uint32, 4> payload{};
		SceneCommandType type = SceneCommandType::Separator;
	};
	static_assert(sizeof(SceneCommand) == 20);

	// The shader family of the draws that follow; recording uses Mesh, TexturedMesh and Particle.
	enum class MeshKind : uint32
	{
		Mesh = 1,
		TexturedMesh = 2,
		MeshInstancing = 3,
		TexturedMeshInstancing = 4,
		Particle = 5,
		ParticleInstancing = 6,
	};

	// Forward addresses the forward renderer; any other value the deferred one.
	enum class SceneRenderMode : uint32 { Deferred = 0, Forward = 1 };

	struct Particle
	{
		Float4 position;
		float scaleX = 1.0f, scaleY = 1.0f;
		alignas(16) Float4 color;
	};
	static_assert(sizeof(Particle) == 48);

	// One renderer's draws and state changes of a frame. A state command is appended only when the value
	// changes; consecutive equal draws merge into one instanced draw of at most MaxInstances.
	class SceneCommandList
	{
	public:
		static constexpr uint32 MaxInstances = 1024;
		// Commands that pile up in frames without a draw (which replay nothing) are folded into the current
		// state once there are this many.
		static constexpr std::size_t IdleLimit = 256;

		explicit SceneCommandList(bool forward);

		void setMesh(const Mesh& mesh);
		// Slots above 1 are ignored.
		void setTexture(uint32 slot, const Texture& texture);
		void setMeshKind(MeshKind kind);
		void setBlendState(BlendState state);
		void setRasterizerState(RasterizerState state);
		void setDepthStencilState(DepthStencilState state);
		void setStencilValue(uint8 value);
		void setSamplerState(uint32 slot, SamplerState state);
		// Forward list only: every fog and light is recorded; the ambient colour only on a change.
		void setFog(const Fog& fog);
		void setAmbientLight(Color color);
		void setLight(const Light& light);

		void draw(uint32 start, uint32 count);
		// n instances of the index range in Draw commands of at most MaxInstances, merged with nothing.
		void drawInstances(uint32 count, uint32 n);
		// Starts the next frame with the current state recorded again.
		void reset();

		const std::vector<SceneCommand>& commands() const { return m_commands; }
		const std::vector<Fog>& fogs() const { return m_fogs; }
		const std::vector<Light>& lights() const { return m_lights; }

		BlendState blendState() const { return m_blend; }
		RasterizerState rasterizerState() const { return m_rasterizer; }
		DepthStencilState depthStencilState() const { return m_depthStencil; }
		uint8 stencilValue() const { return m_stencil; }
		SamplerState samplerState(uint32 slot) const;
		const Fog& fog() const { return m_fog; }
		const ColorF& ambientLight() const { return m_ambient; }
		const Light& light() const { return m_light; }

	private:
		void foldIfIdle();
		void append(SceneCommandType type, std::array<uint32, 4> payload = {});
		void appendDraw(uint32 start, uint32 count, uint32 instances);
		void recordFog();
		void recordAmbientLight();
		void recordLight();

		bool m_forward;
		std::vector<SceneCommand> m_commands;
		bool m_hasDraw = false;
		uint32 m_mesh = 0;
		BlendState m_blend;
		RasterizerState m_rasterizer = RasterizerState::SolidCullBack;
		DepthStencilState m_depthStencil = DepthStencilState::Default3D;
		uint8 m_stencil = 0;
		std::array<SamplerState, 2> m_samplers{ SamplerState(SamplerState::WrapAnisotropic), SamplerState(SamplerState::WrapAnisotropic) };
		std::array<uint32, 2> m_textures{};
		MeshKind m_kind = MeshKind::Mesh;
		std::vector<Mesh> m_keptMeshes;
		std::vector<Texture> m_keptTextures;
		Fog m_fog;
		ColorF m_ambient{ 0.1, 0.1, 0.1, 1 };
		Light m_light = Light::Default();
		std::vector<Fog> m_fogs;
		std::vector<Light> m_lights;
	};
}
