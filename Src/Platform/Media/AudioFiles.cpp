/*
 * Reads tags, decodes audio files or byte streams to interleaved 16-bit stereo, and encodes such
 * samples to a file, through FFmpeg. Both decoding entries open a demuxer with OpenInput and hand
 * it to Decode, which feeds packets to the decoder and its frames to a Converter. Encode resamples
 * the whole input, cuts it into codec frames and writes the packets to a part file, which replaces
 * the path only after every step succeeded. The FFmpeg objects sit in unique_ptrs, so an early
 * return frees them in reverse order of declaration, and that order matters where one uses
 * another.
 */
#include "FFmpegModule.hpp"
#include "../File/File.hpp"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace tvl::platform::media
{
	namespace
	{
		// FFmpeg's free functions take the address of a pointer to set it to null; here that is
		// the deleter's own copy.
		struct FormatCloser { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
		struct CodecCloser { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
		struct SwrCloser { void operator()(SwrContext* s) const { swr_free(&s); } };
		struct FrameCloser { void operator()(AVFrame* f) const { av_frame_free(&f); } };
		struct PacketCloser { void operator()(AVPacket* p) const { av_packet_free(&p); } };
		struct IOCloser
		{
			void operator()(AVIOContext* io) const
			{
				// FFmpeg may have replaced the buffer given at creation, so the current one is
				// freed, and before the context that points to it.
				if (io)
					av_freep(&io->buffer);
				avio_context_free(&io);
			}
		};
		using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
		using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
		using SwrPtr = std::unique_ptr<SwrContext, SwrCloser>;
		using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
		using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
		using IOPtr = std::unique_ptr<AVIOContext, IOCloser>;

		// Opens the path, or reads through io when it is given, in which case the path is ignored.
		// The result does not own io, which must outlive it.
		FormatPtr OpenInput(const std::string& path, AVIOContext* io)
		{
			AVFormatContext* f = avformat_alloc_context();
			if (!f)
				return nullptr;
			if (io)
			{
				// The flag makes avformat_close_input leave io alone, so its owner frees it once.
				f->pb = io;
				f->flags |= AVFMT_FLAG_CUSTOM_IO;
			}
			// On failure the context is freed by the call.
			if (avformat_open_input(&f, io ? nullptr : path.c_str(), nullptr, nullptr) < 0)
				return nullptr;
			FormatPtr format(f);
			// Some formats leave the rate or layout out of their headers, so FFmpeg reads ahead to
			// find them. The packets it read are kept and still come out of av_read_frame.
			if (avformat_find_stream_info(f, nullptr) < 0)
				return nullptr;
			return format;
		}

		// Looks in the container's metadata first, then in each stream's, where formats such as
		// Ogg keep their tags. The first match wins, and a missing key gives an empty string.
		std::string Tag(const AVFormatContext* f, const char* key)
		{
			const AVDictionaryEntry* e = av_dict_get(f->metadata, key, nullptr, 0);
			for (unsigned i = 0; !e && i < f->nb_streams; ++i)
				e = av_dict_get(f->streams[i]->metadata, key, nullptr, 0);
			return e && e->value ? e->value : "";
		}

		constexpr int MinResampledRate = 4000, MaxResampledRate = 192000;

		// A stream may change its layout, rate or sample format between frames (files joined end to end):
		// the resampler is set up again for each new form, and everything comes out at the first frame's rate.
		class Converter
		{
		public:
			Converter() = default;
			// A custom channel layout owns a heap block, so layouts are copied and released with
			// FFmpeg's calls and not by assignment.
			~Converter() { av_channel_layout_uninit(&m_in); }
			Converter(const Converter&) = delete;
			Converter& operator=(const Converter&) = delete;

			// Appends the frame's samples as interleaved stereo; false when they cannot be converted.
			bool add(const AVFrame* frame, std::vector<int16_t>& out)
			{
				if (frame->nb_samples <= 0)
					return true;
				AVChannelLayout layout{};
				// An unspecified order gives only a channel count, so the usual layout for that
				// count is assumed: 2 channels become stereo.
				if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
					av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
				else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
					return false;
				// The resampler is kept while the form stays the same, because it carries samples
				// over from one frame to the next.
				const bool same = m_swr && frame->sample_rate == m_inRate && frame->format == m_inFormat
					&& av_channel_layout_compare(&layout, &m_in) == 0;
				if (!same && !setUp(layout, frame->sample_rate, AVSampleFormat(frame->format), out))
				{
					av_channel_layout_uninit(&layout);
					return false;
				}
				// setUp made its own copy in m_in, so this one is released on both paths.
				av_channel_layout_uninit(&layout);
				return convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
			}

			// What the resampler still holds.
			bool finish(std::vector<int16_t>& out) { return !m_swr || convert(nullptr, 0, out); }
			// The rate everything comes out at; 0 before the first frame.
			int rate() const { return m_outRate; }

		private:
			// Prepares the resampler for a new input form. The output rate is fixed by the first
			// call and stays for the whole stream.
			bool setUp(AVChannelLayout& layout, int rate, AVSampleFormat format, std::vector<int16_t>& out)
			{
				// finish must run before anything is replaced: it draws the last samples from the
				// old resampler and still needs the old m_outChannels.
				if (layout.nb_channels < 1 || rate <= 0 || format == AV_SAMPLE_FMT_NONE || !finish(out))
					return false;
				if (m_outRate == 0)
					m_outRate = rate;
				// Resampling between rates outside the usual range could multiply a small input many times over.
				const auto usual = [](int r) { return r >= MinResampledRate && r <= MaxResampledRate; };
				// An input at the output rate passes whatever that rate is. With 44100 out, an
				// input of 48000 is accepted, while one of 100 would give 441 samples for each one
				// read and is refused.
				if (rate != m_outRate && (!usual(rate) || !usual(m_outRate)))
					return false;
				m_swr.reset();
				// Mono stays mono and is copied into both channels; more channels are mixed down.
				m_outChannels = layout.nb_channels == 1 ? 1 : 2;
				AVChannelLayout outLayout{};
				av_channel_layout_default(&outLayout, m_outChannels);
				SwrContext* raw = nullptr;
				if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, m_outRate, &layout, format, rate, 0, nullptr) < 0
					|| swr_init(raw) < 0)
				{
					// raw may be set already when swr_init fails, and swr_free also accepts null.
					swr_free(&raw);
					return false;
				}
				m_swr.reset(raw);
				av_channel_layout_uninit(&m_in);
				if (av_channel_layout_copy(&m_in, &layout) < 0)
					return false;
				m_inRate = rate;
				m_inFormat = format;
				return true;
			}

			// Converts count samples per channel and appends them to out. A null input with count
			// 0 flushes what the resampler holds back.
			bool convert(const uint8_t** in, int count, std::vector<int16_t>& out)
			{
				// An upper bound that includes samples held from earlier calls; the real number is
				// what swr_convert returns.
				const int room = swr_get_out_samples(m_swr.get(), count);
				if (room < 0)
					return false;
				m_block.resize(std::size_t(room) * std::size_t(m_outChannels));
				uint8_t* dst[1] = { reinterpret_cast<uint8_t*>(m_block.data()) };
				const int got = swr_convert(m_swr.get(), dst, room, in, count);
				if (got < 0)
					return false;
				// got counts samples per channel. From 1024, mono writes each value twice and
				// stereo copies 1024 * 2 values, so both append 2048.
				if (m_outChannels == 1)
					for (int i = 0; i < got; ++i)
						out.insert(out.end(), { m_block[std::size_t(i)], m_block[std::size_t(i)] });
				else
					out.insert(out.end(), m_block.begin(), m_block.begin() + std::ptrdiff_t(got) * 2);
				return true;
			}

			// 0 until the first frame sets it; rate() passes it on.
			int m_outRate = 0;
			SwrPtr m_swr;
			AVChannelLayout m_in{};
			int m_inRate = 0;
			AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
			int m_outChannels = 0;
			// Kept between calls so that its memory is reused.
			std::vector<int16_t> m_block;
		};

		// Decodes the best audio stream from start to end. On failure out may already hold part of
		// the sound.
		AudioError Decode(AVFormatContext* f, DecodedAudio& out)
		{
			const int index = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
			if (index < 0)
				return AudioError::NoStream;
			const AVCodecParameters* par = f->streams[index]->codecpar;
			const AVCodec* codec = avcodec_find_decoder(par->codec_id);
			if (!codec)
				return AudioError::NoStream;
			CodecPtr ctx(avcodec_alloc_context3(codec));
			if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0)
				return AudioError::NoStream;
			if (ctx->ch_layout.nb_channels < 1 || ctx->sample_rate <= 0)
				return AudioError::NoStream;
			// A first value from the codec's parameters, which stands if no frame ever reaches the
			// converter.
			out.rate = uint32_t(ctx->sample_rate);
			out.samples.clear();
			Converter converter;

			FramePtr frame(av_frame_alloc());
			PacketPtr packet(av_packet_alloc());
			if (!frame || !packet)
				return AudioError::Decode;
			// Takes all the frames the decoder has ready. EAGAIN means it wants another packet and
			// EOF that it is fully flushed; neither is a failure. Running it after each packet
			// keeps the decoder able to accept the next one.
			const auto drain = [&]() -> bool {
				for (;;)
				{
					const int r = avcodec_receive_frame(ctx.get(), frame.get());
					if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
						return true;
					if (r < 0)
						return false;
					const bool added = converter.add(frame.get(), out.samples);
					av_frame_unref(frame.get());
					if (!added)
						return false;
				}
			};
			while (av_read_frame(f, packet.get()) >= 0)
			{
				if (packet->stream_index == index)
				{
					const int sent = avcodec_send_packet(ctx.get(), packet.get());
					av_packet_unref(packet.get());
					// A damaged packet is skipped, as players do.
					if (sent < 0 && sent != AVERROR_INVALIDDATA)
						return AudioError::Decode;
					if (!drain())
						return AudioError::Decode;
				}
				else
				{
					// av_read_frame hands over a reference with each packet, so those of other
					// streams, such as cover art, are released too.
					av_packet_unref(packet.get());
				}
			}
			// A null packet tells the decoder that the input has ended, so it gives out the frames
			// it delayed. Only after these can the converter be flushed.
			avcodec_send_packet(ctx.get(), nullptr);
			if (!drain() || !converter.finish(out.samples))
				return AudioError::Decode;
			// The frames may have another rate than the parameters said, and the samples were made
			// at the first frame's rate.
			if (converter.rate() > 0)
				out.rate = uint32_t(converter.rate());
			return AudioError::None;
		}

		// FFmpeg expects AVERROR_EOF at the end, not 0; a negative result from the source ends the
		// input in the same way.
		int ReadSource(void* opaque, uint8_t* buffer, int size)
		{
			const int64_t n = static_cast<ByteSource*>(opaque)->read(buffer, size);
			return n > 0 ? int(n) : AVERROR_EOF;
		}

		int64_t SeekSource(void* opaque, int64_t offset, int whence)
		{
			ByteSource& s = *static_cast<ByteSource*>(opaque);
			// With AVSEEK_SIZE FFmpeg asks for the length and the position must not move.
			// AVSEEK_FORCE is only a hint, and is removed so that the source sees a plain whence.
			if (whence & AVSEEK_SIZE)
				return s.size;
			return s.seek(offset, whence & ~AVSEEK_FORCE);
		}

		struct Target
		{
			const char* muxer;
			AVCodecID codec;
		};

		// Gives the FFmpeg muxer name and codec of a container; whatever is neither MP3 nor M4A
		// becomes WMA in ASF.
		Target TargetOf(AudioContainer c)
		{
			switch (c)
			{
			case AudioContainer::MP3: return { "mp3", AV_CODEC_ID_MP3 };
			case AudioContainer::M4A: return { "ipod", AV_CODEC_ID_AAC };
			default: return { "asf", AV_CODEC_ID_WMAV2 };
			}
		}

		const AVCodec* EncoderOf(AudioContainer c)
		{
			// LAME is asked for by name, since a lookup by codec id could return another MP3
			// encoder.
			return c == AudioContainer::MP3 ? avcodec_find_encoder_by_name("libmp3lame") : avcodec_find_encoder(TargetOf(c).codec);
		}

		// The codec's rate nearest to the wanted one.
		int RateFor(const AVCodec* codec, int wanted)
		{
			// Without a list the codec names no limits, and the wanted rate is only capped at
			// 48000.
			if (!codec->supported_samplerates)
				return std::min(wanted, 48000);
			int best = 0;
			// The list ends with 0, and a tie keeps the earlier entry. From 44100, 48000 and
			// 32000, a wanted 96000 takes 48000.
			for (const int* r = codec->supported_samplerates; *r; ++r)
				if (best == 0 || std::abs(*r - wanted) < std::abs(best - wanted))
					best = *r;
			return best;
		}

		// Prefers whichever of the two planar formats comes first in the codec's list, else takes
		// the list's first entry.
		AVSampleFormat FormatFor(const AVCodec* codec)
		{
			if (!codec->sample_fmts)
				return AV_SAMPLE_FMT_FLTP;
			for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
				if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16P)
					return *f;
			return codec->sample_fmts[0];
		}

		// The errno an FFmpeg error stands for (its file calls give AVERROR(errno)); EIO for its own codes.
		int ErrnoOf(int averror)
		{
			// A full disk comes as -ENOSPC and gives ENOSPC. FFmpeg's own codes are built from
			// four characters and lie far beyond 4096, so they give EIO.
			return averror < 0 && -averror < 4096 ? -averror : EIO;
		}

		// ioError is the errno of a failed write or close, for Write and Close.
		AudioError Encode(const std::string& path, AudioContainer container, const int16_t* samples, std::size_t frames,
			uint32_t rate, uint32_t bitRate, std::string& partPath, int& ioError)
		{
			// The steps run in a fixed order: set up the encoder, muxer and resampler, then create
			// the part file, so that a missing codec leaves nothing on disk.
			const Target target = TargetOf(container);
			const AVCodec* codec = EncoderOf(container);
			if (!codec)
				return AudioError::NoStream;
			CodecPtr ctx(avcodec_alloc_context3(codec));
			if (!ctx)
				return AudioError::NoStream;
			ctx->sample_rate = container == AudioContainer::M4A ? 44100 : RateFor(codec, int(rate));
			ctx->sample_fmt = FormatFor(codec);
			av_channel_layout_default(&ctx->ch_layout, 2);
			ctx->bit_rate = bitRate;
			// One tick is one sample, so timestamps below are plain sample counts.
			ctx->time_base = { 1, ctx->sample_rate };
			if (container == AudioContainer::M4A)
				ctx->profile = FF_PROFILE_AAC_LOW;

			AVFormatContext* rawOut = nullptr;
			if (avformat_alloc_output_context2(&rawOut, nullptr, target.muxer, path.c_str()) < 0 || !rawOut)
				return AudioError::Container;
			struct OutCloser
			{
				void operator()(AVFormatContext* f) const
				{
					// pb is still open only when Encode returns early. Closing it here means the
					// file is closed before EncodeAudioFile removes it.
					if (f->pb)
						avio_closep(&f->pb);
					avformat_free_context(f);
				}
			};
			std::unique_ptr<AVFormatContext, OutCloser> out(rawOut);
			// A failed step with the file's error kept by FFmpeg was the disk's; any other, the codec's or the muxer's.
			const auto failure = [&]() -> AudioError {
				// Without an open file, or with no error stored on it, the disk was not the cause.
				if (!out->pb || out->pb->error >= 0)
					return AudioError::Encode;
				ioError = ErrnoOf(out->pb->error);
				return AudioError::Write;
			};
			// Must be set before avcodec_open2: containers such as MP4 keep the codec's setup data
			// in their header and not in the packets.
			if (out->oformat->flags & AVFMT_GLOBALHEADER)
				ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
			if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
				return AudioError::NoStream;
			AVStream* stream = avformat_new_stream(out.get(), nullptr);
			if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0)
				return AudioError::NoStream;
			// Only a wish: avformat_write_header may choose another time base, which is why
			// flushPackets rescales each packet.
			stream->time_base = ctx->time_base;

			AVChannelLayout stereo{};
			av_channel_layout_default(&stereo, 2);
			SwrContext* rawSwr = nullptr;
			if (swr_alloc_set_opts2(&rawSwr, &stereo, ctx->sample_fmt, ctx->sample_rate, &stereo, AV_SAMPLE_FMT_S16, int(rate), 0, nullptr) < 0
				|| swr_init(rawSwr) < 0)
			{
				swr_free(&rawSwr);
				return AudioError::NoStream;
			}
			SwrPtr swr(rawSwr);

			// Written beside the path, which keeps what it holds until the file is complete.
			const int part = CreatePartFile(path, partPath);
			if (part == InvalidFile)
				return AudioError::Container;
			// FFmpeg opens the file again by name, and its close is the one checked: nothing was written through
			// this descriptor, so there is nothing its close could lose.
			CloseFile(part);
			// The "file:" prefix keeps a path with a colon in it from being read as a protocol
			// name.
			if (avio_open(&out->pb, ("file:" + partPath).c_str(), AVIO_FLAG_WRITE) < 0)
				return AudioError::Container;
			if (avformat_write_header(out.get(), nullptr) < 0)
				return failure();

			// A codec that reports 0 takes frames of any length, so 1024 samples are used.
			const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
			FramePtr frame(av_frame_alloc());
			PacketPtr packet(av_packet_alloc());
			int64_t pts = 0;
			const auto flushPackets = [&]() -> bool {
				for (;;)
				{
					// Every packet is taken after each frame. av_interleaved_write_frame takes
					// over the packet's reference and leaves it blank for the next turn, so there
					// is no unref here.
					const int r = avcodec_receive_packet(ctx.get(), packet.get());
					if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
						return true;
					if (r < 0)
						return false;
					// MP4 needs every packet's duration, or the last one is lost.
					if (packet->duration == 0)
						packet->duration = frameSize;
					av_packet_rescale_ts(packet.get(), ctx->time_base, stream->time_base);
					packet->stream_index = stream->index;
					if (av_interleaved_write_frame(out.get(), packet.get()) < 0)
						return false;
				}
			};
			const auto sendFrame = [&](int count) -> bool {
				// The timestamp is the number of samples sent before this frame: with frames of
				// 1152 they run 0, 1152, 2304.
				frame->sample_rate = ctx->sample_rate;
				frame->pts = pts;
				pts += count;
				return avcodec_send_frame(ctx.get(), frame.get()) >= 0 && flushPackets();
			};

			// The whole input goes through the resampler once, then out a codec frame at a time.
			const int64_t capacity = av_rescale_rnd(int64_t(frames), ctx->sample_rate, int64_t(rate), AV_ROUND_UP) + 256;
			// The sample counts below are ints, so a longer result is refused. One second at 48000
			// brought to 44100 needs 44100 + 256 = 44356.
			if (capacity > INT32_MAX)
				return AudioError::Encode;
			uint8_t** converted = nullptr;
			int lineSize = 0;
			if (av_samples_alloc_array_and_samples(&converted, &lineSize, 2, int(capacity), ctx->sample_fmt, 0) < 0)
				return AudioError::Encode;
			struct SamplesFree
			{
				uint8_t** p;
				~SamplesFree()
				{
					// FFmpeg allocates the samples of both channels as one block at p[0], so that
					// is freed first, then the array of pointers.
					if (p)
						av_freep(&p[0]);
					av_freep(&p);
				}
			} samplesFree{ converted };
			const uint8_t* in[1] = { reinterpret_cast<const uint8_t*>(samples) };
			int total = swr_convert(swr.get(), converted, int(capacity), in, int(frames));
			if (total < 0)
				return AudioError::Encode;
			// The step from one sample to the next within a plane: 4 bytes for planar float, and
			// also 4 for packed 16-bit, where both channels share the plane.
			const int bytesPerFrame = av_get_bytes_per_sample(ctx->sample_fmt) * (av_sample_fmt_is_planar(ctx->sample_fmt) ? 1 : 2);
			uint8_t* tail[2] = { converted[0] + std::size_t(total) * bytesPerFrame,
				av_sample_fmt_is_planar(ctx->sample_fmt) ? converted[1] + std::size_t(total) * bytesPerFrame : nullptr };
			// The resampler holds back its last samples until it gets a null input. They are
			// written right behind the first part, in the room that is left, or the end of the
			// sound would be missing.
			const int flushed = swr_convert(swr.get(), tail, int(capacity) - total, nullptr, 0);
			if (flushed > 0)
				total += flushed;

			// A short last frame tells the encoder where the sound ends (the gapless length depends on it).
			const bool variable = codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
			// With 3000 samples and frames of 1152, the turns start at 0, 1152 and 2304, and the
			// last has count 696. A variable-size codec gets a frame of 696; a fixed-size one gets
			// 1152, of which 456 are silence.
			for (int at = 0; at < total; at += frameSize)
			{
				const int count = std::min(frameSize, total - at);
				// The encoder may still hold the previous frame's buffer, so each turn lets go of
				// it and gets a new one. This also clears the fields, which are set again below.
				av_frame_unref(frame.get());
				frame->nb_samples = variable ? count : frameSize;
				frame->format = ctx->sample_fmt;
				av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
				if (av_frame_get_buffer(frame.get(), 0) < 0)
					return AudioError::Encode;
				av_samples_copy(frame->data, converted, 0, at, count, 2, ctx->sample_fmt);
				// The last frame of a fixed-size codec is padded with silence.
				if (count < frame->nb_samples)
					av_samples_set_silence(frame->data, count, frame->nb_samples - count, 2, ctx->sample_fmt);
				if (!sendFrame(frame->nb_samples))
					return failure();
			}
			// A null frame ends the input, and the encoder then gives out its delayed packets.
			// They must be written before the trailer, which completes the file.
			avcodec_send_frame(ctx.get(), nullptr);
			if (!flushPackets() || av_write_trailer(out.get()) < 0)
				return failure();
			// The close writes what is still buffered and tells of data the system lost.
			if (const int closed = avio_closep(&out->pb); closed < 0)
			{
				// avio_closep has set pb to null even though it failed, so OutCloser does not
				// close the file a second time.
				ioError = ErrnoOf(closed);
				return AudioError::Close;
			}
			return AudioError::None;
		}
	}

}

