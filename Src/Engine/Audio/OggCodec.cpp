#include <algorithm>
#include <cstdlib>
#include <new>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include "WaveCodec.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/IReader.hpp"
#include "../Foundation/ReaderCallbacks.hpp"
#include "../Foundation/IWriter.hpp"

namespace tvl::WaveCodec
{
	void (*OggBlockObserver)(int32 frames) = nullptr;

	namespace
	{
		// The most one decoding call is asked for.
		constexpr std::size_t ReadBytes = 4096;
		// The room first made for a stream's stated total: this floor, or up to this many frames per byte of input
		// (several times what the leanest real encodings give). Silence compresses further: the Wave then grows
		// as its samples arrive, so a forged total costs in proportion to the input, not to the claim.
		constexpr uint64 MinFramesAhead = 1u << 16;
		constexpr uint64 FramesPerInputByte = 64;

		size_t ReadCallback(void* buffer, size_t size, size_t count, void* source)
		{
			const uint64 wanted = (size != 0 && count > UINT64_MAX / size) ? UINT64_MAX : uint64(size) * count;
			// fread's count is of items: a partial last item is not counted.
			const int64 n = ReadForCallback(*static_cast<IReader*>(source), buffer, wanted);
			return size != 0 ? size_t(uint64(n) / size) : 0;
		}

		int SeekCallback(void* source, ogg_int64_t offset, int origin)
		{
			return SeekForCallback(*static_cast<IReader*>(source), offset, origin) < 0 ? -1 : 0;
		}

		int CloseCallback(void*) { return 0; }

		long TellCallback(void* source)
		{
			return long(static_cast<IReader*>(source)->getPos());
		}

		// Writes every page the stream gives (all of them when flushing), stopping after the last one.
		struct PageWriter
		{
			IWriter& writer;
			bool eos = false;
			bool failed = false;

			void write(ogg_stream_state& stream, bool flush)
			{
				ogg_page page;
				while (!eos && !failed && (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0)
				{
					failed = !put(page.header, page.header_len) || !put(page.body, page.body_len);
					eos = ogg_page_eos(&page) != 0;
				}
			}

			bool put(const unsigned char* bytes, long size)
			{
				return writer.write(bytes, uint32(size)) == uint32(size);
			}
		};
	}

	Wave DecodeOgg(IReader& reader)
	{
		if (!reader.isOpened())
			return Wave();
		const ov_callbacks callbacks = { ReadCallback, SeekCallback, CloseCallback, TellCallback };
		OggVorbis_File file;
		if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
			return Wave();

		Wave wave;
		const vorbis_info* info = ov_info(&file, -1);
		// The channel count and the total are checked before anything is allocated from them.
		const ogg_int64_t total = info ? ov_pcm_total(&file, -1) : -1;
		if (!info || (info->channels != 1 && info->channels != 2) || total < 0)
		{
			if (info && info->channels != 1 && info->channels != 2)
				Log(LogLevel::Fail, u"Ogg Vorbis: 対応していないチャンネル数です (", info->channels, u")。");
			else
				Log(LogLevel::Fail, u"Ogg Vorbis: ストリームの長さを読めません。");
			ov_clear(&file);
			return Wave();
		}
		const int channels = info->channels;
		const long rate = info->rate;
		try
		{
			// The Wave is decoded into where it stays, sized by the stream's total. A total the data cannot hold
			// (a forged last granule) only gets room in proportion to the input; more is added as decoded samples
			// arrive, so a stream shorter or longer than it says still gives exactly what decodes up to its total.
			const uint64 frames = uint64(total);
			const uint64 budget = std::max<uint64>(MinFramesAhead, uint64(std::max<int64>(reader.size(), 0)) * FramesPerInputByte);
			wave = Wave(std::size_t(std::min(frames, budget)), rate == 0 ? 44100 : uint32(std::min<long>(rate, 0x7FFFFFFF)));
			const std::size_t frameBytes = std::size_t(channels) * 2;
			int16 mono[ReadBytes / 2];
			std::size_t done = 0;
			while (done < frames)
			{
				if (done == wave.size())
					wave.resize(std::size_t(std::min<uint64>(frames, uint64(done) * 2)));
				const std::size_t room = std::min(ReadBytes / frameBytes, wave.size() - done);
				char* into = channels == 2 ? reinterpret_cast<char*>(wave.data() + done) : reinterpret_cast<char*>(mono);
				int section = 0;
				const long got = ov_read(&file, into, int(room * frameBytes), 0, 2, 1, &section);
				if (got == 0)
					break;
				if (got < 0)
				{
					ov_clear(&file);
					return Wave();
				}
				const std::size_t count = std::size_t(got) / frameBytes;
				if (channels == 1)
					for (std::size_t i = 0; i < count; ++i)
						wave[done + i] = { mono[i], mono[i] };
				done += count;
			}
			if (done < wave.size() / 2)
			{
				// Room a forged total made is given back rather than kept with the sound.
				Wave exact(done, wave.samplingRate());
				std::copy_n(wave.begin(), done, exact.begin());
				wave = std::move(exact);
			}
			else
			{
				wave.resize(done);
			}
		}
		catch (const std::bad_alloc&)
		{
			NoteOutOfMemory();
			wave = Wave();
		}
		ov_clear(&file);
		return wave;
	}

