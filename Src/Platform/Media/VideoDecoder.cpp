#include "FFmpegModule.hpp"
#include <algorithm>
#include <new>
#include <vector>
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tvl::platform::media::ffmpeg
{
	namespace
	{
		struct CodecFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
		using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

		CodecPtr OpenDecoder(const AVStream* stream)
		{
			const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
			if (!codec)
				return nullptr;
			CodecPtr ctx(avcodec_alloc_context3(codec));
			if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0)
				return nullptr;
			ctx->thread_count = 0;
			ctx->pkt_timebase = stream->time_base;
			// A picture whose size changes mid-stream is held to the same bound as the stream's own size.
			ctx->max_pixels = std::int64_t(VideoDecoder::MaxPictureSide) * VideoDecoder::MaxPictureSide;
			if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
				return nullptr;
			return ctx;
		}

		std::int64_t ToUs(std::int64_t t, AVRational base)
		{
			return t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(t, base, AVRational{ 1, 1000000 });
		}

		bool TooLarge(int width, int height)
		{
			return std::int64_t(width) > VideoDecoder::MaxPictureSide || std::int64_t(height) > VideoDecoder::MaxPictureSide;
		}

		// Sound whose rate changes to one outside this range is not resampled: a few bytes could become minutes.
		constexpr int MinSoundRate = 4000, MaxSoundRate = 192000;
	}

	namespace
	{
		class Scaler final : public IPictureScaler
		{
		public:
			~Scaler() override { sws_freeContext(m_sws); }
			bool toRGBA(const Picture& picture, std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::size_t rowBytes) override;

		private:
			bool prepare(const AVFrame* f, int width, int height);

			SwsContext* m_sws = nullptr;
			// What m_sws converts, and its own colour details as made (a YUVJ format is full range by itself).
			int m_from[3] = {}, m_to[2] = {};
			int m_madeFullRange = 0, m_dstRange = 0, m_brightness = 0, m_contrast = 0, m_saturation = 0;
			bool m_tunable = false;
			// The picture's colour matrix and range m_sws was last set to.
			int m_matrix = -1, m_fullRange = -1;
		};
	}

	namespace
	{
		// A YUVJ format is its YUV twin at full range; swscale takes the twin and the range (it warns of the other).
		AVPixelFormat PlainRangeFormat(int format, bool& fullRange)
		{
			fullRange = true;
			switch (format)
			{
			case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
			case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
			case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
			case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
			case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
			default: fullRange = false; return AVPixelFormat(format);
			}
		}
	}

	// A context for the picture's form and the size asked, converting with the picture's own colour matrix and
	// range (unspecified ones are BT.601 limited range); the tables are set again only when those change.
	bool Scaler::prepare(const AVFrame* f, int width, int height)
	{
		if (!m_sws || m_from[0] != f->width || m_from[1] != f->height || m_from[2] != f->format || m_to[0] != width || m_to[1] != height)
		{
			sws_freeContext(m_sws);
			bool fullRangeFormat = false;
			const AVPixelFormat format = PlainRangeFormat(f->format, fullRangeFormat);
			// At the picture's own size only the form changes, which FFmpeg does with swscale's default, bicubic.
			// Where swscale interpolates chroma by the filter (4:2:0 above 8 bits, 4:4:0, 4:1:1, 4:1:0), bilinear puts
			// colour edges up to a hundred levels away from FFmpeg's; 8-bit 4:2:0 takes a direct converter either
			// way. Scaled pictures keep bilinear.
			const bool ownSize = width == f->width && height == f->height;
			m_sws = sws_getContext(f->width, f->height, format, width, height, AV_PIX_FMT_RGBA, ownSize ? SWS_BICUBIC : SWS_BILINEAR,
				nullptr, nullptr, nullptr);
			if (!m_sws)
				return false;
			m_from[0] = f->width;
			m_from[1] = f->height;
			m_from[2] = f->format;
			m_to[0] = width;
			m_to[1] = height;
			int *srcTable = nullptr, *dstTable = nullptr;
			m_tunable = sws_getColorspaceDetails(m_sws, &srcTable, &m_madeFullRange, &dstTable, &m_dstRange, &m_brightness, &m_contrast,
				&m_saturation) >= 0;
			m_madeFullRange = m_madeFullRange || fullRangeFormat;
			m_matrix = m_fullRange = -1;
		}
		// A YUV picture tagged as RGB says nothing usable: it is read as an unspecified one.
		const int matrix = f->colorspace == AVCOL_SPC_RGB ? AVCOL_SPC_UNSPECIFIED : f->colorspace;
		const int fullRange = m_madeFullRange || f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
		if (m_tunable && (matrix != m_matrix || fullRange != m_fullRange))
		{
			// Matrices swscale does not know fall back to its default, BT.601; so does a failed setting. The output
			// takes the same matrix, as in FFmpeg's scale filter: swscale scales RGB pictures by way of YUV, and
			// only one matrix both ways gives them back unchanged (YUV pictures make RGB by the first alone).
			const int* table = sws_getCoefficients(matrix);
			sws_setColorspaceDetails(m_sws, table, fullRange, table, m_dstRange, m_brightness, m_contrast, m_saturation);
			m_matrix = matrix;
			m_fullRange = fullRange;
		}
		return true;
	}

	bool Scaler::toRGBA(const Picture& picture, std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::size_t rowBytes)
	{
		const AVFrame* f = PictureFrame::get(picture);
		if (!f || !rgba || width == 0 || height == 0 || rowBytes < std::size_t(width) * 4)
			return false;
		if (!prepare(f, int(width), int(height)))
			return false;
		std::uint8_t* dst[4] = { rgba, nullptr, nullptr, nullptr };
		const int dstStride[4] = { int(rowBytes), 0, 0, 0 };
		return sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, dstStride) == int(height);
	}

	// What an open decoder holds.
	struct DecoderState
	{
		AVFormatContext* format = nullptr;
		CodecPtr video, audio;
		int videoIndex = -1, audioIndex = -1;
		SwrContext* swr = nullptr;
		std::uint32_t soundRate = 0;
		// The form of sound the resampler was set up for.
		AVChannelLayout soundLayout{};
		int soundInRate = 0;
		int soundFormat = AV_SAMPLE_FMT_NONE;
		AVPacket* packet = nullptr;
		AVFrame* frame = nullptr;
		bool draining = false; // the file is read to its end; the codecs give what they still hold
		bool videoDone = false, audioDone = false;
		bool broken = false; // a picture came out larger than any the stream may have
		Picture picture;
		std::vector<float> sound;

		~DecoderState()
		{
			swr_free(&swr);
			av_channel_layout_uninit(&soundLayout);
			av_packet_free(&packet);
			av_frame_free(&frame);
			video.reset();
			audio.reset();
			avformat_close_input(&format);
		}

		std::int64_t durationOf(const AVFrame* f) const
		{
			const AVStream* s = format->streams[videoIndex];
			if (f->pkt_duration > 0)
				return ToUs(f->pkt_duration, s->time_base);
			const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
			return rate.num > 0 ? av_rescale(1000000, rate.den, rate.num) : 40000;
		}

		// One frame out of a codec that has some: a picture or sound block is ready.
		bool receive(bool fromVideo)
		{
			AVCodecContext* ctx = fromVideo ? video.get() : audio.get();
			const int r = avcodec_receive_frame(ctx, frame);
			if (r == AVERROR_EOF)
				(fromVideo ? videoDone : audioDone) = true;
			if (r < 0)
				return false;
			if (fromVideo)
			{
				auto* copy = av_frame_alloc();
				if (!copy)
				{
					av_frame_unref(frame);
					return false;
				}
				av_frame_move_ref(copy, frame);
				if (copy->width <= 0 || copy->height <= 0 || TooLarge(copy->width, copy->height))
				{
					av_frame_free(&copy);
					broken = true;
					return false;
				}
				PictureFrame::set(picture, std::shared_ptr<AVFrame>(copy, [](AVFrame* p) { av_frame_free(&p); }));
				picture.width = std::uint32_t(copy->width);
				picture.height = std::uint32_t(copy->height);
				const std::int64_t pts = copy->best_effort_timestamp;
				const std::int64_t start = format->streams[videoIndex]->start_time;
				picture.ptsUs = pts == AV_NOPTS_VALUE ? 0 : ToUs(pts - (start == AV_NOPTS_VALUE ? 0 : start), format->streams[videoIndex]->time_base);
				picture.durationUs = durationOf(copy);
				return true;
			}
			sound.clear();
			// Files joined end to end change layout or rate mid-stream: the resampler follows each frame's form.
			if (!soundFits(frame) && !setUpSound(frame))
			{
				av_frame_unref(frame);
				audioDone = true;
				return !sound.empty();
			}
			const bool converted = convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
			av_frame_unref(frame);
			return converted && !sound.empty();
		}

		static void LayoutOf(const AVChannelLayout& given, AVChannelLayout& layout)
		{
			if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &given) < 0)
				av_channel_layout_default(&layout, given.nb_channels);
		}

		bool soundFits(const AVFrame* f) const
		{
			AVChannelLayout layout{};
			LayoutOf(f->ch_layout, layout);
			const bool same = swr && f->sample_rate == soundInRate && f->format == soundFormat
				&& av_channel_layout_compare(&layout, &soundLayout) == 0;
			av_channel_layout_uninit(&layout);
			return same;
		}

		// A resampler from the form given to interleaved float stereo at soundRate; what the previous one
		// held is appended to the sound first.
		bool setUpSound(const AVChannelLayout& given, int rate, int format)
		{
			if (given.nb_channels < 1 || rate <= 0 || format == AV_SAMPLE_FMT_NONE)
				return false;
			if (swr)
			{
				if (rate < MinSoundRate || rate > MaxSoundRate)
					return false;
				convert(nullptr, 0);
				swr_free(&swr);
			}
			AVChannelLayout stereo{};
			av_channel_layout_default(&stereo, 2);
			AVChannelLayout in{};
			LayoutOf(given, in);
			const bool ok = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, int(soundRate), &in, AVSampleFormat(format), rate, 0,
				nullptr) >= 0 && swr_init(swr) >= 0;
			av_channel_layout_uninit(&soundLayout);
			soundLayout = in;
			soundInRate = rate;
			soundFormat = format;
			if (!ok)
				swr_free(&swr);
			return ok;
		}

		bool setUpSound(const AVFrame* f) { return setUpSound(f->ch_layout, f->sample_rate, f->format); }

		// Appends the converted samples to the sound.
		bool convert(const std::uint8_t** in, int count)
		{
			const int room = swr_get_out_samples(swr, count);
			if (room <= 0)
				return room == 0;
			const std::size_t at = sound.size();
			sound.resize(at + std::size_t(room) * 2);
			std::uint8_t* out[1] = { reinterpret_cast<std::uint8_t*>(sound.data() + at) };
			const int got = swr_convert(swr, out, room, in, count);
			sound.resize(at + std::size_t(std::max(got, 0)) * 2);
			return got >= 0;
		}
	};

	class Decoder final : public IVideoDecoder
	{
	public:
		VideoRefusal open(const std::string& path, std::uint32_t soundRate, std::uint32_t& refusedWidth, std::uint32_t& refusedHeight) override;
		bool hasVideo() const override { return m_state && m_state->video; }
		bool hasSound() const override { return m_state && m_state->audio; }
		std::uint32_t width() const override { return hasVideo() ? std::uint32_t(m_state->video->width) : 0; }
		std::uint32_t height() const override { return hasVideo() ? std::uint32_t(m_state->video->height) : 0; }
		std::int64_t durationUs() const override;
		VideoDecoder::Item next() override;
		const Picture& picture() const override;
		const std::vector<float>& sound() const override;
		bool rewind() override;

	private:
		std::unique_ptr<DecoderState> m_state;
	};

	VideoRefusal Decoder::open(const std::string& path, std::uint32_t soundRate, std::uint32_t& refusedWidth, std::uint32_t& refusedHeight)
	{
		m_state.reset();
		refusedWidth = refusedHeight = 0;
		constexpr VideoRefusal Failed = VideoRefusal::Open;
		auto s = std::make_unique<DecoderState>();
		if (avformat_open_input(&s->format, path.c_str(), nullptr, nullptr) < 0)
			return Failed;
		// The headers' sizes are judged before the stream probe decodes a picture of that size.
		const auto refuseSize = [&](const AVCodecParameters* par) {
			refusedWidth = std::uint32_t(std::max(par->width, 0));
			refusedHeight = std::uint32_t(std::max(par->height, 0));
			return par->width <= 0 || par->height <= 0 ? VideoRefusal::NoPictureSize : VideoRefusal::PictureTooLarge;
		};
		for (unsigned i = 0; i < s->format->nb_streams; ++i)
		{
			const AVCodecParameters* par = s->format->streams[i]->codecpar;
			if (par->codec_type == AVMEDIA_TYPE_VIDEO && TooLarge(par->width, par->height))
				return refuseSize(par);
		}
		std::vector<AVDictionary*> probeOptions(s->format->nb_streams, nullptr);
		for (AVDictionary*& o : probeOptions)
			av_dict_set_int(&o, "max_pixels", std::int64_t(VideoDecoder::MaxPictureSide) * VideoDecoder::MaxPictureSide, 0);
		const int probed = avformat_find_stream_info(s->format, probeOptions.empty() ? nullptr : probeOptions.data());
		for (AVDictionary*& o : probeOptions)
			av_dict_free(&o);
		if (probed < 0)
			return Failed;
		s->videoIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
		if (s->videoIndex >= 0)
		{
			const AVCodecParameters* par = s->format->streams[s->videoIndex]->codecpar;
			if (par->width <= 0 || par->height <= 0 || TooLarge(par->width, par->height))
				return refuseSize(par);
			if (!(s->video = OpenDecoder(s->format->streams[s->videoIndex])))
				return Failed;
			if (s->video->width <= 0 || s->video->height <= 0 || TooLarge(s->video->width, s->video->height))
				return refuseSize(s->format->streams[s->videoIndex]->codecpar);
		}
		if (soundRate > 0)
		{
			s->audioIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->videoIndex, nullptr, 0);
			s->soundRate = soundRate;
			if (s->audioIndex >= 0 && (s->audio = OpenDecoder(s->format->streams[s->audioIndex]))
				&& !s->setUpSound(s->audio->ch_layout, s->audio->sample_rate, s->audio->sample_fmt))
				s->audio.reset();
			if (!s->audio)
				s->audioIndex = -1;
		}
		if (!s->video && !s->audio)
			return Failed;
		s->soundRate = soundRate;
		s->packet = av_packet_alloc();
		s->frame = av_frame_alloc();
		if (!s->packet || !s->frame)
			return Failed;
		m_state = std::move(s);
		return VideoRefusal::None;
	}

	std::int64_t Decoder::durationUs() const
	{
		if (!m_state)
			return 0;
		if (m_state->format->duration > 0)
			return m_state->format->duration;
		const int index = m_state->videoIndex >= 0 ? m_state->videoIndex : m_state->audioIndex;
		const AVStream* s = m_state->format->streams[index];
		return s->duration > 0 ? ToUs(s->duration, s->time_base) : 0;
	}

	const Picture& Decoder::picture() const
	{
		static const Picture none;
		return m_state ? m_state->picture : none;
	}

	const std::vector<float>& Decoder::sound() const
	{
		static const std::vector<float> none;
		return m_state ? m_state->sound : none;
	}

	VideoDecoder::Item Decoder::next()
	{
		if (!m_state)
			return VideoDecoder::Item::Error;
		DecoderState& s = *m_state;
		for (;;)
		{
			if (s.video && !s.videoDone && s.receive(true))
				return VideoDecoder::Item::Picture;
			if (s.broken)
				return VideoDecoder::Item::Error;
			if (s.audio && !s.audioDone && s.receive(false))
				return VideoDecoder::Item::Sound;
			if (s.draining)
			{
				if ((!s.video || s.videoDone) && (!s.audio || s.audioDone))
					return VideoDecoder::Item::End;
				continue;
			}
			const int r = av_read_frame(s.format, s.packet);
			if (r < 0)
			{
				// Whatever the reason the file ends here; the codecs still give what they hold.
				s.draining = true;
				if (s.video)
					avcodec_send_packet(s.video.get(), nullptr);
				if (s.audio)
					avcodec_send_packet(s.audio.get(), nullptr);
				continue;
			}
			AVCodecContext* ctx = s.packet->stream_index == s.videoIndex ? s.video.get()
				: s.packet->stream_index == s.audioIndex ? s.audio.get() : nullptr;
			const int sent = ctx ? avcodec_send_packet(ctx, s.packet) : 0;
			av_packet_unref(s.packet);
			// A damaged packet is skipped, as players do.
			if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
				return VideoDecoder::Item::Error;
		}
	}

	bool Decoder::rewind()
	{
		if (!m_state)
			return false;
		DecoderState& s = *m_state;
		if (av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
			avformat_seek_file(s.format, -1, INT64_MIN, 0, INT64_MAX, 0) < 0)
			return false;
		if (s.video)
			avcodec_flush_buffers(s.video.get());
		if (s.audio)
		{
			avcodec_flush_buffers(s.audio.get());
			if (s.swr)
				swr_init(s.swr);
		}
		s.draining = s.videoDone = s.audioDone = false;
		return true;
	}

	IVideoDecoder* CreateVideoDecoder()
	{
		return new (std::nothrow) Decoder();
	}

	IPictureScaler* CreatePictureScaler()
	{
		return new (std::nothrow) Scaler();
	}
}
