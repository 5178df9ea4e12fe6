/*
 * Finds which SSE and AVX levels the processor and the system offer, logs them and registers two
 * settings that let an application choose lower ones. ReadCpuFeatureWords gathers the raw words
 * and SIMDLevelsFrom turns them into levels without touching the hardware, so init can also run on
 * supplied words.
 */
#include "CSIMD.hpp"
#include "ITovelEngineState.hpp"
#include "Log.hpp"
#include "NumberParse.hpp"
#include "TovelEngine.hpp"
#include "../Foundation/NumberText.hpp"
#include "../../Platform/Cpu/CpuId.hpp"

namespace tvl
{
	ITovelSIMD* ITovelSIMD::Create()
	{
		return new CSIMD();
	}

	CpuFeatureWords ReadCpuFeatureWords()
	{
		CpuFeatureWords words;
		words.highestLeaf = platform::CpuId(0).eax;
		// A leaf above the highest reported one is not asked for, since the answer would not
		// describe it; its word stays 0 and reads as no feature.
		if (words.highestLeaf >= 1)
			words.leaf1Ecx = platform::CpuId(1).ecx;
		if (words.highestLeaf >= 7)
			words.leaf7Ebx = platform::CpuId(7, 0).ebx;
		words.osSavesAVX = platform::OSSavesAVXState();
		return words;
	}

	SIMDLevels SIMDLevelsFrom(const CpuFeatureWords& words)
	{
		SIMDLevels levels;
		if (words.highestLeaf >= 1)
		{
			const uint32 ecx = words.leaf1Ecx;
			// Tested from the highest down, so the best level wins: bits 19 and 0 together give
			// 41. With none set, the default 20 stays.
			if (ecx & (1u << 20))
				levels.sse = 42;
			else if (ecx & (1u << 19))
				levels.sse = 41;
			else if (ecx & (1u << 0))
				levels.sse = 30;
			// Without the OS saving the registers, AVX code would fault.
			if ((ecx & (1u << 28)) && words.osSavesAVX)
				levels.avx = 10;
		}
		if (words.highestLeaf >= 7 && (words.leaf7Ebx & (1u << 5)) && words.osSavesAVX)
			levels.avx = 20;
		return levels;
	}

	bool CSIMD::init()
	{
		const SIMDLevels levels = SIMDLevelsFrom(m_source());
		switch (levels.sse)
		{
		case 42: LogMessage(LogLevel::Info, 44); break;
		case 41: LogMessage(LogLevel::Info, 45); break;
		case 30: LogMessage(LogLevel::Info, 46); break;
		default: break;
		}
		if (levels.avx == 20)
			LogMessage(LogLevel::Info, 47);
		else if (levels.avx == 10)
			LogMessage(LogLevel::Info, 48);

		m_supportedSSE = m_currentSSE = levels.sse;
		m_supportedAVX = m_currentAVX = levels.avx;

		// An application may lower the level the engine uses, never raise it.
		const auto validator = [](const int32& supported, int32& current) {
			return [&supported, &current](const String& text) {
				// With 41 supported, "30" is stored and "42" is refused. Text that does not parse
				// is refused too, and a refusal leaves the current level unchanged.
				const auto value = ParseLong32(text);
				if (!value || *value > supported)
					return false;
				current = *value;
				return true;
			};
		};
		ITovelEngineState* state = TovelEngine::GetEngineState();
		// The validators hold references to these members, so this object must live as long as the
		// settings can be changed.
		state->registerSetting(u"SIMD.CurrentSSE", ToString(m_currentSSE), validator(m_supportedSSE, m_currentSSE));
		state->registerSetting(u"SIMD.CurrentAVX", ToString(m_currentAVX), validator(m_supportedAVX, m_currentAVX));
		return true;
	}

	int32 CSIMD::getSupportedSSE() const
	{
		return m_supportedSSE;
	}

	int32 CSIMD::getCurrentSSE() const
	{
		return m_currentSSE;
	}
}
