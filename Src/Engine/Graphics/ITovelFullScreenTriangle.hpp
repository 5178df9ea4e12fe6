/*
 * Interface for drawing a full-screen pass chosen by number; init supplies the GPU context, which
 * draw does not take, so it must come first.
 */
#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	namespace gpu { class Context; }

	enum class FullScreenPass : int32
	{
		Resolve = 0,
		ResolveLinear = 1,
		LightAccumulation = 2,
		DeferredFinalize = 3,
		DeferredFinalizeScaled = 4,
		AntiAliasing = 5,
		Custom = 6,
	};

	class ITovelFullScreenTriangle
	{
	public:
		static ITovelFullScreenTriangle* Create();

		virtual ~ITovelFullScreenTriangle() = default;
		virtual bool init(gpu::Context* context) = 0;
		virtual void draw(FullScreenPass pass) = 0;
	};
}
