/*
 * Serves each input to the media audio decoder through read and seek callbacks that share one
 * position, then checks the samples and rate.
 */
#include <algorithm>
#include <cstring>
#include <Platform/Media/AudioFiles.hpp>
#include "FuzzFFmpeg.hpp"
#include "FuzzSupport.hpp"

// Audio of any container and codec FFmpeg knows, decoded from memory as the media component does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::fuzz::QuietFFmpeg();
	std::int64_t at = 0;
	const std::int64_t length = std::int64_t(size);
	tvl::platform::media::ByteSource source;
	source.size = length;
	source.read = [&](void* buffer, std::int64_t wanted) {
		// Cut to what is left: at 90 of 100, a request for 50 copies 10, and the next one gets 0.
		const std::int64_t n = std::min(wanted, length - at);
		if (n <= 0)
			return std::int64_t(0);
		std::memcpy(buffer, data + at, std::size_t(n));
		at += n;
		return n;
	};
	source.seek = [&](std::int64_t offset, int origin) {
		// An unknown origin becomes -1 and is refused like any target outside 0..length, leaving
		// the position unchanged.
		const std::int64_t to = origin == SEEK_SET ? offset : origin == SEEK_CUR ? at + offset : origin == SEEK_END ? length + offset : -1;
		if (to < 0 || to > length)
			return std::int64_t(-1);
		at = to;
		return at;
	};
	tvl::platform::media::DecodedAudio audio;
	const auto result = tvl::platform::media::DecodeAudioStream(source, audio);
	tvl::fuzz::Require(audio.samples.size() % 2 == 0, "a frame without its second channel");
	tvl::fuzz::Require(result != tvl::platform::media::AudioError::None || audio.samples.empty() || audio.rate > 0, "sound without a rate");
	return 0;
}
