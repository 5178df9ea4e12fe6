#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "AudioFiles.hpp"
#include "VideoFiles.hpp"

// Between the engine and its FFmpeg module (engine/dll/media): FFmpeg and the codecs it brings take a tenth of
// a second and more to load, so they stay out of the process until the first audio or video file needs them.
// The module exports one function, TovelMediaModule, giving the table below.
namespace tvl::platform::media
{
	// What a VideoDecoder does, on the module's side.
	class IVideoDecoder
	{
	public:
		virtual ~IVideoDecoder() = default;
		// The refused size, when there is one, goes into refusedWidth and refusedHeight.
		virtual VideoRefusal open(const std::string& path, std::uint32_t soundRate, std::uint32_t& refusedWidth,
			std::uint32_t& refusedHeight) = 0;
		virtual bool hasVideo() const = 0;
		virtual bool hasSound() const = 0;
		virtual std::uint32_t width() const = 0;
		virtual std::uint32_t height() const = 0;
		virtual std::int64_t durationUs() const = 0;
		virtual VideoDecoder::Item next() = 0;
		virtual const Picture& picture() const = 0;
		virtual const std::vector<float>& sound() const = 0;
		virtual bool rewind() = 0;
	};

	class IPictureScaler
	{
	public:
		virtual ~IPictureScaler() = default;
		virtual bool toRGBA(const Picture& picture, std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::size_t rowBytes) = 0;
	};

	// An open encoder; destroying it without close() drops the file being written.
	class IVideoEncoder
	{
	public:
		virtual ~IVideoEncoder() = default;
		virtual bool write(const std::uint8_t* rgba, std::int64_t timeUs) = 0;
		virtual bool close() = 0;
		virtual std::uint32_t codedWidth() const = 0;
		virtual std::uint32_t codedHeight() const = 0;
		// The first write or close that failed.
		virtual VideoFileFailure failure() const = 0;
	};

	// The module's side of a Picture: the decoded frame it holds.
	struct PictureFrame
	{
		static void set(Picture& picture, std::shared_ptr<AVFrame> frame) { picture.m_frame = std::move(frame); }
		static const AVFrame* get(const Picture& picture) { return picture.m_frame.get(); }
	};

	// Changed whenever the table or the interfaces change, so a module left from another build is not used.
	inline constexpr std::uint32_t MediaModuleVersion = 3;

	struct MediaModule
	{
		std::uint32_t version;
		AudioError (*readAudioTags)(const std::string& path, AudioTags& tags);
		AudioError (*decodeAudioFile)(const std::string& path, DecodedAudio& out);
		AudioError (*decodeAudioStream)(ByteSource& source, DecodedAudio& out);
		bool (*canEncodeAudio)(AudioContainer container);
		AudioError (*encodeAudioFile)(const std::string& path, AudioContainer container, const std::int16_t* interleavedStereo,
			std::size_t frames, std::uint32_t rate, std::uint32_t bitRate);
		IVideoDecoder* (*createVideoDecoder)();
		IPictureScaler* (*createPictureScaler)();
		// Null when the arguments or the codec refuse or the file cannot be begun (failure says which step);
		// otherwise writing has begun beside the path. threads 0 leaves the encoder's threads to the codec.
		IVideoEncoder* (*openVideoEncoder)(const std::string& path, VideoCodecKind codec, std::uint32_t width, std::uint32_t height,
			std::int32_t rate, std::int32_t scale, std::int64_t bitRate, std::uint32_t threads, VideoFileFailure& failure);
	};

	using MediaModuleFunction = const MediaModule* (*)();

	// Loads the module on the first call and keeps it; null while it cannot be loaded (tried again next time).
	const MediaModule* LoadMediaModule();
}
