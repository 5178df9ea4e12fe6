#include "FFmpegModule.hpp"

// The media module's one entry point (MediaModule.cpp loads it with the first audio or video file).
extern "C" __attribute__((visibility("default"))) const tvl::platform::media::MediaModule* TovelMediaModule()
{
	namespace f = tvl::platform::media::ffmpeg;
	static const tvl::platform::media::MediaModule table = {
		tvl::platform::media::MediaModuleVersion,
		&f::ReadAudioTags,
		&f::DecodeAudioFile,
		&f::DecodeAudioStream,
		&f::CanEncodeAudio,
		&f::EncodeAudioFile,
		&f::CreateVideoDecoder,
		&f::CreatePictureScaler,
		&f::OpenVideoEncoder,
	};
	return &table;
}
