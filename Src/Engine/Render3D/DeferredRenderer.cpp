/*
 * Replays the recorded draws into the G-buffer and sets up the full-screen passes that follow.
 * Fog, ambient light and the light slots are stored settings, read when a prepare method runs and
 * packed into constant buffers there. renderGBuffer and the prepare methods share pixel constant
 * slot 0, so the draw of one pass has to come before the preparation of the next. The engine's
 * shader component must exist by then.
 */
#include "DeferredRenderer.hpp"
#include <algorithm>
#include <cmath>
#include "../Core/TovelEngine.hpp"
#include "../Graphics/GraphicsLinks.hpp"
#include "../Graphics/ITovelGraphics.hpp"
#include "../Graphics/ITovelShader.hpp"
#include "../Window/ITovelInput.hpp"

namespace tvl
{
	namespace
	{
		const String& FogShaderName(FogType type)
		{
			// The order must follow the numbers of FogType; a value past 4 gets the empty name
			// instead of reading outside the array.
			static const String names[5] = { u"LightAccumulation_NoFog", u"LightAccumulation_LinearFog", u"LightAccumulation_ExponentialFog",
				u"LightAccumulation_SquaredExponentialFog", u"LightAccumulation_HeightFog" };
			static const String none;
			return uint32(type) < 5 ? names[uint32(type)] : none;
		}

		Float4 FogParameters(const Fog& fog)
		{
			const auto& p = fog.parameters;
			return Float4{ float(p[0]), float(p[1]), float(p[2]), float(p[3]) };
		}
	}

	DeferredRenderer::DeferredRenderer() : SceneRenderer(false), m_lightsData(std::make_unique<LightsBuffer>())
	{
		// Each size must match the bytes later passed to update; 16 is a single Float4.
		m_cameraPosition.setSize(16);
		m_lightCamera.setSize(sizeof(LightCameraBuffer));
		m_lightsBuffer.setSize(LightsBytes);
		m_finalize.setSize(16);
		m_antiAliasingBuffer.setSize(16);
	}

	bool DeferredRenderer::init(gpu::Device* device, gpu::Context* context, const Size& resolution)
	{
		if (!initRenderer(device, context, u"MeshDeferred", resolution))
			return false;
		// Slot 0 alone starts with the default light; the other slots stay default-constructed.
		m_lights[0] = Light::Default();
		return true;
	}

	void DeferredRenderer::setCamera(const Camera& camera, const Size& target)
	{
		SceneRenderer::setCamera(camera, target);
		// The input component is optional here; without it only the camera is updated.
		if (ITovelInput* input = TovelEngine::GetInput())
			input->onCameraChange();
	}

	void DeferredRenderer::setLight(uint32 index, const Light& light)
	{
		if (index < LightSlots)
			m_lights[index] = light;
	}

	const Light& DeferredRenderer::getLight(uint32 index) const
	{
		static const Light empty;
		return index < LightSlots ? m_lights[index] : empty;
	}

	// Alpha is fixed at 1, so the alpha of a draw's colour has no effect in the G-buffer.
	Float4 DeferredRenderer::drawColor(const ColorF& color) const
	{
		return LinearColor(color, 1.0f);
	}

	void DeferredRenderer::selectShaders(MeshKind kind)
	{
		// Indexed by mesh kind. Instancing changes just the vertex shader, so kinds 1 and 3 share
		// a pixel shader, as do 2 and 4. A kind past 4 falls back to entry 0, the empty names.
		static const String vertex[5] = { u"", u"MeshDeferred", u"TexturedMeshDeferred", u"MeshDeferredInstancing", u"TexturedMeshDeferredInstancing" };
		static const String pixel[5] = { u"", u"MeshDeferred", u"TexturedMeshDeferred", u"MeshDeferred", u"TexturedMeshDeferred" };
		const uint32 k = uint32(kind) < 5 ? uint32(kind) : 0;
		ITovelShader* shaders = TovelEngine::GetShader();
		shaders->setVertexShader(vertex[k]);
		shaders->setPixelShader(pixel[k]);
	}

	void DeferredRenderer::renderGBuffer()
	{
		if (isEmpty())
			return;
		bindGeometry();
		TovelEngine::GetShader()->setConstantBuffer(ShaderStage::Pixel, 0, m_cameraPosition);
		// Taken from the camera as it is now, not as it was when the draws were recorded.
		const Float3 eye = ToFloat3(m_camera.position);
		const Float4 position{ eye.x, eye.y, eye.z, 0.0f };
		m_cameraPosition.update(&position, sizeof(position));
		graphics::ReportDrawCallsDeferred(replay());
	}

