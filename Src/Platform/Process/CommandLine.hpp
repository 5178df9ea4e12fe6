#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tvl::platform
{
	// The running process's arguments as it was started, the program first (UTF-8); empty when unreadable.
	std::optional<std::vector<std::string>> ProcessArguments();
}
