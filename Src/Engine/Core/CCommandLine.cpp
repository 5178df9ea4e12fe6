#include "CCommandLine.hpp"
#include "../../Platform/Process/CommandLine.hpp"

namespace tvl
{
	ITovelCommandLine* ITovelCommandLine::Create()
	{
		return new CCommandLine();
	}

	const std::vector<String>& CCommandLine::getArguments()
	{
		if (!m_read)
		{
			// A failed read leaves the list empty and still counts as read.
			if (const auto arguments = platform::ProcessArguments())
			{
				for (const std::string& argument : *arguments)
					m_arguments.push_back(Unicode::FromUTF8(argument));
			}
			m_read = true;
		}
		return m_arguments;
	}
}
