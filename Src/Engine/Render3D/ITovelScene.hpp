/*
 * Puts the two rendering paths behind one interface: the application sets state and issues draws,
 * and the prepare and render calls turn them into a frame. Forward and deferred have separate
 * setters for fog, ambient colour and lights, so a setting meant for both has to be made twice.
 * Rasterizer, depth-stencil, stencil value and sampler state are chosen per SceneRenderMode, while
 * the blend state takes no mode. Deferred lights are addressed by index; the forward path takes
 * one light at a time.
 */
#pragma once
#include <vector>
#include "Camera.hpp"
#include "Light.hpp"
#include "Mesh.hpp"
#include "SceneCommandList.hpp"
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Optional.hpp"
#include "../Graphics/RenderState.hpp"
#include "../Graphics/Texture.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	// The 3D frame: draws and state changes recorded by the application and replayed by the graphics
	// component, deferred (G-buffer, light passes) and forward (lit in their own shaders).
	class ITovelScene
	{
	public:
		static ITovelScene* Create();

		virtual ~ITovelScene() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context, const Size& resolution) = 0;
		virtual bool isForwardEmpty() const = 0;
		virtual bool isDeferredEmpty() const = 0;
		virtual void renderForward() = 0;
		virtual void renderGBuffer() = 0;
		virtual bool prepareLightAccumulation() = 0;
		virtual bool prepareDeferredFinalize() = 0;
		virtual bool prepareAntiAliasing() = 0;
		virtual void setCamera(const Camera& camera, const Size& target) = 0;
		// To restore the camera after a temporary change, save a copy and not the reference, which
		// may show the new value after setCamera.
		virtual const Camera& getCamera() const = 0;
		virtual void resize(const Size& size) = 0;
		virtual void setBlendState(BlendState state) = 0;
		virtual BlendState getBlendState() const = 0;
		virtual void setRasterizerState(RasterizerState state, SceneRenderMode mode) = 0;
		virtual RasterizerState getRasterizerState(SceneRenderMode mode) const = 0;
		virtual void setDepthStencilState(DepthStencilState state, SceneRenderMode mode) = 0;
		virtual DepthStencilState getDepthStencilState(SceneRenderMode mode) const = 0;
		// The parameter is 8 bits wide, so a larger integer wraps on the way in: 256 arrives as 0.
		virtual void setStencilValue(uint8 value, SceneRenderMode mode) = 0;
		virtual uint8 getStencilValue(SceneRenderMode mode) const = 0;
		virtual void setSamplerState(uint32 slot, SamplerState state, SceneRenderMode mode) = 0;
		virtual SamplerState getSamplerState(uint32 slot, SceneRenderMode mode) const = 0;
		// The range counts indices, not triangles. Meshes are triangle lists, so triangle n starts
		// at index 3n: startIndex 3 with indexCount 3 means the second triangle alone.
		virtual void drawForwardRange(const Mesh& mesh, uint32 startIndex, uint32 indexCount, const Optional<Texture>& texture, const Mat4x4& world,
			const ColorF& color) = 0;
		virtual void drawForward(const Mesh& mesh, const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color) = 0;
		virtual void drawParticles(const Mesh& mesh, const std::vector<Particle>& particles, uint32 start, uint32 count, const Texture& texture) = 0;
		virtual void drawDeferredRange(const Mesh& mesh, uint32 startIndex, uint32 indexCount, const Optional<Texture>& texture, const Mat4x4& world,
			const ColorF& color) = 0;
		virtual void drawDeferred(const Mesh& mesh, const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color) = 0;
		virtual void setFogDeferred(const Fog& fog) = 0;
		virtual const Fog& getFogDeferred() const = 0;
		virtual void setFogForward(const Fog& fog) = 0;
		virtual const Fog& getFogForward() const = 0;
		virtual void setAmbientLightDeferred(const ColorF& color) = 0;
		virtual const ColorF& getAmbientLightDeferred() const = 0;
		virtual void setAmbientLightForward(const ColorF& color) = 0;
		virtual const ColorF& getAmbientLightForward() const = 0;
		virtual void setLightDeferred(uint32 index, const Light& light) = 0;
		virtual const Light& getLightDeferred(uint32 index) const = 0;
		virtual void setLightForward(const Light& light) = 0;
		virtual const Light& getLightForward() const = 0;
		virtual void setAntiAliasing(FXAAQuality quality) = 0;
		virtual FXAAQuality getAntiAliasing() const = 0;
	};
}