namespace tvl::platform::media::ffmpeg
{
	// The tags are replaced only once the file is open, so on failure they keep their old content.
	AudioError ReadAudioTags(const std::string& path, AudioTags& tags)
	{
		FormatPtr f = OpenInput(path, nullptr);
		if (!f)
			return AudioError::Open;
		tags = AudioTags{};
		// FFmpeg counts the duration in microseconds; an unknown one is negative and becomes 0.
		tags.durationUs = f->duration > 0 ? uint64_t(f->duration) : 0;
		tags.bitRate = f->bit_rate > 0 ? uint32_t(std::min<int64_t>(f->bit_rate, 0xFFFFFFFF)) : 0;
		tags.title = Tag(f.get(), "title");
		tags.artist = Tag(f.get(), "artist");
		tags.album = Tag(f.get(), "album");
		tags.albumArtist = Tag(f.get(), "album_artist");
		tags.date = Tag(f.get(), "date");
		tags.track = Tag(f.get(), "track");
		return AudioError::None;
	}

	AudioError DecodeAudioFile(const std::string& path, DecodedAudio& out)
	{
		FormatPtr f = OpenInput(path, nullptr);
		return f ? Decode(f.get(), out) : AudioError::Open;
	}

	AudioError DecodeAudioStream(ByteSource& source, DecodedAudio& out)
	{
		constexpr int BufferSize = 65536;
		auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
		if (!buffer)
			return AudioError::Open;
		// On success the context takes over the buffer and IOCloser frees it; on failure it still
		// belongs to this function. The null is the write callback, as the source is only read.
		IOPtr io(avio_alloc_context(buffer, BufferSize, 0, &source, &ReadSource, nullptr, &SeekSource));
		if (!io)
		{
			av_free(buffer);
			return AudioError::Open;
		}
		// Declared after io so that it is destroyed first, because closing the format may still
		// use io.
		FormatPtr f = OpenInput(std::string(), io.get());
		return f ? Decode(f.get(), out) : AudioError::Open;
	}

