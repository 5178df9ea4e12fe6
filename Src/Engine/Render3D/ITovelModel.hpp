/*
 * Declares the store that turns a model path into an id and gives the model's nodes by that id.
 */
#pragma once
#include <vector>
#include "Model.hpp"
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelModel
	{
	public:
		static ITovelModel* Create();

		virtual ~ITovelModel() = default;
		virtual bool init() = 0;
		virtual uint32 create(const String& path) = 0;
		virtual void release(uint32 id) = 0;
		virtual const std::vector<ModelNode>& nodes(uint32 id) const = 0;
	};
}