	bool DeferredRenderer::prepareLightAccumulation()
	{
		ITovelShader* shaders = TovelEngine::GetShader();
		const Size resolution = TovelEngine::GetGraphics()->getResolution();

		shaders->setConstantBuffer(ShaderStage::Vertex, 0, m_lightCamera);
		m_lightCameraData.view = m_camera.view();
		// Degrees to radians, then halved: a field of view of 45 degrees gives tan(22.5 degrees),
		// about 0.414.
		m_lightCameraData.tanHalfFovY = float(std::tan(m_camera.fovDegrees * 3.14159265358979323846 / 180.0 / 2.0));
		// Taken from the current resolution rather than from the camera's own aspect; a height of
		// 0 gives 1 instead of a division by zero.
		m_lightCameraData.aspect = resolution.height > 0 ? float(double(resolution.width) / double(resolution.height)) : 1.0f;
		m_lightCamera.update(&m_lightCameraData, sizeof(LightCameraBuffer));

		shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_lightsBuffer);
		LightsBuffer& b = *m_lightsData;
		uint32 n = 0;
		// Two passes over the slots put directional lights first and point lights after them. With
		// a point light in slots 0 and 5 and a directional one in slot 1, the entries hold slots
		// 1, 0, 5 and the counts are 1 and 3. A slot has one type and is packed at most once, so n
		// cannot pass the 128 entries.
		for (const Light& light : m_lights)
		{
			if (light.type != LightType::DirectionalLight)
				continue;
			const Vec3& d = light.direction;
			const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
			// A zero direction lights nothing rather than turning into NaN.
			const double s = length > 0.0 ? 1.0 / length : 0.0;
			b.entries[n].rows[0] = Float4{ float(d.x * s), float(d.y * s), float(d.z * s), 0.0f };
			b.entries[n].rows[1] = LinearColor(light.color, 0.0f);
			++n;
		}
		// Marks where the point lights begin: entries below it are directional, those from it up
		// to lightCount are point lights.
		const int32 directional = int32(n);
		for (const Light& light : m_lights)
		{
			if (light.type != LightType::PointLight)
				continue;
			const Float3 p = ToFloat3(light.position), a = ToFloat3(light.attenuation);
			b.entries[n].rows[0] = Float4{ p.x, p.y, p.z, 0.0f };
			b.entries[n].rows[1] = LinearColor(light.color, 0.0f);
			b.entries[n].rows[2] = Float4{ a.x, a.y, a.z, 0.0f };
			++n;
		}
		b.ambient = LinearColor(m_ambient, 0.0f);
		b.cameraPosition = ToFloat3(m_camera.position);
		b.directionalCount = directional;
		b.lightCount = int32(n);
		b.fogColor = LinearColor(m_fog.color, float(m_fog.color.a));
		b.fogParameters = FogParameters(m_fog);
		// The fog type selects the shader program, while its colour and parameters travel in the
		// buffer.
		shaders->setPixelShader(FogShaderName(m_fog.type));
		return m_lightsBuffer.update(&b, LightsBytes);
	}

	// Uploads the fog colour for the combining pass. Unlike the other two prepare methods, it
	// selects no pixel shader.
	bool DeferredRenderer::prepareFinalize()
	{
		TovelEngine::GetShader()->setConstantBuffer(ShaderStage::Pixel, 0, m_finalize);
		const Float4 fog = LinearColor(m_fog.color, float(m_fog.color.a));
		return m_finalize.update(&fog, sizeof(fog));
	}

	bool DeferredRenderer::prepareAntiAliasing()
	{
		static const String names[4] = { u"FXAA_None", u"FXAA_Q20", u"FXAA_Q25", u"FXAA_Q39" };
		static const String none;
		ITovelShader* shaders = TovelEngine::GetShader();
		const uint32 quality = uint32(m_antiAliasing);
		shaders->setPixelShader(quality < 4 ? names[quality] : none);
		// FXAA_None gets no constants, so slot 0 keeps its earlier binding.
		if (m_antiAliasing == FXAAQuality::None)
			return true;
		shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_antiAliasingBuffer);
		const Size resolution = TovelEngine::GetGraphics()->getResolution();
		// The size of one pixel in texture coordinates: 1/1280 and 1/720 at 1280x720. The lower
		// bound of 1 avoids dividing by zero.
		const Float4 texel{ 1.0f / float(std::max(1, resolution.width)), 1.0f / float(std::max(1, resolution.height)), 0.0f, 0.0f };
		return m_antiAliasingBuffer.update(&texel, sizeof(texel));
	}
}
