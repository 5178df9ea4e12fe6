#include "CCommandLine.hpp"

namespace tvl
{
	ITovelCommandLine* ITovelCommandLine::Create()
	{
		return new CCommandLine();
	}
}
