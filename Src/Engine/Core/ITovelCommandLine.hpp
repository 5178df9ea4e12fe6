#pragma once
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class ITovelCommandLine
	{
	public:
		static ITovelCommandLine* Create();

		virtual ~ITovelCommandLine() = default;
		// The program path first, then each argument; read on the first call.
		virtual const std::vector<String>& getArguments() = 0;
	};
}
