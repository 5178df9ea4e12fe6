#include "FFmpegModule.hpp"
#include "../File/File.hpp"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tvl::platform::media::ffmpeg
{
	namespace
	{
		struct Target
		{
			const char* encoder;
			AVPixelFormat format;
			std::uint32_t align; // what each side must be a multiple of
			std::uint32_t tag;   // the AVI FOURCC, 0 for the muxer's own
			bool avi;
		};

		Target TargetOf(VideoCodecKind codec)
		{
			switch (codec)
			{
			case VideoCodecKind::MSVideo1: return { "msvideo1", AV_PIX_FMT_RGB555LE, 4, 0, true };
			case VideoCodecKind::IYUV: return { "rawvideo", AV_PIX_FMT_YUV420P, 2, MKTAG('I', 'Y', 'U', 'V'), true };
			case VideoCodecKind::Cinepak: return { "cinepak", AV_PIX_FMT_RGB24, 4, 0, true };
			case VideoCodecKind::DIB: return { "rawvideo", AV_PIX_FMT_BGR24, 1, 0, true };
			case VideoCodecKind::H264: return { "libx264", AV_PIX_FMT_YUV420P, 2, 0, false };
			case VideoCodecKind::WMV1: return { "wmv1", AV_PIX_FMT_YUV420P, 2, 0, false };
			default: return { "wmv2", AV_PIX_FMT_YUV420P, 2, 0, false };
			}
		}

		std::uint32_t RoundUp(std::uint32_t v, std::uint32_t to) { return (v + to - 1) / to * to; }

		constexpr int IOBufferSize = 64 * 1024;

		std::string ErrorText(int averror)
		{
			char text[AV_ERROR_MAX_STRING_SIZE] = {};
			av_strerror(averror, text, sizeof text);
			return text;
		}
	}

	// What an open encoder holds; a file not completed is dropped with it. The muxer writes through the part
	// file's own descriptor, so every write, the close and the errno of each are this code's to check.
	struct EncoderState
	{
		std::string path;
		std::string partPath; // where the file is written until it is complete
		int file = InvalidFile;
		AVFormatContext* out = nullptr;
		AVCodecContext* ctx = nullptr;
		AVStream* stream = nullptr;
		SwsContext* sws = nullptr;
		AVFrame* frame = nullptr;
		AVPacket* packet = nullptr;
		std::uint32_t width = 0, height = 0;
		std::vector<std::uint8_t> padded;
		std::int64_t nextPts = 0;
		std::int64_t frameTicks = 1; // one frame in the codec's time base
		bool variable = false;
		VideoFileFailure failure;
		int writeErrno = 0; // the errno of the first write to the file that fell short

		~EncoderState()
		{
			sws_freeContext(sws);
			av_frame_free(&frame);
			av_packet_free(&packet);
			avcodec_free_context(&ctx);
			freeOutput();
			if (file != InvalidFile)
				CloseFile(file);
			if (!partPath.empty())
			{
				std::error_code ec;
				std::filesystem::remove(partPath, ec);
			}
		}

		void freeOutput()
		{
			if (!out)
				return;
			if (out->pb)
			{
				av_freep(&out->pb->buffer);
				avio_context_free(&out->pb);
			}
			avformat_free_context(out);
			out = nullptr;
		}

		// Keeps the first failure; a short write to the file names the system's reason rather than FFmpeg's.
		void fail(VideoFileStep step, int averror)
		{
			if (failure)
				return;
			failure.step = step;
			failure.reason = ErrorText(writeErrno ? AVERROR(writeErrno) : averror);
		}

		static int WritePacket(void* opaque, std::uint8_t* data, int size)
		{
			auto& s = *static_cast<EncoderState*>(opaque);
			errno = 0;
			if (WriteFile(s.file, data, size) == size)
				return size;
			if (!s.writeErrno)
				s.writeErrno = errno ? errno : EIO;
			return AVERROR(s.writeErrno);
		}

		static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
		{
			auto& s = *static_cast<EncoderState*>(opaque);
			if (whence & AVSEEK_SIZE)
				return FileSize(s.file);
			whence &= ~AVSEEK_FORCE;
			const SeekFrom from = whence == SEEK_SET ? SeekFrom::Begin : whence == SEEK_CUR ? SeekFrom::Current : SeekFrom::End;
			const std::int64_t pos = SeekFile(s.file, offset, from);
			return pos < 0 ? AVERROR(errno ? errno : EIO) : pos;
		}

		// The output's own error, which a muxer may leave in the context while it answers success.
		bool outputFailed() const { return out->pb->error < 0 || writeErrno != 0; }

		bool drain()
		{
			for (;;)
			{
				const int r = avcodec_receive_packet(ctx, packet);
				if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
					return true;
				if (r < 0)
				{
					fail(VideoFileStep::Write, r);
					return false;
				}
				// MP4 needs every packet's duration, or the last picture is lost.
				if (packet->duration == 0)
					packet->duration = frameTicks;
				av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
				packet->stream_index = stream->index;
				const int written = av_interleaved_write_frame(out, packet);
				if (written < 0 || outputFailed())
				{
					fail(VideoFileStep::Write, written < 0 ? written : out->pb->error);
					return false;
				}
			}
		}
	};

	class Encoder final : public IVideoEncoder
	{
	public:
		explicit Encoder(std::unique_ptr<EncoderState> state) : m_state(std::move(state)) {}
		bool write(const std::uint8_t* rgba, std::int64_t timeUs) override;
		bool close() override;
		std::uint32_t codedWidth() const override { return m_state ? std::uint32_t(m_state->ctx->width) : 0; }
		std::uint32_t codedHeight() const override { return m_state ? std::uint32_t(m_state->ctx->height) : 0; }
		VideoFileFailure failure() const override { return m_state ? m_state->failure : m_closeFailure; }

	private:
		std::unique_ptr<EncoderState> m_state;
		VideoFileFailure m_closeFailure;
	};

	IVideoEncoder* OpenVideoEncoder(const std::string& path, VideoCodecKind codec, std::uint32_t width, std::uint32_t height,
		std::int32_t rate, std::int32_t scale, std::int64_t bitRate, std::uint32_t threads, VideoFileFailure& failure)
	{
		failure = VideoFileFailure();
		if (width == 0 || height == 0 || width > 16384 || height > 16384 || rate <= 0 || scale <= 0)
			return nullptr;
		const Target target = TargetOf(codec);
		const AVCodec* encoder = avcodec_find_encoder_by_name(target.encoder);
		if (!encoder)
			return nullptr;
		auto s = std::make_unique<EncoderState>();
		s->path = path;
		s->width = width;
		s->height = height;
		if (avformat_alloc_output_context2(&s->out, nullptr, target.avi ? "avi" : nullptr, path.c_str()) < 0 || !s->out)
			return nullptr;
		s->ctx = avcodec_alloc_context3(encoder);
		if (!s->ctx)
			return nullptr;
		AVCodecContext* c = s->ctx;
		c->width = int(RoundUp(width, target.align));
		c->height = int(RoundUp(height, target.align));
		c->pix_fmt = target.format;
		c->framerate = AVRational{ rate, scale };
		// H.264 takes each frame's own time; 90 kHz holds the usual rates exactly.
		s->variable = codec == VideoCodecKind::H264;
		c->time_base = s->variable ? AVRational{ 1, 90000 } : AVRational{ scale, rate };
		s->frameTicks = s->variable ? std::max<std::int64_t>(1, av_rescale(90000, scale, rate)) : 1;
		// Every AVI picture is a key frame, as the AVI writer marks them; the others get one every 2 s.
		c->gop_size = target.avi ? 1 : int(std::clamp<std::int64_t>(std::int64_t(rate) / scale * 2, 1, 250));
		// msvideo1 ignores the GOP and makes a key frame once keyint_min frames have passed.
		if (codec == VideoCodecKind::MSVideo1)
			c->keyint_min = 0;
		if (bitRate > 0)
			c->bit_rate = bitRate;
		if (target.tag)
			c->codec_tag = target.tag;
		if (s->out->oformat->flags & AVFMT_GLOBALHEADER)
			c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
		AVDictionary* options = nullptr;
		if (codec == VideoCodecKind::H264)
			av_dict_set(&options, "preset", "veryfast", 0);
		// One thread encodes in the caller's thread, with its priority; the codec's own count takes every core.
		if (threads > 0)
			c->thread_count = int(std::min<std::uint32_t>(threads, 64));
		const int opened = avcodec_open2(c, encoder, &options);
		av_dict_free(&options);
		if (opened < 0)
			return nullptr;
		s->stream = avformat_new_stream(s->out, nullptr);
		if (!s->stream || avcodec_parameters_from_context(s->stream->codecpar, c) < 0)
			return nullptr;
		s->stream->time_base = c->time_base;
		s->stream->avg_frame_rate = c->framerate;
		if (target.tag)
			s->stream->codecpar->codec_tag = target.tag;
		s->frame = av_frame_alloc();
		s->packet = av_packet_alloc();
		if (!s->frame || !s->packet)
			return nullptr;
		s->frame->format = c->pix_fmt;
		s->frame->width = c->width;
		s->frame->height = c->height;
		if (av_frame_get_buffer(s->frame, 0) < 0)
			return nullptr;
		s->sws = sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
		if (!s->sws)
			return nullptr;
		// A file already at the path stays whole until the new one is complete; a folder there is refused.
		s->file = CreatePartFile(path, s->partPath);
		if (s->file == InvalidFile)
		{
			s->partPath.clear();
			failure = { VideoFileStep::Create, ErrorText(AVERROR(errno ? errno : EIO)) };
			return nullptr;
		}
		auto* buffer = static_cast<std::uint8_t*>(av_malloc(IOBufferSize));
		if (!buffer)
			return nullptr;
		s->out->pb = avio_alloc_context(buffer, IOBufferSize, 1, s.get(), nullptr, &EncoderState::WritePacket, &EncoderState::Seek);
		if (!s->out->pb)
		{
			av_free(buffer);
			return nullptr;
		}
		// The muxers go back to fill in sizes and indexes.
		s->out->pb->seekable = AVIO_SEEKABLE_NORMAL;
		s->out->flags |= AVFMT_FLAG_CUSTOM_IO;
		const int header = avformat_write_header(s->out, nullptr);
		if (header < 0 || s->outputFailed())
		{
			s->fail(VideoFileStep::Write, header < 0 ? header : s->out->pb->error);
			failure = s->failure;
			return nullptr;
		}
		auto* result = new (std::nothrow) Encoder(std::move(s));
		if (!result)
			failure = { VideoFileStep::Write, ErrorText(AVERROR(ENOMEM)) };
		return result;
	}

	bool Encoder::write(const std::uint8_t* rgba, std::int64_t timeUs)
	{
		if (!m_state || !rgba || m_state->failure)
			return false;
		EncoderState& s = *m_state;
		const std::uint32_t cw = std::uint32_t(s.ctx->width), ch = std::uint32_t(s.ctx->height);
		const std::uint8_t* source = rgba;
		if (cw != s.width || ch != s.height)
		{
			// The padding repeats the last column and row.
			s.padded.resize(std::size_t(cw) * ch * 4);
			for (std::uint32_t y = 0; y < ch; ++y)
			{
				const std::uint8_t* row = rgba + std::size_t(std::min(y, s.height - 1)) * s.width * 4;
				std::uint8_t* dst = s.padded.data() + std::size_t(y) * cw * 4;
				std::memcpy(dst, row, std::size_t(s.width) * 4);
				for (std::uint32_t x = s.width; x < cw; ++x)
					std::memcpy(dst + std::size_t(x) * 4, row + std::size_t(s.width - 1) * 4, 4);
			}
			source = s.padded.data();
		}
		if (const int r = av_frame_make_writable(s.frame); r < 0)
		{
			s.fail(VideoFileStep::Write, r);
			return false;
		}
		const std::uint8_t* src[4] = { source, nullptr, nullptr, nullptr };
		const int srcStride[4] = { int(cw * 4), 0, 0, 0 };
		sws_scale(s.sws, src, srcStride, 0, int(ch), s.frame->data, s.frame->linesize);

		std::int64_t pts = s.nextPts;
		if (timeUs >= 0 && s.variable)
			pts = std::max(s.nextPts, av_rescale(timeUs, 90000, 1000000));
		s.frame->pts = pts;
		if (const int r = avcodec_send_frame(s.ctx, s.frame); r < 0)
		{
			s.fail(VideoFileStep::Write, r);
			return false;
		}
		if (!s.drain())
			return false;
		s.nextPts = pts + (timeUs >= 0 && s.variable ? 1 : s.frameTicks);
		return true;
	}

	bool Encoder::close()
	{
		if (!m_state)
			return false;
		EncoderState& s = *m_state;
		if (!s.failure)
		{
			const int flushed = avcodec_send_frame(s.ctx, nullptr);
			if (flushed < 0)
				s.fail(VideoFileStep::Write, flushed);
			else if (s.drain())
			{
				const int trailer = av_write_trailer(s.out);
				avio_flush(s.out->pb);
				if (trailer < 0 || s.outputFailed())
					s.fail(VideoFileStep::Write, trailer < 0 ? trailer : s.out->pb->error);
			}
		}
		s.freeOutput();
		const int file = s.file;
		s.file = InvalidFile;
		if (!CloseFile(file) && !s.failure)
			s.fail(VideoFileStep::Close, AVERROR(errno ? errno : EIO));
		// A file that could not be finished is dropped (with the state); the one at the path stays.
		if (!s.failure)
		{
			if (!ReplaceWithPartFile(s.partPath, s.path))
				s.fail(VideoFileStep::Replace, AVERROR(errno ? errno : EIO));
			else
				s.partPath.clear();
		}
		m_closeFailure = s.failure;
		m_state.reset();
		return !m_closeFailure;
	}
}
