// An application whose Main lets an exception out in its fourth frame, of the kind TOVEL_TEST_THROW names:
// "runtime" (a std::runtime_error), "int" (no std::exception at all) or "alloc" (an allocation that fails).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>
#include <Engine/Core/ITovelSystem.hpp>
#include "support/FailingAllocations.hpp"

void Main()
{
	const char* asked = std::getenv("TOVEL_TEST_THROW");
	const std::string_view kind = asked ? asked : "";
	while (tvl::System::Update())
	{
		if (tvl::System::FrameCount() < 4)
			continue;
		if (kind == "int")
			throw 7;
		if (kind == "alloc")
		{
			namespace failing = tvl::test::failing;
			failing::Scope scope;
			failing::FailLargerThan(std::uint64_t(1) << 26);
			std::vector<char> picture(std::size_t(1) << 27);
		}
		throw std::runtime_error("the frame failed");
	}
}
