#pragma once
#include "SceneRenderer.hpp"

namespace tvl
{
	// Draws lit in their own shaders, after the deferred passes, into the same target and depth buffer.
	// Lights, fog and the ambient colour are recorded between draws like any other state.
	class ForwardRenderer final : public SceneRenderer
	{
	public:
		ForwardRenderer();

		bool init(gpu::Device* device, gpu::Context* context, const Size& resolution);

		void setFog(const Fog& fog) { m_list.setFog(fog); }
		const Fog& getFog() const { return m_list.fog(); }
		// Kept as 8 bits per channel.
		void setAmbientLight(const ColorF& color) { m_list.setAmbientLight(color.toColor()); }
		const ColorF& getAmbientLight() const { return m_list.ambientLight(); }
		void setLight(const Light& light) { m_list.setLight(light); }
		const Light& getLight() const { return m_list.light(); }

		// Camera-facing instances of the mesh; a range that starts past the end records nothing.
		void drawParticles(const Mesh& mesh, const std::vector<Particle>& particles, uint32 start, uint32 count, const Texture& texture);
		void renderForward();

	private:
		struct LightBuffer
		{
			Float4 direction, directionalColor, position, attenuation, pointColor, ambient;
		};
		struct CameraFogBuffer
		{
			Float4 cameraPosition, fogColor, fogParameters;
		};
		static_assert(sizeof(LightBuffer) == 96 && sizeof(CameraFogBuffer) == 48);

		Float4 drawColor(const ColorF& color) const override;
		void selectShaders(MeshKind kind) override;
		bool replayCommand(const SceneCommand& command) override;

		ConstantBufferBase m_light, m_cameraFog;
		LightBuffer m_lightData;
		CameraFogBuffer m_cameraFogData;
		// The kinds in force while the commands are replayed.
		LightType m_lightKind = LightType::NoLight;
		FogType m_fogKind = FogType::NoFog;
	};
}
