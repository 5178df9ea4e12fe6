#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>
#include "WaveCodec.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/IReader.hpp"
#include "../Foundation/IWriter.hpp"

namespace tvl::WaveCodec
{
	namespace
	{
		thread_local bool t_outOfMemory = false;
	}

	void NoteOutOfMemory() noexcept
	{
		t_outOfMemory = true;
	}

	bool TakeOutOfMemoryNote() noexcept
	{
		return std::exchange(t_outOfMemory, false);
	}

	namespace
	{
		constexpr std::size_t StagingFrames = 16384;

		uint16 U16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }
		uint32 U32(const uint8* p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }
		void Put16(uint8* p, uint32 v) { p[0] = uint8(v); p[1] = uint8(v >> 8); }
		void Put32(uint8* p, uint32 v) { Put16(p, v); Put16(p + 2, v >> 16); }

		struct ChunkHeader
		{
			char id[4];
			uint32 size;
		};

		bool IsChunkId(const uint8* id)
		{
			return std::all_of(id, id + 4, [](uint8 c) { return c >= 0x20 && c <= 0x7E; });
		}

		// A body of odd size is followed by a pad byte, which some writers leave out: where no chunk id
		// follows the pad, the header is read again straight after the body.
		bool ReadHeader(IReader& reader, ChunkHeader& header, bool afterOddBody)
		{
			uint8 raw[8];
			const int64 end = reader.getPos();
			bool ok = false;
			if (afterOddBody && reader.setPos(end + 1))
				ok = reader.read(raw, 8) == 8 && IsChunkId(raw);
			if (!ok)
			{
				reader.setPos(end);
				if (reader.read(raw, 8) != 8)
					return false;
			}
			std::memcpy(header.id, raw, 4);
			header.size = U32(raw + 4);
			return true;
		}

		// Reads chunk headers until the id; every other chunk is skipped by its size and pad.
		bool FindChunk(IReader& reader, const char* id, ChunkHeader& header, bool afterOddBody)
		{
			for (;;)
			{
				if (!ReadHeader(reader, header, afterOddBody))
					return false;
				if (std::memcmp(header.id, id, 4) == 0)
					return true;
				reader.skip(int64(header.size));
				afterOddBody = (header.size & 1) != 0;
			}
		}

