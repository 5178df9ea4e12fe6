/*
 * Declares the model component, which holds loaded models in an id table and gives read access to
 * their nodes.
 */
#pragma once
#include "ITovelModel.hpp"
#include "../Core/HandleManager.hpp"

namespace tvl
{
	class CModel final : public ITovelModel
	{
	public:
		~CModel() override;

		bool init() override;
		uint32 create(const String& path) override;
		void release(uint32 id) override;
		const std::vector<ModelNode>& nodes(uint32 id) const override;

	private:
		HandleManager<ModelData> m_table{ u"Model" };
	};
}
