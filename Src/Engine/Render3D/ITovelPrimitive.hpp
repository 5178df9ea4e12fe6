#pragma once
#include "Mesh.hpp"
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelPrimitive
	{
	public:
		static ITovelPrimitive* Create();

		virtual ~ITovelPrimitive() = default;
		virtual bool init() = 0;
		// A kind above Billboard gives the Null mesh.
		virtual const Mesh& get(PrimitiveKind kind) const = 0;
	};
}
