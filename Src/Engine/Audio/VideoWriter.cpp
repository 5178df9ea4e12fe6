#include "VideoWriter.hpp"
#include <algorithm>
#include <cstdint>
#include "../Core/Log.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/NativePath.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Media/VideoFiles.hpp"

namespace tvl
{
	namespace media = platform::media;

	namespace
	{
		// 0-3 are one codec at four quality values, which the encoder here has no setting for.
		media::VideoCodecKind AviKind(VideoCodec codec)
		{
			switch (codec)
			{
			case VideoCodec::AVI_IYUV: return media::VideoCodecKind::IYUV;
			case VideoCodec::AVI_Cinepak: return media::VideoCodecKind::Cinepak;
			case VideoCodec::AVI_Uncompressed: return media::VideoCodecKind::DIB;
			default: return media::VideoCodecKind::MSVideo1;
			}
		}

		const char16_t* StepName(media::VideoFileStep step)
		{
			switch (step)
			{
			case media::VideoFileStep::Create: return u"作成";
			case media::VideoFileStep::Close: return u"クローズ";
			case media::VideoFileStep::Replace: return u"置き換え";
			default: return u"書き込み";
			}
		}
	}

	// The encoder of either writer, with the one line a failure of its file logs: close() is void, so the line
	// is how a program hears of a recording that could not be kept.
	class EncodedFile
	{
	public:
		bool open(const String& path, media::VideoCodecKind kind, int32 width, int32 height, const VideoFrameRate& rate, int64 bitRate,
			uint32 threads)
		{
			m_path = path;
			m_failed = false;
			if (m_encoder.open(detail::NativePath(path), kind, uint32(width), uint32(height), rate.rate, rate.scale, bitRate, threads))
				return true;
			// Arguments and codecs that refuse are the writers' to tell; only the file's own failures are logged here.
			if (m_encoder.failure())
				logFailure();
			return false;
		}

		// After a failed write the file cannot be completed: every later write is false, without a line of its own.
		bool write(const uint8* rgba, int64 timeUs)
		{
			if (m_failed)
				return false;
			if (m_encoder.write(rgba, timeUs))
				return true;
			m_failed = true;
			logFailure();
			return false;
		}

		void close()
		{
			if (!m_encoder.close() && !m_failed)
				logFailure();
			m_failed = false;
		}

	private:
		void logFailure() const
		{
			const media::VideoFileFailure& f = m_encoder.failure();
			Log(LogLevel::Fail, u"ファイル \"", m_path, u"\" を保存できませんでした (", StepName(f.step), u": ",
				Unicode::FromUTF8(f.reason.empty() ? "?" : f.reason), u")");
		}

		media::VideoEncoder m_encoder;
		String m_path;
		bool m_failed = false;
	};

	// Video for Windows' codecs, written into AVI.
	class AviWriter
	{
	public:
		bool open(const String& path, int32 width, int32 height, VideoCodec codec, const VideoFrameRate& rate)
		{
			close();
			m_width = width;
			m_height = height;
			if (width < 1 || height < 1)
				return false;
			// Whatever is at the path stays until the new file is complete; a folder there refuses the open.
			if (!FileSystem::Exists(path))
				FileSystem::CreateParentDirectories(path);
			m_opened = m_file.open(path, AviKind(codec), width, height, rate, 0, 0);
			return m_opened;
		}

		bool write(const Image& image)
		{
			if (!m_opened || int32(image.width()) != m_width || int32(image.height()) != m_height)
				return false;
			return m_file.write(image.dataAsUint8(), -1);
		}

		bool isOpened() const { return m_opened; }

		void close()
		{
			if (m_opened)
				m_file.close();
			m_opened = false;
		}

	private:
		EncodedFile m_file;
		int32 m_width = 0, m_height = 0;
		bool m_opened = false;
	};

