// Two workloads of 256 looping voices at frequency ratios spread over 0.5..2.0, volumes changing every
// 10 ms block, mixed to 48 kHz stereo: 16-bit stereo voices at 44.1 kHz, and mono float voices at
// 48 kHz (steps 0.5..2.0, the 3D sounds' and one-shots' case). The engine's mixer runs each against
// OpenAL Soft rendering the same voices through its loopback device with its linear resampler, and
// against a plain scalar loop doing the same resampling and gain. Runs alternate in rounds; medians of
// the thread's CPU time are reported as percent of one core and nanoseconds per voice-sample.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <random>
#include <vector>
#include <time.h>
#include <Platform/Audio/Mixer.hpp>

namespace
{
	constexpr int Voices = 256;
	constexpr int OutputRate = 48000;
	constexpr int Block = 480; // 10 ms
	constexpr int Seconds = 5;
	// 5 s at 48000 Hz in blocks of 480 frames gives 500 blocks for one run.
	constexpr int Blocks = Seconds * OutputRate / Block;
	constexpr int Rounds = 7;

	// Just one of the two sample containers is filled, chosen by mono, and data() picks the
	// matching one. A stereo voice holds 88200 values for its 44100 frames, a mono voice 48000
	// values for 48000 frames.
	struct Workload
	{
		const char* name;
		bool mono;
		int sourceRate;
		std::vector<std::vector<int16_t>> stereo; // interleaved, one second each
		std::vector<std::vector<float>> monoData; // one second each
		std::vector<float> ratios;
		// volume[block][voice]
		std::vector<std::vector<float>> volumes;

		const void* data(int v) const { return mono ? static_cast<const void*>(monoData[v].data()) : stereo[v].data(); }
	};

	// The fixed seed makes the input repeatable, and since the generator is drawn on just for the
	// volumes, both workloads get the same ones. Each tone has a whole number of cycles in its one
	// second (100 Hz for voice 0, 5200 Hz for voice 255), so looping the buffer makes no jump at
	// the seam.
	Workload MakeWorkload(bool mono)
	{
		Workload w;
		w.name = mono ? "mono float voices at 48000 Hz" : "16-bit stereo voices at 44100 Hz";
		w.mono = mono;
		w.sourceRate = mono ? 48000 : 44100;
		std::mt19937 rng(7);
		std::uniform_real_distribution<float> unit(0.0f, 1.0f);
		for (int v = 0; v < Voices; ++v)
		{
			const double hz = 100.0 + 20.0 * v;
			if (mono)
			{
				std::vector<float> b(std::size_t(w.sourceRate));
				for (int i = 0; i < w.sourceRate; ++i)
					b[i] = float(0.1 * std::sin(2.0 * 3.14159265358979 * hz * i / w.sourceRate));
				w.monoData.push_back(std::move(b));
			}
			else
			{
				std::vector<int16_t> b(std::size_t(w.sourceRate) * 2);
				for (int i = 0; i < w.sourceRate; ++i)
				{
					const int16_t s = int16_t(3000.0 * std::sin(2.0 * 3.14159265358979 * hz * i / w.sourceRate));
					b[2 * i] = s;
					b[2 * i + 1] = int16_t(-s);
				}
				w.stereo.push_back(std::move(b));
			}
			// Dividing by Voices - 1 makes both ends exact: voice 0 gets 0.5 and voice 255 gets
			// 2.0.
			w.ratios.push_back(0.5f + 1.5f * float(v) / float(Voices - 1));
		}
		// One row per block and one gain per voice, each from 0.2 to 1.0, so no voice is silent
		// and could be skipped cheaply.
		w.volumes.assign(Blocks, std::vector<float>(Voices));
		for (auto& row : w.volumes)
			for (float& g : row)
				g = 0.2f + 0.8f * unit(rng);
		return w;
	}

	// The thread's CPU time: on a machine shared with other work, waiting for a core is not counted.
	// OpenAL Soft's loopback device mixes on the calling thread, so both sides count the same way.
	double Time(const std::function<void()>& run)
	{
		const auto now = [] {
			timespec ts{};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
			return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
		};
		const double t0 = now();
		run();
		return now() - t0;
	}