		int16 Sample(const uint8* p, uint32 bits)
		{
			switch (bits)
			{
			case 8:
				return int16((int32(p[0]) - 128) * 256);
			case 16:
				return int16(U16(p));
			case 24:
			{
				// The shift is done unsigned; the division truncates toward zero (FF FF FF gives 0).
				const int32 v = int32((uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16)) << 8);
				return int16(v / 65536);
			}
			default:
			{
				float f;
				std::memcpy(&f, p, 4);
				return ClampToSample(double(f) * 32767.0);
			}
			}
		}
	}

	Wave ReadWAV(IReader& reader)
	{
		uint8 head[12];
		if (reader.read(head, 12) < 12)
			return Wave();
		if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
		{
			LogMessage(LogLevel::Fail, 52);
			return Wave();
		}

		ChunkHeader chunk;
		if (!FindChunk(reader, "fmt ", chunk, false))
		{
			LogMessage(LogLevel::Fail, 53);
			return Wave();
		}
		uint8 fmt[16];
		if (reader.read(fmt, 16) < 16)
			return Wave();
		if (chunk.size > 16)
			reader.skip(int64(chunk.size) - 16);
		const bool oddFmt = (chunk.size & 1) != 0;
		const uint32 formatTag = U16(fmt);
		const uint32 channels = U16(fmt + 2);
		const uint32 sampleRate = U32(fmt + 4);
		const uint32 bits = U16(fmt + 14);

		if (!FindChunk(reader, "data", chunk, oddFmt))
		{
			LogMessage(LogLevel::Fail, 54);
			return Wave();
		}

		const bool channelsOk = channels == 1 || channels == 2;
		const bool formatOk = channelsOk && (bits == 8 || bits == 16 || bits == 24 || (bits == 32 && formatTag == 3));
		if (!formatOk)
		{
			LogMessage(LogLevel::Fail, 55);
			LogMessage(LogLevel::Fail, 56, formatTag, channels, bits);
			return Wave();
		}

		const uint32 sampleBytes = bits / 8;
		const uint32 frameBytes = sampleBytes * channels;
		// A header may claim more than the file holds: only what the data can supply is allocated.
		const int64 available = std::max<int64>(0, reader.size() - reader.getPos());
		const uint64 frames = std::min<uint64>(chunk.size / frameBytes, uint64(available) / frameBytes);

		// The frames are within what the reader holds, so a read that gives fewer bytes failed: the rest of
		// the sound is not silence, and no part of it is given.
		Wave wave;
		try
		{
			wave = Wave(std::size_t(frames), sampleRate);
			if (bits == 16 && channels == 2)
			{
				const int64 want = int64(frames * 4);
				if (reader.read(wave.data(), want) != want)
					return Wave();
				return wave;
			}
			std::vector<uint8> staging(StagingFrames * frameBytes);
			for (uint64 done = 0; done < frames;)
			{
				const uint64 block = std::min<uint64>(StagingFrames, frames - done);
				const int64 want = int64(block * frameBytes);
				if (reader.read(staging.data(), want) != want)
					return Wave();
				for (uint64 i = 0; i < block; ++i)
				{
					const uint8* p = staging.data() + i * frameBytes;
					const int16 left = Sample(p, bits);
					const int16 right = channels == 2 ? Sample(p + sampleBytes, bits) : left;
					wave[std::size_t(done + i)] = { left, right };
				}
				done += block;
			}
		}
		catch (const std::bad_alloc&)
		{
			NoteOutOfMemory();
			return Wave();
		}
		return wave;
	}

	bool WriteWAV(const Wave& wave, IWriter& writer, WAVSampleFormat format)
	{
		if (wave.isEmpty() || !writer.isOpened())
			return false;
		const uint32 sampleBytes = format == WAVSampleFormat::PCM8 ? 1 : (format == WAVSampleFormat::PCM16 ? 2 : 4);
		const uint32 blockAlign = sampleBytes * 2;
		// The RIFF size field must hold the data size plus the header.
		if (uint64(wave.size()) * blockAlign > 0xFFFFFFFFull - 36)
			return false;
		const uint32 dataSize = uint32(wave.size()) * blockAlign;
		const uint32 rate = wave.samplingRate();

		uint8 h[44];
		std::memcpy(h, "RIFF", 4);
		Put32(h + 4, dataSize + 36);
		std::memcpy(h + 8, "WAVEfmt ", 8);
		Put32(h + 16, 16);
		Put16(h + 20, format == WAVSampleFormat::Float32 ? 3 : 1);
		Put16(h + 22, 2);
		Put32(h + 24, rate);
		Put32(h + 28, rate * blockAlign);
		Put16(h + 32, blockAlign);
		Put16(h + 34, sampleBytes * 8);
		std::memcpy(h + 36, "data", 4);
		Put32(h + 40, dataSize);
		// Every write is checked: a file cut short would read back as a shorter sound.
		if (writer.write(h, 44) != 44)
			return false;

		if (format == WAVSampleFormat::PCM16)
			return writer.write(wave.data(), dataSize) == dataSize;
		// Without memory for the staging rows the write fails as a short one does.
		std::unique_ptr<uint8[]> staging(new (std::nothrow) uint8[StagingFrames * blockAlign]);
		if (!staging)
		{
			NoteOutOfMemory();
			return false;
		}
		for (std::size_t done = 0; done < wave.size(); done += StagingFrames)
		{
			const std::size_t block = std::min(StagingFrames, wave.size() - done);
			uint8* out = staging.get();
			for (std::size_t i = 0; i < block; ++i)
			{
				const WaveSample& s = wave[done + i];
				for (const int16 v : { s.left, s.right })
				{
					if (format == WAVSampleFormat::PCM8)
					{
						*out++ = uint8((int32(v) + 32768) >> 8);
					}
					else
					{
						const float f = float(v) * (1.0f / 32768.0f);
						std::memcpy(out, &f, 4);
						out += 4;
					}
				}
			}
			const uint32 bytes = uint32(block * blockAlign);
			if (writer.write(staging.get(), bytes) != bytes)
				return false;
		}
		return true;
	}
}