	bool EncodeOgg(const Wave& wave, IWriter& writer, int32 quality)
	{
		if (!writer.isOpened())
			return false;
		vorbis_info info;
		vorbis_info_init(&info);
		if (vorbis_encode_init_vbr(&info, 2, long(wave.samplingRate()), OggBaseQuality(quality)) != 0)
		{
			vorbis_info_clear(&info);
			return false;
		}
		vorbis_comment comment;
		vorbis_comment_init(&comment);
		vorbis_comment_add_tag(&comment, "ENCODER", "Tovel");
		vorbis_dsp_state dsp;
		vorbis_analysis_init(&dsp, &info);
		vorbis_block block;
		vorbis_block_init(&dsp, &block);
		ogg_stream_state stream;
		ogg_stream_init(&stream, std::rand());

		PageWriter pages{ writer };
		ogg_packet header, commentHeader, codeHeader;
		if (vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader) != 0)
		{
			pages.failed = true;
		}
		else
		{
			ogg_stream_packetin(&stream, &header);
			ogg_stream_packetin(&stream, &commentHeader);
			ogg_stream_packetin(&stream, &codeHeader);
			pages.write(stream, true);
		}

		const auto drain = [&] {
			while (!pages.failed && vorbis_analysis_blockout(&dsp, &block) == 1)
			{
				vorbis_analysis(&block, nullptr);
				vorbis_bitrate_addblock(&block);
				ogg_packet packet;
				while (!pages.failed && vorbis_bitrate_flushpacket(&dsp, &packet))
				{
					ogg_stream_packetin(&stream, &packet);
					pages.write(stream, false);
				}
			}
		};
		const auto wrote = [&](int32 frames) {
			if (OggBlockObserver)
				OggBlockObserver(frames);
			vorbis_analysis_wrote(&dsp, frames);
			drain();
		};

		// A write that fell short ends the encoding: the file could not hold the rest.
		constexpr std::size_t BlockFrames = 4096;
		for (std::size_t done = 0; done < wave.size() && !pages.failed; done += BlockFrames)
		{
			const std::size_t count = std::min(BlockFrames, wave.size() - done);
			float** buffer = vorbis_analysis_buffer(&dsp, int(BlockFrames));
			for (std::size_t i = 0; i < count; ++i)
			{
				buffer[0][i] = float(wave[done + i].left) * (1.0f / 32768.0f);
				buffer[1][i] = float(wave[done + i].right) * (1.0f / 32768.0f);
			}
			wrote(int32(count));
		}
		if (!pages.failed)
			wrote(0);

		ogg_stream_clear(&stream);
		vorbis_block_clear(&block);
		vorbis_dsp_clear(&dsp);
		vorbis_comment_clear(&comment);
		vorbis_info_clear(&info);
		return !pages.failed;
	}
}