	// ---- the engine's mixer ----
	struct EngineMixer
	{
		tvl::platform::audio::Mixer mixer{ OutputRate, 2 };
		std::vector<tvl::platform::audio::VoiceId> ids;
		std::vector<float> out = std::vector<float>(Block * 2);

		explicit EngineMixer(const Workload& w)
		{
			using namespace tvl::platform::audio;
			for (int v = 0; v < Voices; ++v)
			{
				const VoiceId id = mixer.createVoice(w.mono ? SampleFormat::FloatMono : SampleFormat::Int16Stereo, w.sourceRate, 2.0f, false);
				Buffer b;
				b.data = w.data(v);
				// Counted in frames, not in values: 44100 for a stereo voice although its vector
				// holds 88200 numbers.
				b.frames = w.sourceRate;
				b.loopCount = LoopInfinite;
				mixer.submit(id, b);
				mixer.setFrequencyRatio(id, w.ratios[v]);
				mixer.start(id);
				ids.push_back(id);
			}
		}
		// Voices keep playing from one run to the next, so a later round continues where the last
		// one stopped. Volumes are set before each render so that they apply to that block. The
		// returned sum of first samples gives main a result that depends on the rendering.
		double run(const Workload& w)
		{
			double sum = 0.0;
			for (int k = 0; k < Blocks; ++k)
			{
				for (int v = 0; v < Voices; ++v)
					mixer.setVolume(ids[v], w.volumes[k][v]);
				mixer.render(out.data(), Block);
				sum += out[0];
			}
			return sum;
		}
	};

	// ---- OpenAL Soft through its loopback device ----
	struct OpenAL
	{
		ALCdevice* device = nullptr;
		ALCcontext* context = nullptr;
		std::vector<ALuint> sources, buffers;
		LPALCRENDERSAMPLESSOFT render = nullptr;
		std::vector<float> out = std::vector<float>(Block * 2);
		std::string resampler = "default";

