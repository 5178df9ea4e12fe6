#pragma once
#include <random>
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	// The 32-bit Mersenne twister with 351 words of state (the mt11213b parameters).
	using DefaultRandomEngine = std::mersenne_twister_engine<uint32, 32, 351, 175, 19, 0xCCAB8EE7u, 11, 0xFFFFFFFFu, 7,
		0x31B6AB00u, 15, 0xFFE50000u, 17, 1812433253u>;

	class ITovelRandom
	{
	public:
		static ITovelRandom* Create();

		virtual ~ITovelRandom() = default;
		virtual DefaultRandomEngine& getEngine() = 0;
	};

	DefaultRandomEngine& GetDefaultRandomEngine();

	// A uniform integer in [min, max] (the bounds in either order) from the default generator.
	int32 Random(int32 min, int32 max);
	int32 Random(DefaultRandomEngine& engine, int32 min, int32 max);
}
