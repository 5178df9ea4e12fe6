#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Audio files through FFmpeg (in the media module, loaded with the first call): tags, decoding any audio stream to
// 16-bit stereo, MP3/AAC/WMA encoding. Without the module, reading fails as Open and encoding as NoStream.
namespace tvl::platform::media
{
	struct AudioTags
	{
		std::uint64_t durationUs = 0;
		std::uint32_t bitRate = 0;
		std::string title, artist, album, albumArtist;
		std::string date, track; // as the container has them
	};

	// Why a call failed, so the caller can log its own text.
	enum class AudioError
	{
		None,
		Open,      // not a file the demuxers know
		NoStream,  // no audio stream, or no decoder or encoder for it
		Decode,    // the data broke off
		Container, // the output container could not be set up or its file not opened
		Encode,    // the encoder or the container refused the samples
		// The output file failed; errno says why when the call returns.
		Write,     // a write fell short (a full disk)
		Close,     // its close reported lost data
		Replace,   // the complete file could not be synced or put in the path's place
	};

	struct DecodedAudio
	{
		std::vector<std::int16_t> samples; // interleaved stereo; mono is copied into both channels
		std::uint32_t rate = 0;
	};

	// A seekable byte source for decoding from memory or archives. read returns bytes read (0 at the
	// end); seek takes SEEK_SET / SEEK_CUR / SEEK_END and returns the new position or -1.
	struct ByteSource
	{
		std::function<std::int64_t(void* buffer, std::int64_t size)> read;
		std::function<std::int64_t(std::int64_t offset, int origin)> seek;
		std::int64_t size = -1;
	};

	AudioError ReadAudioTags(const std::string& path, AudioTags& tags);
	AudioError DecodeAudioFile(const std::string& path, DecodedAudio& out);
	AudioError DecodeAudioStream(ByteSource& source, DecodedAudio& out);

	enum class AudioContainer
	{
		MP3, // MPEG layer III
		M4A, // AAC-LC in an MP4 (iPod) container
		WMA, // Windows Media Audio 2 in ASF
	};

	bool CanEncodeAudio(AudioContainer container);
	// bitRate in bits per second; the rate is changed where the codec needs it (AAC always 44100).
	// The file is written beside the path and takes its place only when complete: a failed encoding
	// leaves no new file and a file that was there as it was. Write, Close and Replace come with errno set.
	AudioError EncodeAudioFile(const std::string& path, AudioContainer container, const std::int16_t* interleavedStereo,
		std::size_t frames, std::uint32_t rate, std::uint32_t bitRate);
}
