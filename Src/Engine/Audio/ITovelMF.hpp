#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Optional.hpp"
#include "Wave.hpp"

namespace tvl
{
	class IReader;

	// Audio services of the media libraries: tags, decoding of any audio file, MP3/AAC/WMA encoding.
	class ITovelMF
	{
	public:
		static ITovelMF* Create();

		virtual ~ITovelMF() = default;
		virtual bool init() = 0;
		virtual Optional<AudioProperty> getAudioProperty(const String& path) = 0;
		virtual bool canEncode(AudioFormat format) = 0;
		virtual Wave decodeReader(IReader& reader) = 0;
		virtual Wave decodeFile(const String& path) = 0;
		// aacIndex picks 12000/16000/20000/24000 bytes per second, mp3Index 32..320 kbps.
		virtual bool encodeToFile(const String& path, const Wave& wave, AudioFormat format, uint32 aacIndex, uint32 mp3Index) = 0;
	};
}
