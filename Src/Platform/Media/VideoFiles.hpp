#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

// Video files through FFmpeg (in the media module, loaded with the first video): decoding pictures and sound, and
// writing pictures with the engine's codecs. Without the module every open fails, refused as Open.
namespace tvl::platform::media
{
	class IPictureScaler;

	// One decoded picture, shared without copying; converted to RGBA by a PictureScaler.
	class Picture
	{
	public:
		explicit operator bool() const { return m_frame != nullptr; }
		std::int64_t ptsUs = 0;
		std::int64_t durationUs = 0;
		std::uint32_t width = 0, height = 0;

	private:
		friend struct PictureFrame;
		std::shared_ptr<AVFrame> m_frame;
	};

	class PictureScaler
	{
	public:
		PictureScaler();
		~PictureScaler();
		PictureScaler(const PictureScaler&) = delete;
		PictureScaler& operator=(const PictureScaler&) = delete;

		// Top-down RGBA rows of width x height (scaled when that differs from the picture), alpha 255.
		bool toRGBA(const Picture& picture, std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::size_t rowBytes);

	private:
		std::unique_ptr<IPictureScaler> m_scaler;
	};

	// Why a video could not be opened, so the caller can log its own text.
	enum class VideoRefusal
	{
		None,
		Open,           // not a file the demuxers know, or no stream that can be decoded
		NoPictureSize,  // the picture's size is missing or one the decoder refuses
		PictureTooLarge, // a side above VideoDecoder::MaxPictureSide
	};

	// Demuxes and decodes a file in order: each next() yields one picture or one block of sound.
	class VideoDecoder
	{
	public:
		// The largest picture side an engine image takes; larger videos are refused before any picture
		// is decoded, since one picture alone would take gigabytes.
		static constexpr std::uint32_t MaxPictureSide = 8192;

		enum class Item
		{
			Picture,
			Sound,
			End,
			Error,
		};

		VideoDecoder();
		~VideoDecoder();
		VideoDecoder(const VideoDecoder&) = delete;
		VideoDecoder& operator=(const VideoDecoder&) = delete;

		// soundRate 0 ignores the sound; otherwise it comes out as interleaved float stereo at that rate.
		bool open(const std::string& path, std::uint32_t soundRate);
		void close();
		// Why the last open failed (None after one that succeeded).
		VideoRefusal refusal() const { return m_refusal; }
		// The picture size the last open refused for its size (0 when unknown).
		std::uint32_t refusedWidth() const { return m_refusedWidth; }
		std::uint32_t refusedHeight() const { return m_refusedHeight; }

		bool hasVideo() const;
		bool hasSound() const;
		std::uint32_t width() const;
		std::uint32_t height() const;
		std::int64_t durationUs() const;

		Item next();
		// After Picture / Sound.
		const Picture& picture() const;
		const std::vector<float>& sound() const;
		// Back to the start, dropping what the codecs hold.
		bool rewind();

	private:
		struct State;
		std::unique_ptr<State> m_state;
		VideoRefusal m_refusal = VideoRefusal::None;
		std::uint32_t m_refusedWidth = 0, m_refusedHeight = 0;
	};
}

namespace tvl::platform::media
{
	enum class VideoCodecKind
	{
		MSVideo1, // AVI "msvc"; sides padded to multiples of 4
		IYUV,     // AVI uncompressed 4:2:0
		Cinepak,  // AVI "cvid"; sides padded to multiples of 4
		DIB,      // AVI uncompressed 24-bit
		H264,     // container by the file's extension
		WMV1,
		WMV2,
	};

	// The step of writing a video file that failed, and why, for the caller's line naming the file.
	enum class VideoFileStep
	{
		None,    // nothing failed, or only the arguments or the codec refused
		Create,  // the file beside the path could not be made (a folder at the path, no permission, ...)
		Write,   // a picture, the header or the index could not be encoded or written
		Close,   // the system reported the file's writes lost when it was closed
		Replace, // the complete file could not be synced or put in the path's place
	};

	struct VideoFileFailure
	{
		VideoFileStep step = VideoFileStep::None;
		std::string reason; // the system's or FFmpeg's text, UTF-8
		explicit operator bool() const { return step != VideoFileStep::None; }
	};

	// Writes RGBA pictures of one size into a video file. Sizes a codec cannot take are padded by
	// repeating the last column and row.
	class VideoEncoder
	{
	public:
		VideoEncoder();
		~VideoEncoder();
		VideoEncoder(const VideoEncoder&) = delete;
		VideoEncoder& operator=(const VideoEncoder&) = delete;

		// AVI codecs always write AVI; the others take the container of the path's extension.
		// frames per second = rate / scale. bitRate 0 leaves it to the codec, threads 0 the number of threads it
		// encodes on (1: all of it in the thread that writes). The file is written beside the path and takes its
		// place when close() completes it; until then, and when anything fails, a file already at the path stays
		// as it was. False leaves no file.
		bool open(const std::string& path, VideoCodecKind codec, std::uint32_t width, std::uint32_t height, std::int32_t rate,
			std::int32_t scale, std::int64_t bitRate, std::uint32_t threads = 0);
		// Top-down RGBA rows of the opened size. timeUs < 0: the frame after the previous one; otherwise the
		// frame's own time (later than the previous one). Once a write failed, every later one is false and
		// close() drops the file.
		bool write(const std::uint8_t* rgba, std::int64_t timeUs);
		// Writes what the codec still holds and the file's index, then puts the file in the path's place;
		// false when any of it failed.
		bool close();
		bool isOpen() const;
		// The first failure of the last open, write or close; empty when none.
		const VideoFileFailure& failure() const { return m_failure; }
		// The size in the file, padding included.
		std::uint32_t codedWidth() const;
		std::uint32_t codedHeight() const;

	private:
		struct State;
		std::unique_ptr<State> m_state;
		VideoFileFailure m_failure;
	};
}
