#include "Mixer.hpp"
#include <algorithm>
#include <cmath>
#include <deque>
#include <thread>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tvl::platform::audio
{
	namespace
	{
		constexpr uint32 RampFrames = 256;
		// Streaming voices pull their source per block; this bounds what one block can ask for.
		constexpr float MaxStreamStep = 8.0f;

		struct Params
		{
			float volume = 1.0f;
			float channelVolumes[2] = { 1.0f, 1.0f };
			float ratio = 1.0f;
			float matrix[MaxOutputChannels * 2] = {};
			bool filter = false;
			float filterFrequency = 1.0f;
			float filterOneOverQ = 1.0f;
			bool running = false;
		};
	}

	struct Mixer::Voice
	{
		SampleFormat format = SampleFormat::Int16Stereo;
		uint32 channels = 2;
		uint32 rate = 0;
		float maxRatio = 1.0f;
		bool useFilter = false;
		std::shared_ptr<StreamSource> stream;
		std::atomic<bool> dead{ false };

		// Control side, under the mixer's lock.
		Params ctl;
		std::deque<Buffer> queue;
		uint64 firstIndex = 0; // index of queue.front() in this generation
		uint32 generation = 0; // changes on flush
		uint64 played = 0;
		bool started = false; // since the last sync

		// Render side.
		Params rnd;
		Buffer ring[MaxQueuedBuffers];
		uint32 ringHead = 0, ringCount = 0;
		uint64 taken = 0;
		uint32 renderGeneration = 0;
		bool cursorSet = false;
		uint64 index = 0;
		uint32 frac = 0;
		uint32 loopsLeft = 0;
		uint64 pendingPlayed = 0;
		uint32 pendingDone = 0;
		float gains[MaxOutputChannels * 2] = {};
		bool gainsSet = false;
		float low[2] = {}, band[2] = {};
		float history[2] = {};
	};

	Mixer::Mixer(uint32 outputRate, uint32 outputChannels)
		: m_rate(outputRate == 0 ? 48000 : outputRate), m_channels(std::clamp<uint32>(outputChannels, 1, MaxOutputChannels))
	{
	}

	Mixer::~Mixer() = default;

	template <class F>
	bool Mixer::withVoice(VoiceId id, F&& f)
	{
		std::lock_guard lock(m_lock);
		auto it = m_voices.find(id);
		if (it == m_voices.end())
			return false;
		return f(*it->second);
	}

	VoiceId Mixer::createVoice(SampleFormat format, uint32 sampleRate, float maxRatio, bool useFilter)
	{
		if (sampleRate == 0 || sampleRate > 1000000)
			return 0;
		auto v = std::make_shared<Voice>();
		v->format = format;
		v->channels = format == SampleFormat::Int16Stereo ? 2 : 1;
		v->rate = sampleRate;
		v->maxRatio = std::clamp(maxRatio, MinFrequencyRatio, MaxFrequencyRatio);
		v->useFilter = useFilter;
		// Stereo sources go straight through; mono feeds every output channel.
		for (uint32 d = 0; d < m_channels; ++d)
			for (uint32 s = 0; s < v->channels; ++s)
				v->ctl.matrix[d * v->channels + s] = (v->channels == 1 || d % 2 == s) ? 1.0f : 0.0f;
		std::lock_guard lock(m_lock);
		const VoiceId id = m_nextId++;
		if (m_nextId == 0)
			m_nextId = 1;
		m_voices.emplace(id, std::move(v));
		m_voicesChanged = true;
		return id;
	}

	VoiceId Mixer::createStreamVoice(uint32 channels, uint32 sampleRate, float maxRatio, std::shared_ptr<StreamSource> source)
	{
		if (!source || (channels != 1 && channels != 2))
			return 0;
		// The per-block pull must stay bounded whatever the rates.
		const float bound = MaxStreamStep * float(m_rate) / float(std::max<uint32>(sampleRate, 1));
		const VoiceId id = createVoice(channels == 2 ? SampleFormat::Int16Stereo : SampleFormat::FloatMono, sampleRate,
			std::min(maxRatio, bound), false);
		withVoice(id, [&](Voice& v) {
			v.stream = std::move(source);
			return true;
		});
		return id;
	}

	void Mixer::destroyVoice(VoiceId id)
	{
		{
			std::lock_guard lock(m_lock);
			auto it = m_voices.find(id);
			if (it == m_voices.end())
				return;
			it->second->dead.store(true);
			m_voices.erase(it);
			m_voicesChanged = true;
		}
		// A render call that began before the voice was marked may still read its buffer.
		const uint64 pass = m_pass.load();
		if (pass & 1)
			while (m_pass.load() == pass)
				std::this_thread::yield();
	}

	bool Mixer::submit(VoiceId id, const Buffer& b)
	{
		return withVoice(id, [&](Voice& v) {
			if (v.stream || !b.data || b.frames == 0 || b.playBegin >= b.frames || v.queue.size() >= MaxQueuedBuffers)
				return false;
			const uint64 playEnd = b.playLength ? uint64(b.playBegin) + b.playLength : b.frames;
			if (playEnd > b.frames)
				return false;
			if (b.loopCount > 0)
			{
				const uint64 loopEnd = b.loopLength ? uint64(b.loopBegin) + b.loopLength : playEnd;
				if (b.loopBegin >= playEnd || loopEnd > playEnd || loopEnd <= b.playBegin)
					return false;
			}
			v.queue.push_back(b);
			return true;
		});
	}

	bool Mixer::start(VoiceId id)
	{
		return withVoice(id, [](Voice& v) {
			v.started = v.started || !v.ctl.running;
			return v.ctl.running = true;
		});
	}

	bool Mixer::stop(VoiceId id)
	{
		return withVoice(id, [](Voice& v) {
			v.ctl.running = false;
			return true;
		});
	}

	bool Mixer::flush(VoiceId id)
	{
		return withVoice(id, [](Voice& v) {
			v.queue.clear();
			v.firstIndex = 0;
			++v.generation;
			return true;
		});
	}

	VoiceState Mixer::state(VoiceId id)
	{
		VoiceState s;
		withVoice(id, [&](Voice& v) {
			s.buffersQueued = v.stream ? 1 : uint32(v.queue.size());
			s.samplesPlayed = v.played;
			return true;
		});
		return s;
	}

	bool Mixer::setVolume(VoiceId id, float volume)
	{
		return withVoice(id, [&](Voice& v) {
			v.ctl.volume = volume;
			return true;
		});
	}

	bool Mixer::setChannelVolumes(VoiceId id, uint32 count, const float* volumes)
	{
		return withVoice(id, [&](Voice& v) {
			if (!volumes || count != v.channels)
				return false;
			std::copy(volumes, volumes + count, v.ctl.channelVolumes);
			return true;
		});
	}

	bool Mixer::setFrequencyRatio(VoiceId id, float ratio)
	{
		return withVoice(id, [&](Voice& v) {
			if (!(ratio == ratio))
				return false;
			v.ctl.ratio = std::clamp(ratio, MinFrequencyRatio, v.maxRatio);
			return true;
		});
	}

	bool Mixer::setOutputMatrix(VoiceId id, uint32 sourceChannels, uint32 destinationChannels, const float* levels)
	{
		return withVoice(id, [&](Voice& v) {
			if (!levels || sourceChannels != v.channels || destinationChannels != m_channels)
				return false;
			std::copy(levels, levels + sourceChannels * destinationChannels, v.ctl.matrix);
			return true;
		});
	}

	bool Mixer::setFilter(VoiceId id, float frequency, float oneOverQ)
	{
		return withVoice(id, [&](Voice& v) {
			if (!v.useFilter || !(frequency >= 0.0f) || !(oneOverQ > 0.0f))
				return false;
			v.ctl.filter = frequency < 1.0f;
			v.ctl.filterFrequency = frequency;
			v.ctl.filterOneOverQ = std::min(oneOverQ, 1.5f);
			return true;
		});
	}

	void Mixer::setMasterVolume(float volume)
	{
		std::lock_guard lock(m_lock);
		m_master = volume;
	}

	float Mixer::masterVolume() const
	{
		std::lock_guard lock(m_lock);
		return m_master;
	}

	// Under the lock, on the render thread: hands back what was played and takes the new settings.
	void Mixer::sync()
	{
		if (m_voicesChanged)
		{
			m_renderVoices.clear();
			for (auto& [id, v] : m_voices)
				m_renderVoices.push_back(v);
			m_voicesChanged = false;
		}
		m_renderMaster = m_master;
		for (auto& p : m_renderVoices)
		{
			Voice& v = *p;
			if (v.dead.load())
				continue;
			// Results of a generation that was flushed meanwhile are dropped with it.
			if (v.renderGeneration == v.generation)
			{
				v.played += v.pendingPlayed;
				const uint32 done = std::min<uint32>(v.pendingDone, uint32(v.queue.size()));
				v.queue.erase(v.queue.begin(), v.queue.begin() + done);
				v.firstIndex += done;
			}
			else
			{
				v.ringCount = 0;
				v.taken = v.firstIndex;
				v.cursorSet = false;
				v.renderGeneration = v.generation;
			}
			v.pendingPlayed = 0;
			v.pendingDone = 0;
			v.rnd = v.ctl;
			// A voice that starts takes its level at once: a ramp from the level it stopped at would sound first.
			if (v.started)
				v.gainsSet = false;
			v.started = false;
			const uint64 submitted = v.firstIndex + v.queue.size();
			while (v.taken < submitted && v.ringCount < MaxQueuedBuffers)
			{
				v.ring[(v.ringHead + v.ringCount) % MaxQueuedBuffers] = v.queue[std::size_t(v.taken - v.firstIndex)];
				++v.ringCount;
				++v.taken;
			}
		}
	}

	namespace
	{
		template <SampleFormat F>
		inline void ReadFrame(const void* data, uint64 i, float* out)
		{
			if constexpr (F == SampleFormat::Int16Stereo)
			{
				const int16_t* s = static_cast<const int16_t*>(data) + 2 * i;
				out[0] = float(s[0]);
				out[1] = float(s[1]);
			}
			else
			{
				out[0] = static_cast<const float*>(data)[i];
			}
		}

		// Where resampled frames go: a scratch buffer, or straight into the mix with the voice's gains.
		// 16-bit frames arrive unscaled: the sinks fold 1/32768 into their own factor.
		template <SampleFormat F>
		constexpr float SampleScale = F == SampleFormat::Int16Stereo ? 1.0f / 32768.0f : 1.0f;

		struct ScratchSink
		{
			float* out;
			uint32 channels;
			float scale;
			void operator()(uint32 k, float l, float r) const
			{
				out[k * channels] = l * scale;
				if (channels == 2)
					out[k * channels + 1] = r * scale;
			}
			void mono(uint32 k, float m) const { (*this)(k, m, m); }
			void silence(uint32 from, uint32 to) const { std::fill(out + from * channels, out + to * channels, 0.0f); }
		};

		// Stereo output: left = l g0 + r g1, right = l g2 + r g3; a mono source m gives m g0 and m g2 (its
		// g1 and g3 are 0). During a ramp the gains of its n-th frame are start + d n, computed afresh,
		// never summed up.
		struct MixSink
		{
			float* out;
			float g[4];
			float d[4];
			uint32 rampLeft;
			float start[4] = {};
			uint32 rampStep = 0;
			void advance()
			{
				if (rampLeft) [[unlikely]]
				{
					++rampStep;
					for (int i = 0; i < 4; ++i)
						g[i] = start[i] + d[i] * float(rampStep);
					--rampLeft;
				}
			}
			void operator()(uint32 k, float l, float r)
			{
				advance();
				out[2 * k] += l * g[0] + r * g[1];
				out[2 * k + 1] += l * g[2] + r * g[3];
			}
			void mono(uint32 k, float m)
			{
				advance();
				out[2 * k] += m * g[0];
				out[2 * k + 1] += m * g[2];
			}
			void silence(uint32, uint32) const {}
		};

		// The position's fraction as a weight: its top 24 bits convert to float exactly, the same in
		// the scalar and the vector path.
		inline float Weight(uint64 pos)
		{
			return float(uint32(pos) >> 8) * (1.0f / 16777216.0f);
		}

#if defined(__x86_64__)
		// Eight frames a step, resampled and mixed straight into the output, with the scalar loop's
		// operations in the same order, so the mix is the same to the bit. Each group of eight picks its
		// frames from a window of sixteen source frames by lane permutes, which holds while the step is
		// at most two.
		constexpr uint64 MaxVectorStep = uint64(2) << 32;
		constexpr uint32 VectorChunk = 256;
		constexpr std::size_t PrefetchBytes = 512;

		// The sink's gains for groups of eight frames; during a ramp the n-th frame's gains are
		// start + d n, as the scalar sink computes them.
		struct VectorGains
		{
			bool ramping;
			__m256 start[4], slope[4], last, ordinal;

			__attribute__((target("avx2"), always_inline)) inline explicit VectorGains(const MixSink& sink)
			{
				ramping = sink.rampLeft > 0;
				for (int i = 0; i < 4; ++i)
				{
					start[i] = _mm256_set1_ps(ramping ? sink.start[i] : sink.g[i]);
					slope[i] = _mm256_set1_ps(ramping ? sink.d[i] : 0.0f);
				}
				last = _mm256_set1_ps(float(sink.rampStep + sink.rampLeft));
				ordinal = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
			}

			// Adds the group of eight frames that begins done frames into the call to o.
			__attribute__((target("avx2"), always_inline)) inline void mix(float* o, __m256 l, __m256 r, uint32 rampStep, uint32 done) const
			{
				__m256 gain[4];
				if (ramping)
				{
					const __m256 index = _mm256_min_ps(_mm256_add_ps(_mm256_set1_ps(float(rampStep + done)), ordinal), last);
					for (int i = 0; i < 4; ++i)
						gain[i] = _mm256_add_ps(start[i], _mm256_mul_ps(slope[i], index));
				}
				else
				{
					for (int i = 0; i < 4; ++i)
						gain[i] = start[i];
				}
				store(o, _mm256_add_ps(_mm256_mul_ps(l, gain[0]), _mm256_mul_ps(r, gain[1])),
					_mm256_add_ps(_mm256_mul_ps(l, gain[2]), _mm256_mul_ps(r, gain[3])));
			}

			// A mono group: only the gains of the mono source's column.
			__attribute__((target("avx2"), always_inline)) inline void mixMono(float* o, __m256 m, uint32 rampStep, uint32 done) const
			{
				__m256 left = start[0], right = start[2];
				if (ramping)
				{
					const __m256 index = _mm256_min_ps(_mm256_add_ps(_mm256_set1_ps(float(rampStep + done)), ordinal), last);
					left = _mm256_add_ps(start[0], _mm256_mul_ps(slope[0], index));
					right = _mm256_add_ps(start[2], _mm256_mul_ps(slope[2], index));
				}
				store(o, _mm256_mul_ps(m, left), _mm256_mul_ps(m, right));
			}

			// Interleaves eight left and right values and adds them to the output.
			__attribute__((target("avx2"), always_inline)) static inline void store(float* o, __m256 mixedL, __m256 mixedR)
			{
				const __m256 lo = _mm256_unpacklo_ps(mixedL, mixedR), hi = _mm256_unpackhi_ps(mixedL, mixedR);
				_mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_permute2f128_ps(lo, hi, 0x20)));
				_mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
			}

			// Moves the sink past the frames done, as the scalar sink would have.
			static void finish(MixSink& sink, uint32 done)
			{
				if (!sink.rampLeft)
					return;
				const uint32 ramped = std::min(done, sink.rampLeft);
				sink.rampStep += ramped;
				sink.rampLeft -= ramped;
				for (int i = 0; i < 4; ++i)
					sink.g[i] = sink.start[i] + sink.d[i] * float(sink.rampStep);
			}
		};

		// The 32.32 positions of eight frames: their whole frames and their fractions, in frame order.
		struct VectorPositions
		{
			__m256i steps0, steps4, order;

			__attribute__((target("avx2"), always_inline)) inline explicit VectorPositions(uint64 step)
			{
				steps0 = _mm256_setr_epi64x(0, static_cast<long long>(step), static_cast<long long>(2 * step), static_cast<long long>(3 * step));
				steps4 = _mm256_set1_epi64x(static_cast<long long>(4 * step));
				order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
			}

			__attribute__((target("avx2"), always_inline)) inline void at(uint64 pos, __m256i& frames, __m256i& fracs) const
			{
				// 64-bit in two halves; their upper words are the frames, the lower the fractions.
				const __m256i p0 = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(pos)), steps0);
				const __m256i p1 = _mm256_add_epi64(p0, steps4);
				const __m256 upper = _mm256_shuffle_ps(_mm256_castsi256_ps(p0), _mm256_castsi256_ps(p1), 0xDD);
				const __m256 lower = _mm256_shuffle_ps(_mm256_castsi256_ps(p0), _mm256_castsi256_ps(p1), 0x88);
				frames = _mm256_permutevar8x32_epi32(_mm256_castps_si256(upper), order);
				fracs = _mm256_permutevar8x32_epi32(_mm256_castps_si256(lower), order);
			}
		};

		// Lanes 0..15 of the window a, b (a holds lanes 0..7).
		__attribute__((target("avx2"), always_inline)) inline __m256 Pick(__m256 a, __m256 b, __m256i lanes)
		{
			const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(7)));
			return _mm256_blendv_ps(_mm256_permutevar8x32_ps(a, lanes), _mm256_permutevar8x32_ps(b, lanes), high);
		}

		// 16-bit stereo: the source of a stretch of output is converted to float once, then each group
		// picks from that copy. Returns the frames done.
		__attribute__((target("avx2"))) uint32 MixInt16StereoAVX2(const int16_t* s, uint64& pos, uint64 step,
			uint32 count, float* out, MixSink& sink)
		{
			alignas(32) float left[2 * VectorChunk + 16];
			alignas(32) float right[2 * VectorChunk + 16];
			const VectorGains gains(sink);
			const VectorPositions positions(step);
			const __m256 unit = _mm256_set1_ps(1.0f / 16777216.0f);
			const __m256i one = _mm256_set1_epi32(1);

			uint32 done = 0;
			while (count - done >= 8)
			{
				const uint32 n = std::min(VectorChunk, (count - done) & ~7u);
				const uint64 first = pos >> 32;
				const uint64 span = ((pos + uint64(n - 1) * step) >> 32) + 2 - first;
				const int16_t* src = s + 2 * first;
				// Voices take turns, so each block meets its source cold: the next stretch is fetched ahead.
				for (uint64 line = 0; line < 4 * span; line += 64)
					_mm_prefetch(reinterpret_cast<const char*>(src + 2 * span) + line, _MM_HINT_T0);
				for (uint64 j = 0; j < span; ++j)
				{
					left[j] = float(src[2 * j]);
					right[j] = float(src[2 * j + 1]);
				}
				std::fill(left + span, left + span + 16, 0.0f);
				std::fill(right + span, right + span + 16, 0.0f);

				for (uint32 g = 0; g < n; g += 8)
				{
					__m256i frames, fracs;
					positions.at(pos, frames, fracs);
					const int32_t base = int32_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(frames))) - uint32_t(first));
					const __m256i lane0 = _mm256_sub_epi32(frames, _mm256_set1_epi32(int32_t(uint32_t(first) + uint32_t(base))));
					const __m256i lane1 = _mm256_add_epi32(lane0, one);
					const __m256 la = _mm256_loadu_ps(left + base), lb = _mm256_loadu_ps(left + base + 8);
					const __m256 ra = _mm256_loadu_ps(right + base), rb = _mm256_loadu_ps(right + base + 8);
					const __m256 l0 = Pick(la, lb, lane0), l1 = Pick(la, lb, lane1);
					const __m256 r0 = Pick(ra, rb, lane0), r1 = Pick(ra, rb, lane1);
					// The fraction's top 24 bits, as Weight takes them.
					const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fracs, 8)), unit);
					const __m256 l = _mm256_add_ps(l0, _mm256_mul_ps(_mm256_sub_ps(l1, l0), t));
					const __m256 r = _mm256_add_ps(r0, _mm256_mul_ps(_mm256_sub_ps(r1, r0), t));
					gains.mix(out + 2 * std::size_t(done + g), l, r, sink.rampStep, done + g);
					pos += 8 * step;
				}
				done += n;
			}
			VectorGains::finish(sink, done);
			return done;
		}

		// Mono floats need no conversion: each group reads its window straight from the buffer, so it
		// runs while the window lies below end, the frames the buffer holds from the run's segment.
		// Returns the frames done; the scalar loop takes the rest.
		__attribute__((target("avx2"))) uint32 MixFloatMonoAVX2(const float* s, uint64& position, uint64 step, uint32 count,
			uint64 end, float* out, MixSink& sink)
		{
			uint64 pos = position;
			const VectorGains gains(sink);
			const VectorPositions positions(step);
			const __m256 unit = _mm256_set1_ps(1.0f / 4294967296.0f);
			const __m256 high = _mm256_set1_ps(65536.0f);
			const __m256i low16 = _mm256_set1_epi32(0xFFFF);
			const __m256i one = _mm256_set1_epi32(1);

			uint32 done = 0;
			for (; count - done >= 8; done += 8)
			{
				const uint64 first = pos >> 32;
				if (first + 16 > end)
					break;
				// Voices take turns, so each block meets its source cold; fetching ahead hides that.
				_mm_prefetch(reinterpret_cast<const char*>(s + first) + PrefetchBytes, _MM_HINT_T0);
				__m256i frames, fracs;
				positions.at(pos, frames, fracs);
				const __m256i lane0 = _mm256_sub_epi32(frames, _mm256_set1_epi32(int32_t(uint32_t(first))));
				const __m256i lane1 = _mm256_add_epi32(lane0, one);
				const __m256 a = _mm256_loadu_ps(s + first), b = _mm256_loadu_ps(s + first + 8);
				const __m256 m0 = Pick(a, b, lane0), m1 = Pick(a, b, lane1);
				// The whole 32-bit fraction as one float, rounded once as the scalar conversion rounds it:
				// both 16-bit halves convert exactly and their sum is the one rounding.
				const __m256 whole = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fracs, 16)), high),
					_mm256_cvtepi32_ps(_mm256_and_si256(fracs, low16)));
				const __m256 t = _mm256_mul_ps(whole, unit);
				const __m256 m = _mm256_add_ps(m0, _mm256_mul_ps(_mm256_sub_ps(m1, m0), t));
				gains.mixMono(out + 2 * std::size_t(done), m, sink.rampStep, done);
				pos += 8 * step;
			}
			position = pos;
			VectorGains::finish(sink, done);
			return done;
		}

		std::atomic<bool> VectorMixing{ true };

		bool UseAVX2()
		{
			static const bool have = __builtin_cpu_supports("avx2");
			return have && VectorMixing.load(std::memory_order_relaxed);
		}
