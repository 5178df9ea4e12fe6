#pragma once
#include "ITovelMF.hpp"

namespace tvl
{
	// Placeholder until the media libraries are wired: nothing decodes or encodes.
	class CMF final : public ITovelMF
	{
	public:
		bool init() override;
		Optional<AudioProperty> getAudioProperty(const String& path) override;
		bool canEncode(AudioFormat format) override;
		Wave decodeReader(IReader& reader) override;
		Wave decodeFile(const String& path) override;
		bool encodeToFile(const String& path, const Wave& wave, AudioFormat format, uint32 aacIndex, uint32 mp3Index) override;
	};
}
