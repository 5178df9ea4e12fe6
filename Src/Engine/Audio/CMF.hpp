#pragma once
#include "ITovelMF.hpp"

namespace tvl
{
	// The media component's audio services on FFmpeg: tags, decoding of any audio file or reader into
	// a Wave, and MP3, AAC (M4A) and WMA encoding straight from the Wave.
	class CMF final : public ITovelMF
	{
	public:
		bool init() override;
		Optional<AudioProperty> getAudioProperty(const String& path) override;
		bool canEncode(AudioFormat format) override;
		Wave decodeReader(IReader& reader) override;
		Wave decodeFile(const String& path) override;
		bool encodeToFile(const String& path, const Wave& wave, AudioFormat format, uint32 aacIndex, uint32 mp3Index) override;

	private:
		bool m_started = false;
		Optional<bool> m_canEncode[3];
	};
}
