/*
 * Reads tags from audio files, decodes files and streams into a Wave and encodes a Wave to a file,
 * leaving the codec work to the platform media module. ContainerOf and the rate tables translate
 * the engine's settings into that module's terms, and ToWave turns its samples into the engine's
 * frames. Until init has run, the operations refuse to work. Failures come back as none, false or
 * an empty Wave, and the log, where a line is written, tells which step failed.
 */
#include "CMF.hpp"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include "WaveCodec.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/IReader.hpp"
#include "../Foundation/ReaderCallbacks.hpp"
#include "../Foundation/NativePath.hpp"
#include "../../Platform/Media/AudioFiles.hpp"

namespace tvl
{
	namespace media = platform::media;

	ITovelMF* ITovelMF::Create()
	{
		return new CMF();
	}

	namespace
	{
		constexpr uint32 MP3BitRates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
		constexpr uint32 AACBytesPerSecond[] = { 12000, 16000, 20000, 24000 };
		// Encoders with no rate given take this one.
		constexpr uint32 WMABitRate = 128000;

		// The leading decimal digits of a tag ("2004-05-01" → 2004, "3/12" → 3).
		Optional<uint32> LeadingNumber(const std::string& text)
		{
			uint64 value = 0;
			std::size_t i = 0;
			// The size test before each digit keeps the 64-bit value from overflowing: 4294967296
			// ends the loop and is rejected below. Text without a leading digit gives none.
			for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 0xFFFFFFFFu; ++i)
				value = value * 10 + uint64(text[i] - '0');
			if (i == 0 || value > 0xFFFFFFFFu)
				return none;
			return uint32(value);
		}

		Wave ToWave(const media::DecodedAudio& audio)
		{
			try
			{
				// Samples are interleaved left and right, so two make one frame; of 7 samples, 3
				// frames are kept and the odd one is dropped.
				Wave wave(audio.samples.size() / 2, audio.rate);
				// The cast relies on a Wave frame being exactly two int16 values without padding.
				std::copy(audio.samples.begin(), audio.samples.begin() + std::ptrdiff_t(wave.size() * 2),
					reinterpret_cast<int16*>(wave.data()));
				return wave;
			}
			catch (const std::bad_alloc&)
			{
				// Running out of memory on a long file is noted in WaveCodec and ends in an empty
				// Wave instead of an exception.
				WaveCodec::NoteOutOfMemory();
				return Wave();
			}
		}

