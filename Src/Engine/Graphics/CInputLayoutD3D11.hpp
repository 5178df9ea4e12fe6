/*
 * Declares the Direct3D 11 style input layout manager: a handle table of layout records plus the
 * layout bound last.
 */
#pragma once
#include "ITovelInputLayout.hpp"
#include "../Core/HandleManager.hpp"
#include "../Foundation/Optional.hpp"

namespace tvl
{
	class CInputLayoutD3D11 final : public ITovelInputLayout
	{
	public:
		~CInputLayoutD3D11() override;

		bool init() override;
		uint32 create(const std::vector<InputElementDesc>& elements, const VertexShader& shader) override;
		void release(uint32 id) override;
		void bind(const InputLayout& layout) override;
		void unbind() override;

		std::size_t count() const { return m_table.size(); }

	private:
		// Returns a record even on failure; the caller must check its initialized flag before
		// adding it to the table.
		std::shared_ptr<InputLayout11> makeRecord(const std::vector<InputElementDesc>& elements, const VertexShader& shader);

		HandleManager<InputLayout11> m_table{ u"InputLayout" };
		// Empty while nothing counts as bound.
		Optional<InputLayout> m_bound;
	};
}
