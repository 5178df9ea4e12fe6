#include <Engine/Foundation/TextReader.hpp>
#include "FuzzSupport.hpp"

// Every line of a text file, in the encoding its BOM tells (none: the code page).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::TextReader reader;
	if (!reader.open(tvl::fuzz::WriteInput(data, size, "input.txt")))
		return 0;
	tvl::String line;
	std::size_t lines = 0;
	while (reader.readLine(line))
		tvl::fuzz::Require(++lines <= size, "more lines than bytes");
	tvl::fuzz::Require(reader.isEOF(), "reading stopped before the end");
	return 0;
}
