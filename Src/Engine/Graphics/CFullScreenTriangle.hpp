#pragma once
#include "ITovelFullScreenTriangle.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class CFullScreenTriangle final : public ITovelFullScreenTriangle
	{
	public:
		bool init(gpu::Context* context) override;
		void draw(FullScreenPass pass) override;

		// The resolve program for a multisample count: "FullScreenTriangle" + n + "xMSAA" (+ "_Linear").
		static String ResolveShaderName(uint32 samples, bool linear);

	private:
		gpu::Context* m_context = nullptr;
	};
}
