#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The engine's software mixer: source voices over caller-owned sample buffers, streaming voices pulled
// from a source, mixed into interleaved float frames by render(). render() is what the device callback
// calls and what tests call directly. It never waits for a lock: control calls take the mixer's lock
// for a few field writes, and render only try-locks it to exchange state before and after mixing.
namespace tvl::platform::audio
{
	using uint32 = std::uint32_t;
	using uint64 = std::uint64_t;

	enum class SampleFormat : uint32
	{
		Int16Stereo, // interleaved left, right
		FloatMono,   // one 32-bit float per frame
	};

	constexpr uint32 LoopInfinite = 255;
	constexpr uint32 MaxQueuedBuffers = 64;
	constexpr float MinFrequencyRatio = 1.0f / 1024.0f;
	constexpr float MaxFrequencyRatio = 1024.0f;
	constexpr uint32 MaxOutputChannels = 8;

	// One buffer of a source voice. The data stay the caller's and must outlive the voice.
	struct Buffer
	{
		const void* data = nullptr;
		uint32 frames = 0;
		uint32 playBegin = 0;
		uint32 playLength = 0; // 0: to the end
		uint32 loopBegin = 0;
		uint32 loopLength = 0; // 0 with a loop count: from loopBegin to the end of the play region
		uint32 loopCount = 0;  // LoopInfinite repeats forever
	};

	struct VoiceState
	{
		uint32 buffersQueued = 0;
		// Source frames played since creation, loop repeats included; never reset.
		uint64 samplesPlayed = 0;
	};

	// Feeds a streaming voice (decoded video sound, a synthesiser). pull runs on the mixing thread and
	// must not block: it writes up to frames interleaved float frames at the voice's rate and returns how
	// many it wrote; fewer means an underrun and the rest plays as silence.
	class StreamSource
	{
	public:
		virtual ~StreamSource() = default;
		virtual uint32 pull(float* interleaved, uint32 frames) = 0;
	};

	using VoiceId = uint32; // 0 is never a voice

	// Off, every voice takes the scalar loops; tests compare the two paths with it. Process-wide.
	void SetVectorMixingForTesting(bool enabled);

	class Mixer
	{
	public:
		explicit Mixer(uint32 outputRate, uint32 outputChannels = 2);
		~Mixer();
		Mixer(const Mixer&) = delete;
		Mixer& operator=(const Mixer&) = delete;

		uint32 outputRate() const { return m_rate; }
		uint32 outputChannels() const { return m_channels; }
		// Speaker bits of the output (front left and right for stereo).
		uint32 channelMask() const { return m_channels >= 32 ? 0xFFFFFFFFu : (1u << m_channels) - 1; }

		// 0 for a rate of 0 or more than the mixer can step through.
		VoiceId createVoice(SampleFormat format, uint32 sampleRate, float maxRatio, bool useFilter);
		// A voice of 1 or 2 channels fed by the source; it counts as having one buffer queued.
		VoiceId createStreamVoice(uint32 channels, uint32 sampleRate, float maxRatio, std::shared_ptr<StreamSource> source);
		// Returns once the mixing thread no longer reads the voice's buffers.
		void destroyVoice(VoiceId voice);

		// False for a bad buffer (no data, play start at or past its end, loop outside it) or a full queue.
		bool submit(VoiceId voice, const Buffer& buffer);
		bool start(VoiceId voice);
		// Keeps the position.
		bool stop(VoiceId voice);
		// Drops every queued buffer; the played counter stays.
		bool flush(VoiceId voice);
		VoiceState state(VoiceId voice);

		bool setVolume(VoiceId voice, float volume);
		// count must be the voice's channel count.
		bool setChannelVolumes(VoiceId voice, uint32 count, const float* volumes);
		// Clamped to 1/1024..the voice's maximum.
		bool setFrequencyRatio(VoiceId voice, float ratio);
		// destination-major: levels[d * sourceChannels + s].
		bool setOutputMatrix(VoiceId voice, uint32 sourceChannels, uint32 destinationChannels, const float* levels);
		// State-variable low-pass; frequency is 2 sin(pi fc / fs), 1 or more leaves the sound open.
		bool setFilter(VoiceId voice, float frequency, float oneOverQ);

		void setMasterVolume(float volume);
		float masterVolume() const;

		// Mixes every running voice into frames interleaved frames of outputChannels floats.
		void render(float* out, uint32 frames);

		struct Voice;

	private:
		template <class F>
		bool withVoice(VoiceId id, F&& f);
		void sync();
		void trySync();
		void mixVoice(Voice& v, uint32 frames);

		const uint32 m_rate;
		const uint32 m_channels;

		mutable std::mutex m_lock; // control state; render only try-locks it
		std::unordered_map<VoiceId, std::shared_ptr<Voice>> m_voices;
		VoiceId m_nextId = 1;
		bool m_voicesChanged = false;
		float m_master = 1.0f;

		// Render-thread state.
		std::vector<std::shared_ptr<Voice>> m_renderVoices;
		std::vector<float> m_scratch;
		std::vector<float> m_source;
		float* m_mixTarget = nullptr;
		float m_renderMaster = 1.0f;
		float m_appliedMaster = 1.0f;
		std::atomic<uint64> m_pass{ 0 }; // odd while a render call mixes
	};
}