	bool CanEncodeAudio(AudioContainer container)
	{
		// An FFmpeg build may lack either the encoder or the muxer, and encoding needs both.
		return EncoderOf(container) != nullptr && av_guess_format(TargetOf(container).muxer, nullptr, nullptr) != nullptr;
	}

	AudioError EncodeAudioFile(const std::string& path, AudioContainer container, const int16_t* interleavedStereo,
		std::size_t frames, uint32_t rate, uint32_t bitRate)
	{
		// The rate is a divisor in the later rescaling, so 0 must stop here.
		if (!interleavedStereo || frames == 0 || rate == 0)
			return AudioError::NoStream;
		// Nothing can take the place of a folder.
		std::error_code ec;
		if (std::filesystem::is_directory(path, ec))
			return AudioError::Container;
		std::string partPath;
		int ioError = 0;
		const AudioError e = Encode(path, container, interleavedStereo, frames, rate, bitRate, partPath, ioError);
		// Empty means that Encode stopped before it made a part file, so there is nothing to
		// remove or move.
		if (partPath.empty())
			return e;
		if (e != AudioError::None)
		{
			std::filesystem::remove(partPath, ec);
			// Set after the removal, which may change errno itself. It is 0 when the failure was
			// not one of writing or closing.
			errno = ioError;
			return e;
		}
		return ReplaceWithPartFile(partPath, path) ? AudioError::None : AudioError::Replace;
	}
}
