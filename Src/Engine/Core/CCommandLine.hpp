/*
 * Caches the process arguments as engine strings, filled by the first getArguments call.
 */
#pragma once
#include "ITovelCommandLine.hpp"

namespace tvl
{
	class CCommandLine final : public ITovelCommandLine
	{
	public:
		const std::vector<String>& getArguments() override;

	private:
		std::vector<String> m_arguments;
		bool m_read = false;
	};
}
