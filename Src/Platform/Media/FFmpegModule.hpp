/*
 * Declares the FFmpeg side of the audio and video calls. The functions share names and parameters
 * with the engine's forwarding ones a namespace up, so the namespace alone tells the two sets
 * apart.
 */
#pragma once
#include "MediaModule.hpp"

// Inside the media module: what its table points at.
namespace tvl::platform::media::ffmpeg
{
	AudioError ReadAudioTags(const std::string& path, AudioTags& tags);
	AudioError DecodeAudioFile(const std::string& path, DecodedAudio& out);
	AudioError DecodeAudioStream(ByteSource& source, DecodedAudio& out);
	bool CanEncodeAudio(AudioContainer container);
	AudioError EncodeAudioFile(const std::string& path, AudioContainer container, const std::int16_t* interleavedStereo,
		std::size_t frames, std::uint32_t rate, std::uint32_t bitRate);

	// The caller owns the object; null when memory runs out.
	IVideoDecoder* CreateVideoDecoder();
	IPictureScaler* CreatePictureScaler();
	IVideoEncoder* OpenVideoEncoder(const std::string& path, VideoCodecKind codec, std::uint32_t width, std::uint32_t height,
		std::int32_t rate, std::int32_t scale, std::int64_t bitRate, std::uint32_t threads, VideoFileFailure& failure);
}
