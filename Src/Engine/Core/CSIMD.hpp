#pragma once
#include <functional>
#include "ITovelSIMD.hpp"

namespace tvl
{
	struct CpuFeatureWords
	{
		uint32 highestLeaf = 0;
		uint32 leaf1Ecx = 0;
		uint32 leaf7Ebx = 0;
		bool osSavesAVX = false;
	};

	struct SIMDLevels
	{
		int32 sse = 20;
		int32 avx = 0;
	};

	// The levels the words allow; AVX and AVX2 count only when the OS saves their registers.
	SIMDLevels SIMDLevelsFrom(const CpuFeatureWords& words);
	// This processor's words.
	CpuFeatureWords ReadCpuFeatureWords();

	class CSIMD final : public ITovelSIMD
	{
	public:
		bool init() override;
		int32 getSupportedSSE() const override;
		int32 getCurrentSSE() const override;

		// Where the processor's words come from; tests give their own.
		void setFeatureSource(std::function<CpuFeatureWords()> source) { m_source = std::move(source); }

	private:
		std::function<CpuFeatureWords()> m_source = ReadCpuFeatureWords;
		int32 m_supportedSSE = 20;
		int32 m_supportedAVX = 0;
		int32 m_currentSSE = 20;
		int32 m_currentAVX = 0;
	};
}
