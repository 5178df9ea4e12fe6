#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	class ITovelSprite
	{
	public:
		static ITovelSprite* Create();

		virtual ~ITovelSprite() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context) = 0;
		virtual bool isEmpty() const = 0;
		virtual void flush() = 0;
	};
}