	// The sink writer's codecs: H.264, WMV1 and WMV2, in the container of the path's extension.
	class MFVideoWriter
	{
	public:
		bool open(const String& path, VideoCodec codec, const Size& size, const VideoFrameRate& rate, uint32 threads)
		{
			close();
			m_threads = threads;
			if (rate.scale == 0)
				return false;
			if (codec == VideoCodec::WMV3 || codec == VideoCodec::WVC1)
			{
				Log(LogLevel::Fail, u"MFVideoWriter::open() : ", codec == VideoCodec::WMV3 ? u"WMV3" : u"WVC1",
					u" を書き出すエンコーダーがこのシステムにありません。");
				return false;
			}
			m_codec = (codec == VideoCodec::WMV1 || codec == VideoCodec::WMV2) ? codec : VideoCodec::H264;
			m_size = size;
			m_rate = rate;
			// A large picture at a high rate passes 2^31 (and any side may be huge before the size check).
			const double bits = double(int64(rate.rate) / rate.scale) * size.width * size.height;
			m_bitRate = int64(std::clamp(bits, 0.0, double(INT32_MAX)));
			FileSystem::CreateParentDirectories(path);
			if (!initializeSinkWriter(path))
			{
				Log(LogLevel::Fail, u"failed: initializeSinkWriter()");
				return false;
			}
			m_opened = true;
			m_nextTime = 0;
			m_duration = int64(10000000) * rate.scale / rate.rate;
			return true;
		}

		bool write(const Image& image, int64 time100ns)
		{
			if (!m_opened || image.isEmpty() || int32(image.width()) != m_size.width || int32(image.height()) != m_size.height)
				return false;
			const int64 time = time100ns >= 0 ? time100ns : m_nextTime;
			if (!m_file.write(image.dataAsUint8(), time / 10))
				return false;
			m_nextTime = time + m_duration;
			return true;
		}

		bool isOpened() const { return m_opened; }

		void close()
		{
			if (!m_opened)
				return;
			m_opened = false;
			m_file.close();
		}

	private:
		bool initializeSinkWriter(const String& path)
		{
			if (m_size.width < 1 || m_size.height < 1 || m_rate.rate <= 0 || m_rate.scale < 0)
				return false;
			const media::VideoCodecKind kind = m_codec == VideoCodec::WMV1 ? media::VideoCodecKind::WMV1
				: m_codec == VideoCodec::WMV2 ? media::VideoCodecKind::WMV2 : media::VideoCodecKind::H264;
			return m_file.open(path, kind, m_size.width, m_size.height, m_rate, m_bitRate, m_threads);
		}

		EncodedFile m_file;
		VideoCodec m_codec = VideoCodec::H264;
		Size m_size;
		VideoFrameRate m_rate;
		int64 m_bitRate = 0;
		uint32 m_threads = 0;
		int64 m_nextTime = 0;
		int64 m_duration = 0;
		bool m_opened = false;
	};

	// At most one writer, of either kind: the one opened last.
	class CVideoWriter
	{
	public:
		~CVideoWriter() { close(); }

		bool open(const String& path, const Size& size, VideoCodec codec, const VideoFrameRate& rate, uint32 threads)
		{
			close();
			m_avi.reset();
			m_mf.reset();
			if (int32(codec) > 6)
			{
				m_mf = std::make_unique<MFVideoWriter>();
				return m_mf->open(path, codec, size, rate, threads);
			}
			m_avi = std::make_unique<AviWriter>();
			return m_avi->open(path, size.width, size.height, codec, rate);
		}

		bool isOpened() const { return (m_avi && m_avi->isOpened()) || (m_mf && m_mf->isOpened()); }

		bool write(const Image& image, int64 time100ns)
		{
			if (m_avi)
				return m_avi->write(image);
			return m_mf && m_mf->write(image, time100ns);
		}

		void close()
		{
			if (m_avi)
				m_avi->close();
			if (m_mf)
				m_mf->close();
		}

	private:
		std::unique_ptr<AviWriter> m_avi;
		std::unique_ptr<MFVideoWriter> m_mf;
	};

	VideoWriter::VideoWriter() : m_writer(std::make_shared<CVideoWriter>()) {}

	bool VideoWriter::open(const String& path, const Size& size, VideoCodec codec, const VideoFrameRate& rate, uint32 encoderThreads)
	{
		return m_writer->open(path, size, codec, rate, encoderThreads);
	}

	bool VideoWriter::isOpened() const
	{
		return m_writer->isOpened();
	}

	bool VideoWriter::writeFrame(const Image& image)
	{
		return m_writer->write(image, -1);
	}

	bool VideoWriter::writeFrame(const Image& image, int64 time100ns)
	{
		return m_writer->write(image, std::max<int64>(0, time100ns));
	}

	void VideoWriter::close()
	{
		m_writer->close();
	}
}
