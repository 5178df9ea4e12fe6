/*
 * Opens each input as an INI file and looks up four names; a value found may not be longer than
 * the input.
 */
#include <Engine/Foundation/INIReader.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::INIReader ini;
	if (!ini.open(tvl::fuzz::WriteInput(data, size, "input.ini")))
		return 0;
	for (const char16_t* name : { u"Window.iWidth", u"Sound.bIgnoreError", u".key", u"" })
		if (const auto value = ini.getValue(name))
			tvl::fuzz::Require(value->size() <= size, "a value longer than the file");
	return 0;
}