		// Any early return leaves sources empty, which ok() reports as failure, while the
		// destructor still releases whatever was opened by then.
		explicit OpenAL(const Workload& w)
		{
			auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
			render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
			if (!open || !render || !(device = open(nullptr)))
				return;
			// A zero-terminated list of name and value pairs. It fixes the render format to stereo
			// float at the engine's output rate and asks for 256 sources of the kind this workload
			// plays, none of the other.
			const ALCint attributes[] = { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY,
				OutputRate, ALC_MONO_SOURCES, w.mono ? Voices : 0, ALC_STEREO_SOURCES, w.mono ? 0 : Voices, 0 };
			context = alcCreateContext(device, attributes);
			if (!context)
				return;
			alcMakeContextCurrent(context);
			if (w.mono && !alIsExtensionPresent("AL_EXT_FLOAT32"))
			{
				std::fprintf(stderr, "OpenAL Soft lacks float buffers\n");
				return;
			}
			// The engine interpolates linearly; OpenAL Soft is asked for the same.
			ALint linear = -1;
			if (alIsExtensionPresent("AL_SOFT_source_resampler"))
			{
				// If the name function is missing, the loop does not run and linear stays -1, so
				// the null pointer is not called below and the sources keep their default
				// resampler.
				auto name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
				const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
				for (ALint i = 0; i < count && name; ++i)
					if (std::strncmp(name(AL_RESAMPLER_NAME_SOFT, i), "Linear", 6) == 0)
						linear = i;
				if (linear >= 0)
					resampler = name(AL_RESAMPLER_NAME_SOFT, linear);
			}
			sources.resize(Voices);
			buffers.resize(Voices);
			alGenBuffers(Voices, buffers.data());
			alGenSources(Voices, sources.data());
			for (int v = 0; v < Voices; ++v)
			{
				// Sizes are in bytes: 48000 floats make 192000 bytes, and 88200 stereo 16-bit
				// values make 176400.
				if (w.mono)
					alBufferData(buffers[v], AL_FORMAT_MONO_FLOAT32, w.monoData[v].data(), ALsizei(w.monoData[v].size() * 4), w.sourceRate);
				else
					alBufferData(buffers[v], AL_FORMAT_STEREO16, w.stereo[v].data(), ALsizei(w.stereo[v].size() * 2), w.sourceRate);
				alSourcei(sources[v], AL_BUFFER, ALint(buffers[v]));
				alSourcei(sources[v], AL_LOOPING, AL_TRUE);
				// Pitch multiplies the buffer's own rate, so a ratio of 2.0 at 44100 Hz reads
				// 88200 source frames per second, as in the scalar loop.
				alSourcef(sources[v], AL_PITCH, w.ratios[v]);
				if (linear >= 0)
					alSourcei(sources[v], AL_SOURCE_RESAMPLER_SOFT, linear);
				// Mono sources sit on the listener: panned to the centre, no distance falloff.
				alSourcei(sources[v], AL_SOURCE_RELATIVE, AL_TRUE);
				alSource3f(sources[v], AL_POSITION, 0.0f, 0.0f, 0.0f);
			}
			alSourcePlayv(Voices, sources.data());
		}
		bool ok() const { return context && !sources.empty() && alGetError() == AL_NO_ERROR; }
		double run(const Workload& w)
		{
			// Each workload has its own context, and the AL calls below act on the current one, so
			// it must be selected before the gains are set.
			alcMakeContextCurrent(context);
			double sum = 0.0;
			for (int k = 0; k < Blocks; ++k)
			{
				for (int v = 0; v < Voices; ++v)
					alSourcef(sources[v], AL_GAIN, w.volumes[k][v]);
				render(device, out.data(), Block);
				sum += out[0];
			}
			return sum;
		}
		// Order matters: AL objects can be deleted only while their context is current, sources go
		// before the buffers attached to them, and the context is released and destroyed before
		// its device is closed.
		~OpenAL()
		{
			if (context)
			{
				alcMakeContextCurrent(context);
				alDeleteSources(ALsizei(sources.size()), sources.data());
				alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
				alcMakeContextCurrent(nullptr);
				alcDestroyContext(context);
			}
			if (device)
				alcCloseDevice(device);
		}
	};

	// ---- the plain scalar loop ----
	struct Scalar
	{
		// Read positions in source frames, kept with their fraction across blocks and runs so that
		// each voice continues without a jump.
		std::vector<double> positions = std::vector<double>(Voices, 0.0);
		std::vector<float> out = std::vector<float>(Block * 2);
		double run(const Workload& w)
		{
			double sum = 0.0;
			const int frames = w.sourceRate;
			const double scale = double(w.sourceRate) / OutputRate;
			for (int k = 0; k < Blocks; ++k)
			{
				std::fill(out.begin(), out.end(), 0.0f);
				for (int v = 0; v < Voices; ++v)
				{
					// Source frames advanced per output frame: a stereo voice at ratio 2.0 steps
					// 2.0 * 44100 / 48000 = 1.8375, a mono one exactly 2.0.
					const double step = w.ratios[v] * scale;
					double p = positions[v];
					if (w.mono)
					{
						const float* s = w.monoData[v].data();
						const float g = w.volumes[k][v];
						for (int i = 0; i < Block; ++i)
						{
							const int a = int(p);
							// The neighbour of the last frame is the first, so interpolation runs
							// smoothly across the loop point: with 48000 frames, a = 47999 gives b
							// = 0.
							const int b = a + 1 == frames ? 0 : a + 1;
							const float m = (s[a] + (s[b] - s[a]) * float(p - a)) * g;
							out[2 * i] += m;
							out[2 * i + 1] += m;
							p += step;
							// One subtraction is enough because a step is at most 2 frames, far
							// less than the buffer; p stays below frames and a is a valid index.
							if (p >= frames)
								p -= frames;
						}
					}
					else
					{
						const int16_t* s = w.stereo[v].data();
						// Folding the 16-bit to float scale into the gain saves a multiplication
						// per sample; a peak of 3000 becomes about 0.092 at full volume.
						const float g = w.volumes[k][v] / 32768.0f;
						for (int i = 0; i < Block; ++i)
						{
							const int a = int(p);
							const int b = a + 1 == frames ? 0 : a + 1;
							const float t = float(p - a);
							out[2 * i] += (s[2 * a] + (s[2 * b] - s[2 * a]) * t) * g;
							out[2 * i + 1] += (s[2 * a + 1] + (s[2 * b + 1] - s[2 * a + 1]) * t) * g;
							p += step;
							if (p >= frames)
								p -= frames;
						}
					}
					positions[v] = p;
				}
				sum += out[0];
			}
			return sum;
		}
	};

