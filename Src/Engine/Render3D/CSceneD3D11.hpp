/*
 * Joins a forward and a deferred renderer behind one scene interface and forwards each call to one
 * of them or to both. Draws and render states are recorded first; renderGBuffer and renderForward
 * then replay what was recorded. The prepare calls set up the full-screen passes that light,
 * combine and smooth the deferred result. Apart from the two renderers the class has no state of
 * its own.
 */
#pragma once
#include "ITovelScene.hpp"
#include "DeferredRenderer.hpp"
#include "ForwardRenderer.hpp"

namespace tvl
{
	class CSceneD3D11 final : public ITovelScene
	{
	public:
		bool init(gpu::Device* device, gpu::Context* context, const Size& resolution) override;
		// Tells whether the forward renderer has nothing to replay; renderForward returns at once
		// in that case, as renderGBuffer does for the deferred one.
		bool isForwardEmpty() const override { return m_forward.isEmpty(); }
		bool isDeferredEmpty() const override { return m_deferred.isEmpty(); }
		void renderForward() override { m_forward.renderForward(); }
		void renderGBuffer() override { m_deferred.renderGBuffer(); }
		// This call and prepareDeferredFinalize bind their own constant buffer to pixel slot 0,
		// and so does prepareAntiAliasing unless the quality is None. Each pass therefore has to
		// be drawn before the next one is prepared.
		bool prepareLightAccumulation() override { return m_deferred.prepareLightAccumulation(); }
		bool prepareDeferredFinalize() override { return m_deferred.prepareFinalize(); }
		bool prepareAntiAliasing() override { return m_deferred.prepareAntiAliasing(); }
		void setCamera(const Camera& camera, const Size& target) override;
		// Either renderer could answer, since setCamera gives both the same camera.
		const Camera& getCamera() const override { return m_forward.camera(); }
		void resize(const Size& size) override;
		// Blending takes no render mode: it belongs to the forward list alone, and the deferred
		// list is not touched.
		void setBlendState(BlendState state) override { m_forward.list().setBlendState(state); }
		BlendState getBlendState() const override { return m_forward.list().blendState(); }
		// The rasterizer, depth-stencil, stencil value and sampler calls go to the list of the
		// given mode, so a state set for Forward does not change deferred draws.
		void setRasterizerState(RasterizerState state, SceneRenderMode mode) override { list(mode).setRasterizerState(state); }
		RasterizerState getRasterizerState(SceneRenderMode mode) const override { return list(mode).rasterizerState(); }
		void setDepthStencilState(DepthStencilState state, SceneRenderMode mode) override { list(mode).setDepthStencilState(state); }
		DepthStencilState getDepthStencilState(SceneRenderMode mode) const override { return list(mode).depthStencilState(); }
		void setStencilValue(uint8 value, SceneRenderMode mode) override { list(mode).setStencilValue(value); }
		uint8 getStencilValue(SceneRenderMode mode) const override { return list(mode).stencilValue(); }
		void setSamplerState(uint32 slot, SamplerState state, SceneRenderMode mode) override { list(mode).setSamplerState(slot, state); }
		SamplerState getSamplerState(uint32 slot, SceneRenderMode mode) const override { return list(mode).samplerState(slot); }
		void drawForwardRange(const Mesh& mesh, uint32 startIndex, uint32 indexCount, const Optional<Texture>& texture, const Mat4x4& world,
			const ColorF& color) override
		{
			m_forward.recordDrawRange(mesh, startIndex, indexCount, texture, world, color);
		}
		void drawForward(const Mesh& mesh, const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color) override
		{
			m_forward.recordDraw(mesh, texture, world, color);
		}
		void drawParticles(const Mesh& mesh, const std::vector<Particle>& particles, uint32 start, uint32 count, const Texture& texture) override
		{
			m_forward.drawParticles(mesh, particles, start, count, texture);
		}
		void drawDeferredRange(const Mesh& mesh, uint32 startIndex, uint32 indexCount, const Optional<Texture>& texture, const Mat4x4& world,
			const ColorF& color) override
		{
			m_deferred.recordDrawRange(mesh, startIndex, indexCount, texture, world, color);
		}
		void drawDeferred(const Mesh& mesh, const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color) override
		{
			m_deferred.recordDraw(mesh, texture, world, color);
		}
		// Deferred fog is a stored setting that is read when the lighting and finalize passes are
		// prepared, so the last value set before then counts for all deferred draws.
		void setFogDeferred(const Fog& fog) override { m_deferred.setFog(fog); }
		const Fog& getFogDeferred() const override { return m_deferred.getFog(); }
		// The forward renderer applies fog, ambient light and light while it replays its list, so
		// their place among the draws matters.
		void setFogForward(const Fog& fog) override { m_forward.setFog(fog); }
		const Fog& getFogForward() const override { return m_forward.getFog(); }
		void setAmbientLightDeferred(const ColorF& color) override { m_deferred.setAmbientLight(color); }
		const ColorF& getAmbientLightDeferred() const override { return m_deferred.getAmbientLight(); }
		void setAmbientLightForward(const ColorF& color) override { m_forward.setAmbientLight(color); }
		const ColorF& getAmbientLightForward() const override { return m_forward.getAmbientLight(); }
		// The deferred side has 128 light slots chosen by index; the forward setter takes no
		// index, as one light is in force at a time there.
		void setLightDeferred(uint32 index, const Light& light) override { m_deferred.setLight(index, light); }
		const Light& getLightDeferred(uint32 index) const override { return m_deferred.getLight(index); }
		void setLightForward(const Light& light) override { m_forward.setLight(light); }
		const Light& getLightForward() const override { return m_forward.getLight(); }
		void setAntiAliasing(FXAAQuality quality) override { m_deferred.setAntiAliasing(quality); }
		FXAAQuality getAntiAliasing() const override { return m_deferred.getAntiAliasing(); }

		// Read-only access to the renderers; changes go through the scene's own methods.
		const DeferredRenderer& deferred() const { return m_deferred; }
		const ForwardRenderer& forward() const { return m_forward; }

	private:
		// Any mode other than Forward selects the deferred list. The const overload below must
		// choose in the same way, or a getter would read a different list than its setter wrote.
		SceneCommandList& list(SceneRenderMode mode) { return mode == SceneRenderMode::Forward ? m_forward.list() : m_deferred.list(); }
		const SceneCommandList& list(SceneRenderMode mode) const { return mode == SceneRenderMode::Forward ? m_forward.list() : m_deferred.list(); }

		DeferredRenderer m_deferred;
		ForwardRenderer m_forward;
	};
}
