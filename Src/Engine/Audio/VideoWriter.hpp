#pragma once
#include <memory>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class Image;

	// 0-6 write AVI, 7 and above the container of the path's extension (above 11: H.264).
	enum class VideoCodec : int32
	{
		AVI_MSVC_4000 = 0,
		AVI_MSVC_6000 = 1,
		AVI_MSVC_8000 = 2,
		AVI_MSVC_10000 = 3,
		AVI_IYUV = 4,
		AVI_Cinepak = 5,
		AVI_Uncompressed = 6,
		H264 = 7,
		WMV1 = 8,
		WMV2 = 9,
		WMV3 = 10,
		WVC1 = 11,
	};

	// Frames per second = rate / scale.
	struct VideoFrameRate
	{
		int32 scale = 1;
		int32 rate = 60;
	};

	class CVideoWriter;

	// Writes Image frames of one size into a video file. Copies share one writer; the last one closes it.
	class VideoWriter
	{
	public:
		VideoWriter();

		// encoderThreads 0 leaves the number of threads the codec encodes on to it; 1 encodes in the writing thread.
		bool open(const String& path, const Size& size, VideoCodec codec, const VideoFrameRate& rate, uint32 encoderThreads = 0);
		bool isOpened() const;
		// False for a frame of another size or a failed write; nothing is written then.
		bool writeFrame(const Image& image);
		// The frame at its own time since the first frame, in 100 ns units, where the codec keeps times
		// per frame (H.264); the others count frames.
		bool writeFrame(const Image& image, int64 time100ns);
		void close();

	private:
		std::shared_ptr<CVideoWriter> m_writer;
	};
}
