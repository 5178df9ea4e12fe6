#pragma once
#include <array>
#include "ITovelPrimitive.hpp"

namespace tvl
{
	// One unit-sized mesh of each kind, made at start-up.
	class CPrimitive final : public ITovelPrimitive
	{
	public:
		bool init() override;
		const Mesh& get(PrimitiveKind kind) const override;

	private:
		std::array<Mesh, 7> m_meshes;
		Mesh m_null;
	};
}
