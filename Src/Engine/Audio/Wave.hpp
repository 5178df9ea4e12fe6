#pragma once
#include <functional>
#include <vector>
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"
#include "../Foundation/Types.hpp"

namespace tvl
{
	class IReader;

	// One stereo frame of 16-bit samples; a frame array is interleaved little-endian PCM.
	struct WaveSample
	{
		int16 left = 0;
		int16 right = 0;
		constexpr bool operator==(const WaveSample&) const = default;
	};
	static_assert(sizeof(WaveSample) == 4);

	// The audio file formats; the numbers are part of the public API.
	struct AudioFormat
	{
		enum Value : uint32
		{
			Unknown = 0,
			WAV = 1,
			OGG = 2,
			MP3 = 3,
			M4A = 4, // AAC in an MP4 container
			WMA = 5,
		};

		constexpr AudioFormat(Value v = Unknown) : value(v) {}
		constexpr operator Value() const { return value; }

		static AudioFormat FromExtension(const String& path);
		// By the first 16 bytes (the reader does not move), then by the path's extension for MP3 and M4A.
		static AudioFormat FromContent(const IReader& reader, const String& path);

		Value value;
	};

	// Tags and stream facts of an audio file.
	struct AudioProperty
	{
		uint32 durationMs = 0;
		uint32 bitRate = 0;
		String title;
		String artist;
		String album;
		String albumArtist;
		Optional<uint32> year;
		Optional<uint32> trackNumber;

		void reset()
		{
			title.clear();
			artist.clear();
			album.clear();
			albumArtist.clear();
			year.reset();
			trackNumber.reset();
		}
	};

	// The engine's in-memory audio: 16-bit stereo frames at a sampling rate of 4000..192000 Hz.
	class Wave
	{
	public:
		static constexpr uint32 DefaultRate = 44100;
		static constexpr uint32 MinRate = 4000;
		static constexpr uint32 MaxRate = 192000;

		static constexpr uint32 ClampRate(uint32 rate) { return rate < MinRate ? MinRate : (rate > MaxRate ? MaxRate : rate); }

		Wave() = default;
		explicit Wave(std::size_t frames) : m_frames(frames) {}
		Wave(std::size_t frames, uint32 samplingRate) : m_frames(frames), m_rate(ClampRate(samplingRate)) {}
		explicit Wave(const String& path) : Wave(Load(path)) {}

		static Wave Load(const String& path);
		// frames = seconds x rate; each frame holds function(t) x 32767 in both channels.
		static Wave Generate(double seconds, const std::function<double(double)>& function, uint32 samplingRate);

		void clear()
		{
			m_frames.clear();
			m_rate = DefaultRate;
		}
		void fillZero() { std::fill(m_frames.begin(), m_frames.end(), WaveSample{}); }
		void resize(std::size_t frames) { m_frames.resize(frames); }
		void reserve(std::size_t frames) { m_frames.reserve(frames); }
		void push_back(const WaveSample& s) { m_frames.push_back(s); }

		uint32 setSamplingRate(uint32 rate) { return m_rate = ClampRate(rate); }
		uint32 samplingRate() const { return m_rate; }
		std::size_t lengthSample() const { return m_frames.size(); }
		std::size_t size() const { return m_frames.size(); }
		bool isEmpty() const { return m_frames.empty(); }
		bool empty() const { return m_frames.empty(); }

		WaveSample& operator[](std::size_t i) { return m_frames[i]; }
		const WaveSample& operator[](std::size_t i) const { return m_frames[i]; }
		WaveSample* data() { return m_frames.data(); }
		const WaveSample* data() const { return m_frames.data(); }
		auto begin() { return m_frames.begin(); }
		auto end() { return m_frames.end(); }
		auto begin() const { return m_frames.begin(); }
		auto end() const { return m_frames.end(); }

		// In place: each frame's 4 bytes become the float (left + right) / 65536. For 3D sounds only.
		void mixToFloatMono();

		bool save(const String& path, AudioFormat format = AudioFormat::Unknown) const;

	private:
		bool saveFile(const String& path, AudioFormat format) const;

		std::vector<WaveSample> m_frames;
		uint32 m_rate = DefaultRate;
	};

	// A scaled float sample truncated toward zero into 16 bits; out-of-range values clamp, NaN gives 0.
	int16 ClampToSample(double scaled);
}
