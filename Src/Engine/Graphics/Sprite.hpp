#pragma once
#include <array>
#include <vector>
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"

namespace tvl
{
	class Texture;

	// The 2D renderer's vertex: also the layout of its input slot 0 (stride 20).
	struct SpriteVertex
	{
		Float2 pos;
		Float2 tex;
		Color color;
	};
	static_assert(sizeof(SpriteVertex) == 20);

	enum class SpriteShaderMode : uint32
	{
		Shape = 0,
		Sprite = 1,
		Font = 2,
		Custom = 3,
		CustomEnded = 4,
	};

	enum class SpriteCommandType : uint32
	{
		Nop = 0,
		NextBatch = 1,
		Draw = 2,
		Transform = 3,
		ColorTransform = 4,
		BlendState = 5,
		RasterizerState = 6,
		DepthStencilState = 7,
		StencilValue = 8,
		SamplerState = 9,
		Texture = 10,
		ShaderMode = 11,
		CustomPixelShader = 12,
		ConstantBuffer = 13,
	};

	// Six payload words and what they mean.
	struct SpriteCommand
	{
		std::array<uint32, 6> payload{};
		SpriteCommandType type = SpriteCommandType::Nop;
	};

	// A user mesh; indices count from the mesh's first vertex.
	struct SpriteMesh
	{
		std::vector<SpriteVertex> vertices;
		std::vector<uint16> indices;

		// With the texture, no offset and no colour override.
		void draw(const Texture& texture) const;
	};
}
