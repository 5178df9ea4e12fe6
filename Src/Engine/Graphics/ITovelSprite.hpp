#pragma once
#include <array>
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Optional.hpp"
#include "Mat3x2.hpp"
#include "RenderState.hpp"
#include "Shader.hpp"
#include "Sprite.hpp"
#include "Texture.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	// Multiplied and added colour of the 2D renderer, as four floats.
	using ColorTransform = std::array<float, 4>;

	class ITovelSprite
	{
	public:
		static ITovelSprite* Create();

		virtual ~ITovelSprite() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context) = 0;
		virtual bool isEmpty() const = 0;
		virtual void flush() = 0;
		// True when what was recorded since the last flush draws exactly what that flush drew.
		virtual bool repeatsLastFlush() const = 0;
		// True when what was recorded since the last flush needs more of its target than colour: blending with the
		// target's alpha, depth or stencil, or a custom pixel shader (which may read the pixel's position).
		virtual bool needsOwnTarget() const = 0;
		// Drops what was recorded, leaving the state a flush would: for a frame the window already shows.
		virtual void discardFrame() = 0;
		virtual void setTransform(const Mat3x2& transform) = 0;
		virtual Mat3x2 getTransform() const = 0;
		virtual float getTransformScale() const = 0;
		virtual void setColorTransform(const ColorTransform& color) = 0;
		virtual ColorTransform getColorTransform() const = 0;
		virtual void setBlendState(const BlendState& state) = 0;
		virtual BlendState getBlendState() const = 0;
		virtual void setRasterizerState(const RasterizerState& state) = 0;
		virtual RasterizerState getRasterizerState() const = 0;
		virtual void setDepthStencilState(const DepthStencilState& state) = 0;
		virtual DepthStencilState getDepthStencilState() const = 0;
		virtual void setStencilValue(uint8 value) = 0;
		virtual uint8 getStencilValue() const = 0;
		virtual void setSamplerState(uint32 slot, const SamplerState& state) = 0;
		virtual SamplerState getSamplerState(uint32 slot) const = 0;
		// True when the shader was set (it takes effect with the next draw); false while a user shader is active already.
		virtual bool setCustomPixelShader(const PixelShader& shader) = 0;
		virtual void resetCustomPixelShader() = 0;
		virtual void setConstantBuffer(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer, const float* data, uint32 count) = 0;

		virtual void addTriangle(const Triangle& triangle, const Color& c0, const Color& c1, const Color& c2) = 0;
		virtual void addTriangle(const Triangle& triangle, const Color& color) = 0;
		virtual void addLine(const Float2& begin, const Float2& end, float thickness, const Color& beginColor, const Color& endColor) = 0;
		// Colours clockwise from the top-left corner.
		virtual void addRect(const FloatRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3) = 0;
		virtual void addRect(const FloatRect& rect, const Color& color) = 0;
		virtual void addRectFrame(const FloatRect& rect, float thickness, const Color& color) = 0;
		// mode 0 chooses by size, 1 always triangles, 2 always the circle texture.
		virtual void addCircle(const Float2& center, float r, uint32 mode, const Color& color) = 0;
		virtual void addCircleFrame(const Float2& center, float innerRadius, float thickness, const Color& color) = 0;
		virtual void addCirclePie(const Float2& center, float r, float startAngle, float angle, const Color& color) = 0;
		virtual void addCircleArc(const Float2& center, float r, float startAngle, float angle, float thickness, const Color& color) = 0;
		virtual void addEllipse(const Float2& center, float a, float b, const Color& color) = 0;
		virtual void addEllipseFrame(const Float2& center, float a, float b, float thickness, const Color& color) = 0;
		virtual void addQuad(const FloatQuad& quad, const Color& c0, const Color& c1, const Color& c2, const Color& c3) = 0;
		virtual void addQuad(const FloatQuad& quad, const Color& color) = 0;
		virtual void addLineString(const Vec2* points, uint16 count, const Optional<Float2>& offset, float thickness, const Color& color, bool closed) = 0;
		virtual void addPolygon(const std::vector<const Vec2*>& vertices, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color) = 0;
		virtual void addPolygon(const std::vector<Vec2>& vertices, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color) = 0;
		virtual void addTexturedRect(const Texture& texture, const FloatRect& rect, const FloatRect& uv, const Color& color) = 0;
		virtual void addTexturedQuad(const Texture& texture, const FloatQuad& quad, const FloatRect& uv, const Color& color) = 0;
		virtual void addMesh(const Optional<Texture>& texture, const SpriteMesh& mesh, uint32 firstIndex, uint32 indexCount, const Optional<Float2>& offset,
			const Optional<Color>& color) = 0;
		virtual void addMesh(const Optional<Texture>& texture, const SpriteMesh& mesh, const Optional<Float2>& offset, const Optional<Color>& color) = 0;
		virtual const Texture& getCircleTexture() const = 0;
		virtual const Texture& getBoxShadowTexture() const = 0;
	};
}
