/*
 * Provides one engine-wide random generator, seeded at construction and reached through
 * TovelEngine, and draws integers from it or from an engine the caller passes.
 */
#include "CRandom.hpp"
#include <utility>
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	ITovelRandom* ITovelRandom::Create()
	{
		return new CRandom();
	}

	CRandom::CRandom()
		: m_engine(DefaultRandomEngine::default_seed)
	{
		std::random_device device;
		(void)device();
		// Eight 32-bit values, 256 bits in all, are mixed by seed_seq into the engine's state.
		uint32 values[8];
		for (uint32& v : values)
			v = device();
		std::seed_seq sequence(std::begin(values), std::end(values));
		m_engine.seed(sequence);
	}

	DefaultRandomEngine& CRandom::getEngine()
	{
		return m_engine;
	}

	DefaultRandomEngine& GetDefaultRandomEngine()
	{
		return TovelEngine::GetRandom()->getEngine();
	}

	int32 Random(DefaultRandomEngine& engine, int32 min, int32 max)
	{
		// Reversed bounds would be undefined for the distribution.
		if (min > max)
			std::swap(min, max);
		// The full range skips the distribution: adding uint32(min), 0x80000000, with wraparound
		// maps an output of 0 to INT32_MIN. Elsewhere both bounds are inclusive.
		if (min == INT32_MIN && max == INT32_MAX)
			return int32(engine() + uint32(min));
		return std::uniform_int_distribution<int32>(min, max)(engine);
	}

	int32 Random(int32 min, int32 max)
	{
		return Random(GetDefaultRandomEngine(), min, max);
	}
}