	// Takes a copy so that sorting leaves the caller's times in round order. The list must not be
	// empty; with 7 rounds the result is the fourth smallest.
	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return v[v.size() / 2];
	}

	struct Sides
	{
		std::vector<double> engine, openal, scalar;
	};
}

int main()
{
	const Workload workloads[2] = { MakeWorkload(false), MakeWorkload(true) };
	EngineMixer engine[2] = { EngineMixer(workloads[0]), EngineMixer(workloads[1]) };
	OpenAL openal0(workloads[0]), openal1(workloads[1]);
	// Pointers, so that each object stays the sole owner of the device and context its destructor
	// releases.
	OpenAL* openal[2] = { &openal0, &openal1 };
	Scalar scalar[2];
	// Both workloads must work in OpenAL Soft, or it is left out of both; its time lists then stay
	// empty and are not reported.
	const bool haveOpenAL = openal0.ok() && openal1.ok();
	if (!haveOpenAL)
		std::fprintf(stderr, "OpenAL Soft loopback unavailable: only the engine and the scalar loop are measured\n");

	// Each round runs every side of both workloads once, the engine and OpenAL Soft back to back.
	Sides t[2];
	// Writing every run's sum to a volatile keeps the compiler from dropping the mixing as unused
	// work.
	volatile double sink = 0.0;
	for (int r = 0; r < Rounds; ++r)
		for (int i = 0; i < 2; ++i)
		{
			t[i].engine.push_back(Time([&] { sink = sink + engine[i].run(workloads[i]); }));
			if (haveOpenAL)
				t[i].openal.push_back(Time([&] { sink = sink + openal[i]->run(workloads[i]); }));
			t[i].scalar.push_back(Time([&] { sink = sink + scalar[i].run(workloads[i]); }));
		}
	// 256 voices * 500 blocks * 480 frames = 61,440,000 per run; a stereo frame counts once.
	const double voiceSamples = double(Voices) * Blocks * Block;
	const auto report = [&](const char* name, const std::vector<double>& times) {
		const double m = Median(times);
		// The run renders 5 s of sound, so a median of 0.05 s is 1 % of a core and about 0.814 ns
		// per voice-sample.
		std::printf("  %-28s %6.2f %% of one core  %6.3f ns per voice-sample\n", name, 100.0 * m / Seconds, m * 1e9 / voiceSamples);
		return m;
	};
	for (int i = 0; i < 2; ++i)
	{
		std::printf("%d %s, ratios 0.5..2.0, volumes every 10 ms, %d s at %d Hz stereo, median CPU time of %d alternating rounds\n", Voices,
			workloads[i].name, Seconds, OutputRate, Rounds);
		const double e = report("engine mixer", t[i].engine);
		const double s = report("scalar reference loop", t[i].scalar);
		if (haveOpenAL)
		{
			const double o = report(("OpenAL Soft (" + openal[i]->resampler + ")").c_str(), t[i].openal);
			// Above 1 the engine used more CPU time than its peer, below 1 less.
			std::printf("  engine / OpenAL Soft: %.2fx CPU\n", e / o);
		}
		std::printf("  engine / scalar loop: %.2fx CPU\n", e / s);
	}
	return 0;
}
