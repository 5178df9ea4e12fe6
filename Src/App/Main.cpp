#include <Engine/Core/ITovelSystem.hpp>

void Main()
{
	while (tvl::System::Update())
	{
	}
}
