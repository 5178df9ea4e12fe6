#pragma once
#include <cstdint>
#include "../../Platform/Video/Messages.hpp"

namespace tvl
{
	// The main window's procedure: turns window messages into exit events and component calls.
	std::int64_t WindowProc(const platform::Message& message);
}
