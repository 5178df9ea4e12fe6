#pragma once
#include "Texture.hpp"

namespace tvl
{
	// A texture region mapped onto four corners.
	struct TexturedQuad
	{
		Texture texture;
		FloatRect uv;
		Quad quad;
		Vec2 center;

		// Returns the quad.
		Quad draw(const Color& color) const;
	};
}
