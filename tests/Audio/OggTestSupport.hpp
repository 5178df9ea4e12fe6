/*
 * Makes, alters and reads back Ogg Vorbis streams in memory, so that tests can compare a decoder
 * with the library itself. OggStream encodes sine tones, RewriteLastPage can then change the
 * length the stream states, and DecodeAll gives the library's own samples and total as the
 * reference. The stream passes between them as plain bytes.
 */
#pragma once
#include <cmath>
#include <cstdio>
#include <vector>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include "AudioTestSupport.hpp"

namespace tvl::test
{
	// An Ogg Vorbis stream with any channel count and rate, written straight through libvorbis.
	inline Bytes OggStream(int channels, long rate, int frames, float amplitude = 0.25f)
	{
		vorbis_info info;
		vorbis_info_init(&info);
		vorbis_encode_init_vbr(&info, channels, rate, 0.4f);
		vorbis_comment comment;
		vorbis_comment_init(&comment);
		vorbis_dsp_state dsp;
		vorbis_analysis_init(&dsp, &info);
		vorbis_block block;
		vorbis_block_init(&dsp, &block);
		ogg_stream_state os;
		ogg_stream_init(&os, 7);
		ogg_packet h[3];
		vorbis_analysis_headerout(&dsp, &comment, &h[0], &h[1], &h[2]);
		for (ogg_packet& p : h)
			ogg_stream_packetin(&os, &p);
		Bytes out;
		ogg_page page;
		auto emit = [&] { out.insert(out.end(), page.header, page.header + page.header_len); out.insert(out.end(), page.body, page.body + page.body_len); };
		// Flushing here closes the header pages, as Vorbis needs the audio to begin on a fresh
		// page.
		while (ogg_stream_flush(&os, &page))
			emit();
		float** buf = vorbis_analysis_buffer(&dsp, frames);
		for (int i = 0; i < frames; ++i)
			for (int c = 0; c < channels; ++c)
				buf[c][i] = amplitude * float(std::sin(i * 0.05 * (c + 1)));
		vorbis_analysis_wrote(&dsp, frames);
		// A count of zero marks the end of input; without it the encoder would hold back its last
		// blocks and set no end mark.
		vorbis_analysis_wrote(&dsp, 0);
		while (vorbis_analysis_blockout(&dsp, &block) == 1)
		{
			vorbis_analysis(&block, nullptr);
			vorbis_bitrate_addblock(&block);
			ogg_packet p;
			while (vorbis_bitrate_flushpacket(&dsp, &p))
			{
				ogg_stream_packetin(&os, &p);
				while (ogg_stream_pageout(&os, &page))
					emit();
			}
		}
		while (ogg_stream_flush(&os, &page))
			emit();
		ogg_stream_clear(&os);
		vorbis_block_clear(&block);
		vorbis_dsp_clear(&dsp);
		vorbis_comment_clear(&comment);
		vorbis_info_clear(&info);
		return out;
	}

	// Rewrites the last page's granule position (the stream's stated end) and its flags, with a valid checksum.
	inline void RewriteLastPage(Bytes& stream, int64 granule, bool endOfStream)
	{
		std::size_t at = 0, last = 0;
		// Steps from page to page: 27 fixed header bytes, one size byte per segment, then the
		// body. Segments of 255 and 10 bytes put the next page 27 + 2 + 265 = 294 bytes on. The
		// stream must hold at least one page.
		while (at + 27 <= stream.size() && std::equal(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at) + 4, "OggS"))
		{
			last = at;
			const std::size_t segments = stream[at + 26];
			std::size_t body = 0;
			for (std::size_t i = 0; i < segments; ++i)
				body += stream[at + 27 + i];
			at += 27 + segments + body;
		}
		uint8* page = stream.data() + last;
		for (int i = 0; i < 8; ++i)
			page[6 + i] = uint8(uint64(granule) >> (8 * i));
		page[5] = uint8(endOfStream ? (page[5] | 0x04) : (page[5] & ~0x04));
		ogg_page p;
		p.header = page;
		p.header_len = 27 + page[26];
		p.body = page + p.header_len;
		p.body_len = long(at - last) - p.header_len;
		// The checksum covers header and body, so it is set after the other changes.
		ogg_page_checksum_set(&p);
	}

	struct Decoded
	{
		int channels = 0;
		int64 total = 0;
		std::vector<int16> samples;
	};

	// libvorbisfile alone on the bytes: every sample it gives, and the total the stream states.
	inline Decoded DecodeAll(const Bytes& stream)
	{
		Decoded d;
		FILE* file = fmemopen(const_cast<uint8*>(stream.data()), stream.size(), "rb");
		OggVorbis_File vf;
		// On success vf owns the file and ov_clear closes it; on failure it is still ours to
		// close, and the result has 0 channels.
		if (!file || ov_open(file, &vf, nullptr, 0) != 0)
		{
			if (file)
				std::fclose(file);
			return d;
		}
		d.channels = ov_info(&vf, -1)->channels;
		d.total = ov_pcm_total(&vf, -1);
		char block[4096];
		int section = 0;
		for (long got; (got = ov_read(&vf, block, sizeof block, 0, 2, 1, &section)) > 0;)
			d.samples.insert(d.samples.end(), reinterpret_cast<int16*>(block), reinterpret_cast<int16*>(block + got));
		ov_clear(&vf);
		return d;
	}
}