		Optional<media::AudioContainer> ContainerOf(AudioFormat format)
		{
			switch (format)
			{
			case AudioFormat::MP3: return media::AudioContainer::MP3;
			case AudioFormat::M4A: return media::AudioContainer::M4A;
			case AudioFormat::WMA: return media::AudioContainer::WMA;
			default: return none;
			}
		}
	}

	bool CMF::init()
	{
		// FFmpeg is in the media module, loaded with the first file: there is nothing to start here.
		m_started = true;
		return true;
	}

	Optional<AudioProperty> CMF::getAudioProperty(const String& path)
	{
		if (!m_started || path.empty())
			return none;
		media::AudioTags tags;
		if (media::ReadAudioTags(detail::NativePath(path), tags) != media::AudioError::None)
		{
			Log(LogLevel::Fail, u"Failed: CreateObjectFromURL()");
			return none;
		}
		AudioProperty p;
		// Milliseconds are capped at the 32-bit maximum, about 49.7 days, rather than wrapping
		// round.
		p.durationMs = uint32(std::min<uint64>(tags.durationUs / 1000, 0xFFFFFFFFu));
		p.bitRate = tags.bitRate;
		p.title = Unicode::FromUTF8(tags.title);
		p.artist = Unicode::FromUTF8(tags.artist);
		p.album = Unicode::FromUTF8(tags.album);
		p.albumArtist = Unicode::FromUTF8(tags.albumArtist);
		p.year = LeadingNumber(tags.date);
		p.trackNumber = LeadingNumber(tags.track);
		return p;
	}

	bool CMF::canEncode(AudioFormat format)
	{
		const Optional<media::AudioContainer> container = ContainerOf(format);
		if (!m_started || !container)
			return false;
		Optional<bool>& cached = m_canEncode[int(*container)];
		// This tests whether an answer is stored, not the answer itself, so a cached false isn't
		// asked for again.
		if (!cached)
			cached = media::CanEncodeAudio(*container);
		return *cached;
	}

	Wave CMF::decodeReader(IReader& reader)
	{
		if (!m_started || !reader.isOpened())
			return Wave();
		media::ByteSource source;
		source.size = reader.size();
		// The callbacks hold reader by reference, so source mustn't outlive this call.
		source.read = [&](void* buffer, int64 size) { return reader.read(buffer, size); };
		source.seek = [&](int64 offset, int origin) { return SeekForCallback(reader, offset, origin); };
		media::DecodedAudio audio;
		switch (media::DecodeAudioStream(source, audio))
		{
		case media::AudioError::None:
			return ToWave(audio);
		case media::AudioError::Open:
			Log(LogLevel::Fail, u"fail: MFCreateSourceReaderFromByteStream");
			return Wave();
		case media::AudioError::NoStream:
			Log(LogLevel::Fail, u"fail: configureAudioStream (対応していないオーディオフォーマットです)");
			return Wave();
		// Other errors give an empty Wave without a log line from here.
		default:
			return Wave();
		}
	}

	Wave CMF::decodeFile(const String& path)
	{
		if (!m_started)
			return Wave();
		media::DecodedAudio audio;
		switch (media::DecodeAudioFile(detail::NativePath(path), audio))
		{
		case media::AudioError::None:
			return ToWave(audio);
		case media::AudioError::Open:
			Log(LogLevel::Fail, u"fail: MFCreateSourceReaderFromURL");
			return Wave();
		default:
			Log(LogLevel::Fail, u"fail: loadFile 対応していないオーディオファイル形式です");
			return Wave();
		}
	}

	bool CMF::encodeToFile(const String& path, const Wave& wave, AudioFormat format, uint32 aacIndex, uint32 mp3Index)
	{
		const Optional<media::AudioContainer> container = ContainerOf(format);
		if (!m_started || path.empty() || wave.isEmpty() || !container)
			return false;
		// WMA has no index and keeps this rate; the other two formats replace it below.
		uint32 bitRate = WMABitRate;
		const char16_t* outputStep = u"configureAudioOutputWMA に失敗しました。";
		if (format == AudioFormat::MP3)
		{
			// A bad index is turned away before a directory or file is made. Index 8 gives 128 *
			// 1000 = 128000 bits per second.
			if (mp3Index >= std::size(MP3BitRates))
				return false;
			bitRate = MP3BitRates[mp3Index] * 1000;
			outputStep = u"configureAudioOutputMP3 に失敗しました。";
		}
		else if (format == AudioFormat::M4A)
		{
			if (aacIndex >= std::size(AACBytesPerSecond))
				return false;
			// This table counts bytes: index 0 gives 12000 * 8 = 96000 bits per second.
			bitRate = AACBytesPerSecond[aacIndex] * 8;
			outputStep = u"configureAudioOutputAAC に失敗しました。";
		}
		// Encoded straight from the Wave: no temporary WAV file is made.
		FileSystem::CreateParentDirectories(path);
		const media::AudioError e = media::EncodeAudioFile(detail::NativePath(path), *container,
			reinterpret_cast<const int16*>(wave.data()), wave.size(), wave.samplingRate(), bitRate);
		// errno is read at once, since the logging calls below may change it.
		const int fileError = errno;
		switch (e)
		{
		case media::AudioError::None:
			return true;
		case media::AudioError::Open:
			Log(LogLevel::Fail, u"OpenFile に失敗しました。");
			return false;
		case media::AudioError::NoStream:
			Log(LogLevel::Fail, outputStep);
			return false;
		case media::AudioError::Container:
			Log(LogLevel::Fail, u"configureContainer に失敗しました。");
			return false;
		case media::AudioError::Write:
		case media::AudioError::Close:
		case media::AudioError::Replace:
		{
			// The file itself failed: the line every failed save gives, naming the file, follows the step's.
			Log(LogLevel::Fail, u"encodeToFile に失敗しました。");
			const char16_t* step = e == media::AudioError::Write ? u"書き込み" : (e == media::AudioError::Close ? u"クローズ" : u"置き換え");
			// An errno of 0 names no error, so EIO is printed in its place.
			Log(LogLevel::Fail, u"ファイル \"", path, u"\" を保存できませんでした (", step, u": ",
				Unicode::FromUTF8(std::strerror(fileError ? fileError : EIO)), u")");
			return false;
		}
		default:
			Log(LogLevel::Fail, u"encodeToFile に失敗しました。");
			return false;
		}
	}
}
