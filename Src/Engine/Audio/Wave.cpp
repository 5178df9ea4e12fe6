#include "Wave.hpp"
#include <cmath>
#include <cstring>
#include <new>
#include "ITovelMF.hpp"
#include "ITovelMP3.hpp"
#include "WaveCodec.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/BinaryReader.hpp"
#include "../Foundation/FileReplacement.hpp"
#include "../Foundation/FileSystem.hpp"

namespace tvl
{
	int16 ClampToSample(double scaled)
	{
		if (!(scaled == scaled))
			return 0;
		if (scaled >= 32767.0)
			return 32767;
		if (scaled <= -32768.0)
			return -32768;
		return int16(scaled);
	}

	AudioFormat AudioFormat::FromExtension(const String& path)
	{
		const String ext = FileSystem::Extension(path);
		if (ext == u"wav") return WAV;
		if (ext == u"ogg") return OGG;
		if (ext == u"mp3") return MP3;
		if (ext == u"m4a") return M4A;
		if (ext == u"wma") return WMA;
		return Unknown;
	}

	AudioFormat AudioFormat::FromContent(const IReader& reader, const String& path)
	{
		if (!reader.isOpened())
			return Unknown;
		uint8 head[16] = {};
		if (reader.lookahead(head, 16) < 16)
			return Unknown;
		const auto starts = [&](std::size_t at, const char* text) {
			return std::memcmp(head + at, text, std::strlen(text)) == 0;
		};
		static constexpr uint8 asfHeader[16] = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
			0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
		if (starts(0, "RIFF")) return WAV;
		if (starts(0, "Ogg")) return OGG;
		if (head[0] == 0xFF && head[1] == 0xFB) return MP3;
		if (starts(0, "ID3")) return MP3;
		if (starts(4, "ftypmp42") || starts(4, "ftypM4A ") || starts(4, "ftypisom")) return M4A;
		if (std::memcmp(head, asfHeader, 16) == 0) return WMA;
		const AudioFormat byName = FromExtension(path);
		return (byName == MP3 || byName == M4A) ? byName : AudioFormat(Unknown);
	}

	namespace
	{
		Wave LoadFile(const String& path)
		{
			BinaryReader reader;
			if (!reader.open(path))
			{
				LogMessage(LogLevel::Fail, 57, path);
				return Wave();
			}
			// An empty path: the name never decides while loading.
			AudioFormat format = AudioFormat::FromContent(reader, String());
			// What a decoder made of a file whose reading failed part-way is not the file's sound.
			const auto whole = [&reader](Wave wave) {
				if (reader.hasReadError())
					return Wave();
				return wave;
			};
			switch (format)
			{
			case AudioFormat::WAV:
				return whole(WaveCodec::ReadWAV(reader));
			case AudioFormat::OGG:
				return whole(WaveCodec::DecodeOgg(reader));
			case AudioFormat::MP3:
				if (TovelEngine::Exists() && TovelEngine::GetMP3()->isAvailable())
					return whole(TovelEngine::GetMP3()->decode(reader));
				[[fallthrough]];
			case AudioFormat::M4A:
			case AudioFormat::WMA:
				reader.close();
				if (!TovelEngine::Exists())
					return Wave();
				return TovelEngine::GetMF()->decodeFile(path);
			default:
				return Wave();
			}
		}
	}

	// A file that memory cannot hold loads as an unreadable one does, with one line naming it.
	Wave Wave::Load(const String& path)
	{
		WaveCodec::TakeOutOfMemoryNote();
		bool outOfMemory = false;
		Wave wave;
		try
		{
			wave = LoadFile(path);
		}
		catch (const std::bad_alloc&)
		{
			outOfMemory = true;
		}
		if (WaveCodec::TakeOutOfMemoryNote() || outOfMemory)
		{
			wave = Wave();
			Log(LogLevel::Fail, u"Wave::Load() : ファイル\"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
		}
		return wave;
	}

	Wave Wave::Generate(double seconds, const std::function<double(double)>& function, uint32 samplingRate)
	{
		const double count = seconds * double(samplingRate);
		const uint32 frames = (count > 0.0 && count < 4294967296.0) ? uint32(count) : 0;
		Wave wave;
		try
		{
			wave = Wave(frames, samplingRate);
		}
		catch (const std::bad_alloc&)
		{
			return Wave();
		}
		const double step = 1.0 / double(samplingRate);
		for (uint32 i = 0; i < frames; ++i)
		{
			const int16 v = ClampToSample(function(double(i) * step) * 32767.0);
			wave[i] = { v, v };
		}
		return wave;
	}

	void Wave::mixToFloatMono()
	{
		for (WaveSample& s : m_frames)
		{
			const float mono = float(int32(s.left) + int32(s.right)) * (1.0f / 65536.0f);
			std::memcpy(static_cast<void*>(&s), &mono, sizeof mono);
		}
	}

	// A save that memory cannot make fails as a refused one does, with one line naming the file; the file it
	// was to replace stays.
	bool Wave::save(const String& path, AudioFormat format) const
	{
		WaveCodec::TakeOutOfMemoryNote();
		bool saved = false, outOfMemory = false;
		try
		{
			saved = saveFile(path, format);
		}
		catch (const std::bad_alloc&)
		{
			outOfMemory = true;
		}
		if ((WaveCodec::TakeOutOfMemoryNote() && !saved) || outOfMemory)
		{
			Log(LogLevel::Fail, u"Wave::save() : ファイル\"", path, u"\" を保存できませんでした (", OutOfMemoryReason, u")");
			return false;
		}
		return saved;
	}

	bool Wave::saveFile(const String& path, AudioFormat format) const
	{
		if (isEmpty() || path.empty())
			return false;
		if (format == AudioFormat::Unknown)
			format = AudioFormat::FromExtension(path);
		switch (format)
		{
		case AudioFormat::WAV:
		case AudioFormat::OGG:
		{
			// Written beside the path and put in its place only when complete: a failed save (a full disk, a
			// close that lost data) leaves the file that was there, and says so in one line naming it.
			detail::FileReplacement file(path);
			if (!file.isOpen())
				return false;
			const bool written = format == AudioFormat::WAV ? WaveCodec::WriteWAV(*this, file.writer(), WAVSampleFormat::PCM16)
															: WaveCodec::EncodeOgg(*this, file.writer(), 60);
			return written && file.commit();
		}
		case AudioFormat::MP3:
		case AudioFormat::M4A:
		case AudioFormat::WMA:
			return TovelEngine::Exists() && TovelEngine::GetMF()->encodeToFile(path, *this, format, 2, 10);
		default:
			return false;
		}
	}
}
