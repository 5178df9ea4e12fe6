#pragma once
#include <string>
#include <Platform/File/Path.hpp>
#include "String.hpp"

namespace tvl::detail
{
	// The UTF-8 path handed to the OS: "\" accepted, case-insensitive match when the exact spelling is missing.
	inline std::string NativePath(const String& path)
	{
		return platform::ResolvePath(Unicode::ToUTF8(path));
	}
}