#endif

		// The uninterrupted run: every frame and its successor lie below the segment's end.
		template <SampleFormat F, class Sink>
		void ResampleRun(const void* data, uint64& index, uint32& frac, uint64 step, uint32 count, uint64 end, uint32 at, Sink& target)
		{
			// A local copy: its gains stay in registers instead of being reloaded after every store.
			Sink sink = target;
			uint64 pos = (index << 32) | frac;
			if constexpr (F == SampleFormat::Int16Stereo)
			{
				const int16_t* s = static_cast<const int16_t*>(data);
				uint32 k = 0;
#if defined(__x86_64__)
				if constexpr (std::is_same_v<Sink, MixSink>)
				{
					if (step <= MaxVectorStep && UseAVX2())
						k = MixInt16StereoAVX2(s, pos, step, count, sink.out + 2 * std::size_t(at), sink);
				}
#endif
				for (; k < count; ++k)
				{
					const uint64 i = pos >> 32;
					const float t = Weight(pos);
					const float l0 = s[2 * i], r0 = s[2 * i + 1], l1 = s[2 * i + 2], r1 = s[2 * i + 3];
					sink(at + k, l0 + (l1 - l0) * t, r0 + (r1 - r0) * t);
					pos += step;
				}
			}
			else
			{
				const float* s = static_cast<const float*>(data);
				uint32 k = 0;
#if defined(__x86_64__)
				if constexpr (std::is_same_v<Sink, MixSink>)
				{
					if (step <= MaxVectorStep && UseAVX2())
						k = MixFloatMonoAVX2(s, pos, step, count, end, sink.out + 2 * std::size_t(at), sink);
				}
#endif
				for (; k < count; ++k)
				{
					const uint64 i = pos >> 32;
					const float t = float(uint32(pos)) * (1.0f / 4294967296.0f);
					const float m = s[i] + (s[i + 1] - s[i]) * t;
					sink.mono(at + k, m);
					pos += step;
				}
			}
			index = pos >> 32;
			frac = uint32(pos);
			target = sink;
		}

		uint64 StepOf(float ratio, uint32 sourceRate, uint32 outputRate)
		{
			return uint64(double(ratio) * double(sourceRate) / double(outputRate) * 4294967296.0);
		}

		void Filter(Mixer::Voice& v, float* samples, uint32 frames)
		{
			const float f = v.rnd.filterFrequency, q = v.rnd.filterOneOverQ;
			for (uint32 c = 0; c < v.channels; ++c)
			{
				float low = v.low[c], band = v.band[c];
				for (uint32 k = 0; k < frames; ++k)
				{
					float& x = samples[k * v.channels + c];
					low += f * band;
					const float high = x - low - q * band;
					band += f * high;
					x = low;
				}
				// Denormals and runaway values must not linger in an idle filter.
				v.low[c] = std::abs(low) < 1e-20f ? 0.0f : low;
				v.band[c] = std::abs(band) < 1e-20f ? 0.0f : band;
			}
		}
	}

	namespace
	{
		template <SampleFormat F, class Sink>
		uint32 ResampleBuffers(Mixer::Voice& v, uint64 step, uint32 frames, Sink& sink)
		{
			constexpr uint32 ch = F == SampleFormat::Int16Stereo ? 2 : 1;
			uint32 produced = 0;
			while (produced < frames)
			{
				if (v.ringCount == 0)
					break;
				const Buffer& b = v.ring[v.ringHead];
				if (!v.cursorSet)
				{
					v.index = b.playBegin;
					v.frac = 0;
					v.loopsLeft = b.loopCount;
					v.cursorSet = true;
				}
				const uint64 playEnd = b.playLength ? uint64(b.playBegin) + b.playLength : b.frames;
				const uint64 loopBegin = b.loopBegin;
				const uint64 loopEnd = b.loopLength ? loopBegin + b.loopLength : playEnd;

				uint64 segEnd = v.loopsLeft > 0 ? loopEnd : playEnd;
				// Past the end of the segment: wrap into the loop, or finish the buffer.
				bool finished = false;
				while (v.index >= segEnd)
				{
					if (v.loopsLeft > 0)
					{
						const uint64 len = loopEnd - loopBegin;
						uint64 wraps = (v.index - loopBegin) / len;
						if (v.loopsLeft != LoopInfinite)
						{
							wraps = std::min<uint64>(wraps, v.loopsLeft);
							v.loopsLeft -= uint32(wraps);
						}
						v.index -= wraps * len;
						segEnd = v.loopsLeft > 0 ? loopEnd : playEnd;
					}
					else
					{
						v.pendingPlayed -= v.index - playEnd;
						finished = true;
						break;
					}
				}
				if (finished)
				{
					v.ringHead = (v.ringHead + 1) % MaxQueuedBuffers;
					--v.ringCount;
					++v.pendingDone;
					v.cursorSet = false;
					continue;
				}

				const uint64 before = v.index;
				if (v.index + 1 < segEnd)
				{
					// How many frames stay inside: positions below (segEnd - 1) in 32.32.
					const uint64 limit = (segEnd - 1) << 32;
					const uint64 pos = (v.index << 32) | v.frac;
					const uint64 n = (limit - pos + step - 1) / step;
					const uint32 count = uint32(std::min<uint64>(n, frames - produced));
					ResampleRun<F>(b.data, v.index, v.frac, step, count, segEnd, produced, sink);
					produced += count;
				}
				else
				{
					// The last frame of the segment: its successor is the loop start, or silence.
					float a[2], c[2] = { 0.0f, 0.0f };
					ReadFrame<F>(b.data, v.index, a);
					if (v.loopsLeft > 0)
						ReadFrame<F>(b.data, loopBegin, c);
					const float t = float(v.frac) * (1.0f / 4294967296.0f);
					const float l = a[0] + (c[0] - a[0]) * t;
					if constexpr (ch == 2)
						sink(produced, l, a[1] + (c[1] - a[1]) * t);
					else
						sink.mono(produced, l);
					const uint64 pos = ((v.index << 32) | v.frac) + step;
					v.index = pos >> 32;
					v.frac = uint32(pos);
					++produced;
				}
				v.pendingPlayed += v.index - before;
			}
			sink.silence(produced, frames);
			return produced;
		}

		uint32 ResampleStream(Mixer::Voice& v, uint64 step, uint32 frames, float* out, std::vector<float>& source)
		{
			const uint32 ch = v.channels;
			// Source frame 0 is the one kept from the last block; the rest are pulled now.
			const uint64 lastPos = uint64(v.frac) + uint64(frames - 1) * step;
			const uint64 endPos = uint64(v.frac) + uint64(frames) * step;
			const uint64 total = std::max((lastPos >> 32) + 2, (endPos >> 32) + 1);
			if (source.size() < total * ch)
				source.resize(std::size_t(total * ch));
			std::copy(v.history, v.history + ch, source.begin());
			const uint32 wanted = uint32(total - 1);
			const uint32 got = std::min(wanted, v.stream->pull(source.data() + ch, wanted));
			std::fill(source.begin() + (1 + got) * ch, source.begin() + total * ch, 0.0f);
			uint64 pos = v.frac;
			for (uint32 k = 0; k < frames; ++k)
			{
				const uint64 i = pos >> 32;
				const float t = float(uint32(pos)) * (1.0f / 4294967296.0f);
				for (uint32 c = 0; c < ch; ++c)
				{
					const float a = source[i * ch + c], b = source[(i + 1) * ch + c];
					out[k * ch + c] = a + (b - a) * t;
				}
				pos += step;
			}
			const uint64 consumed = pos >> 32;
			std::copy(source.begin() + consumed * ch, source.begin() + (consumed + 1) * ch, v.history);
			v.frac = uint32(pos);
			v.pendingPlayed += consumed;
			return frames;
		}
	}

	void SetVectorMixingForTesting(bool enabled)
	{
#if defined(__x86_64__)
		VectorMixing.store(enabled);
#else
		(void)enabled;
#endif
	}

	void Mixer::mixVoice(Voice& v, uint32 frames)
	{
		const uint32 sc = v.channels;
		const uint64 step = std::max<uint64>(1, StepOf(v.rnd.ratio, v.rate, m_rate));
		float target[MaxOutputChannels * 2];
		for (uint32 d = 0; d < m_channels; ++d)
			for (uint32 c = 0; c < sc; ++c)
				target[d * sc + c] = v.rnd.volume * v.rnd.channelVolumes[c] * v.rnd.matrix[d * sc + c];
		const uint32 n = m_channels * sc;
		if (!v.gainsSet)
		{
			std::copy(target, target + n, v.gains);
			v.gainsSet = true;
		}
		const bool changed = !std::equal(target, target + n, v.gains);

		// The common case resamples straight into the mix.
		if (!v.stream && m_channels == 2 && !(v.useFilter && v.rnd.filter))
		{
			MixSink sink{ m_mixTarget, {}, {}, changed ? std::min(RampFrames, frames) : 0 };
			const auto map = [&](const float* g, float* to) {
				if (sc == 2)
					std::copy(g, g + 4, to);
				else
				{
					to[0] = g[0];
					to[1] = 0.0f;
					to[2] = g[1];
					to[3] = 0.0f;
				}
			};
			float goal[4];
			map(v.gains, sink.g);
			map(target, goal);
			const float scale = v.format == SampleFormat::Int16Stereo ? SampleScale<SampleFormat::Int16Stereo> : 1.0f;
			for (int i = 0; i < 4; ++i)
			{
				sink.g[i] *= scale;
				sink.start[i] = sink.g[i];
				sink.d[i] = sink.rampLeft ? (goal[i] * scale - sink.g[i]) / float(sink.rampLeft) : 0.0f;
			}
			if (v.format == SampleFormat::Int16Stereo)
				ResampleBuffers<SampleFormat::Int16Stereo>(v, step, frames, sink);
			else
				ResampleBuffers<SampleFormat::FloatMono>(v, step, frames, sink);
			std::copy(target, target + n, v.gains);
			return;
		}

		if (m_scratch.size() < std::size_t(frames) * 2)
			m_scratch.resize(std::size_t(frames) * 2);
		float* s = m_scratch.data();
		uint32 produced;
		ScratchSink scratch{ s, sc, v.format == SampleFormat::Int16Stereo ? SampleScale<SampleFormat::Int16Stereo> : 1.0f };
		if (v.stream)
			produced = ResampleStream(v, step, frames, s, m_source);
		else if (v.format == SampleFormat::Int16Stereo)
			produced = ResampleBuffers<SampleFormat::Int16Stereo>(v, step, frames, scratch);
		else
			produced = ResampleBuffers<SampleFormat::FloatMono>(v, step, frames, scratch);
		if (produced == 0)
			return;
		if (v.useFilter && v.rnd.filter)
			Filter(v, s, produced);

		float* out = m_mixTarget;
		uint32 k = 0;
		if (changed)
		{
			// A short ramp from the old gains keeps steps in volume from clicking.
			const uint32 ramp = std::min(RampFrames, produced);
			float delta[MaxOutputChannels * 2];
			for (uint32 i = 0; i < n; ++i)
				delta[i] = (target[i] - v.gains[i]) / float(ramp);
			for (; k < ramp; ++k)
			{
				for (uint32 i = 0; i < n; ++i)
					v.gains[i] += delta[i];
				for (uint32 d = 0; d < m_channels; ++d)
				{
					float acc = 0.0f;
					for (uint32 c = 0; c < sc; ++c)
						acc += s[k * sc + c] * v.gains[d * sc + c];
					out[k * m_channels + d] += acc;
				}
			}
			std::copy(target, target + n, v.gains);
		}
		const float* g = v.gains;
		if (m_channels == 2 && sc == 2)
		{
			for (; k < produced; ++k)
			{
				const float l = s[2 * k], r = s[2 * k + 1];
				out[2 * k] += l * g[0] + r * g[1];
				out[2 * k + 1] += l * g[2] + r * g[3];
			}
		}
		else if (m_channels == 2 && sc == 1)
		{
			for (; k < produced; ++k)
			{
				out[2 * k] += s[k] * g[0];
				out[2 * k + 1] += s[k] * g[1];
			}
		}
		else
		{
			for (; k < produced; ++k)
				for (uint32 d = 0; d < m_channels; ++d)
				{
					float acc = 0.0f;
					for (uint32 c = 0; c < sc; ++c)
						acc += s[k * sc + c] * g[d * sc + c];
					out[k * m_channels + d] += acc;
				}
		}
	}

	void Mixer::trySync()
	{
		if (m_lock.try_lock())
		{
			sync();
			m_lock.unlock();
		}
	}

	void Mixer::render(float* out, uint32 frames)
	{
		m_pass.fetch_add(1);
		trySync();
		std::fill(out, out + std::size_t(frames) * m_channels, 0.0f);
		m_mixTarget = out;
		for (auto& p : m_renderVoices)
		{
			Voice& v = *p;
			if (!v.dead.load() && v.rnd.running)
				mixVoice(v, frames);
		}
		// The master level ramps too.
		if (m_appliedMaster != 1.0f || m_renderMaster != 1.0f)
		{
			const uint32 ramp = m_appliedMaster != m_renderMaster ? std::min(RampFrames, frames) : 0;
			const float delta = ramp ? (m_renderMaster - m_appliedMaster) / float(ramp) : 0.0f;
			float level = m_appliedMaster;
			for (uint32 k = 0; k < frames; ++k)
			{
				level = k < ramp ? level + delta : m_renderMaster;
				for (uint32 d = 0; d < m_channels; ++d)
					out[k * m_channels + d] *= level;
			}
			m_appliedMaster = m_renderMaster;
		}
		trySync();
		m_pass.fetch_add(1);
	}
}
