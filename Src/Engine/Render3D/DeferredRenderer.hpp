/*
 * Declares the deferred renderer together with the CPU copies of its constant buffers, whose
 * layouts have to match what the shaders read.
 */
#pragma once
#include <array>
#include "SceneRenderer.hpp"

namespace tvl
{
	// Draws fill the G-buffer; full-screen passes light them and combine the result.
	class DeferredRenderer final : public SceneRenderer
	{
	public:
		static constexpr uint32 LightSlots = 128;
		// 128 entries of 48 bytes make 6144, and the five 16-byte rows after them add 80.
		static constexpr uint32 LightsBytes = 6224;

		DeferredRenderer();

		bool init(gpu::Device* device, gpu::Context* context, const Size& resolution);
		// Also tells the input component that the camera changed.
		void setCamera(const Camera& camera, const Size& target) override;

		void setFog(const Fog& fog) { m_fog = fog; }
		const Fog& getFog() const { return m_fog; }
		void setAmbientLight(const ColorF& color) { m_ambient = color; }
		const ColorF& getAmbientLight() const { return m_ambient; }
		// Slots 0 to 127; a set past them is ignored and a get answers an empty light.
		void setLight(uint32 index, const Light& light);
		const Light& getLight(uint32 index) const;
		void setAntiAliasing(FXAAQuality quality) { m_antiAliasing = quality; }
		FXAAQuality getAntiAliasing() const { return m_antiAliasing; }

		void renderGBuffer();
		bool prepareLightAccumulation();
		bool prepareFinalize();
		bool prepareAntiAliasing();

	private:
		// Row 0 is a direction or a position, row 1 the linear colour and row 2 the attenuation,
		// which is written for point lights only.
		struct LightEntry
		{
			Float4 rows[3];
		};
		struct LightCameraBuffer
		{
			Mat4x4 view;
			float tanHalfFovY = 0.0f;
			float aspect = 0.0f;
			float unused[2] = {};
		};
		// Constant buffers are read in 16-byte rows: cameraPosition and directionalCount fill one,
		// lightCount and the padding the next. A new member must keep that packing and the total
		// size, which the assertion below checks.
		struct LightsBuffer
		{
			LightEntry entries[LightSlots];
			Float4 ambient;
			Float3 cameraPosition;
			int32 directionalCount = 0;
			int32 lightCount = 0;
			int32 unused[3] = {};
			Float4 fogColor;
			Float4 fogParameters;
		};
		static_assert(sizeof(LightCameraBuffer) == 80 && sizeof(LightsBuffer) == LightsBytes);

		Float4 drawColor(const ColorF& color) const override;
		void selectShaders(MeshKind kind) override;

		Fog m_fog;
		ColorF m_ambient{ 0.1, 0.1, 0.1, 1 };
		std::array<Light, LightSlots> m_lights{};
		FXAAQuality m_antiAliasing = FXAAQuality::Q20;
		ConstantBufferBase m_cameraPosition, m_lightCamera, m_lightsBuffer, m_finalize, m_antiAliasingBuffer;
		// Held on the heap and reused, so lighting needs no 6 KB local copy each time.
		std::unique_ptr<LightsBuffer> m_lightsData;
		LightCameraBuffer m_lightCameraData;
	};
}
