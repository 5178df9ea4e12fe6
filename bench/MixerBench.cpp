// 256 looping voices at frequency ratios spread over 0.5..2.0, volumes changing every 10 ms, mixed to
// 48 kHz stereo: the engine's mixer against OpenAL Soft rendering the same voices through its loopback
// device and against a plain scalar loop doing the same resampling and gain. Runs alternate in rounds;
// medians are reported as percent of one core and nanoseconds per voice-sample.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <random>
#include <vector>
#include <Platform/Audio/Mixer.hpp>

namespace
{
	constexpr int Voices = 256;
	constexpr int OutputRate = 48000;
	constexpr int SourceRate = 44100;
	constexpr int Block = 480; // 10 ms
	constexpr int Seconds = 5;
	constexpr int Blocks = Seconds * OutputRate / Block;
	constexpr int Rounds = 7;

	struct Workload
	{
		std::vector<std::vector<int16_t>> buffers; // interleaved stereo, one second each
		std::vector<float> ratios;
		// volume[block][voice]
		std::vector<std::vector<float>> volumes;
	};

	Workload MakeWorkload()
	{
		Workload w;
		std::mt19937 rng(7);
		std::uniform_real_distribution<float> unit(0.0f, 1.0f);
		for (int v = 0; v < Voices; ++v)
		{
			std::vector<int16_t> b(std::size_t(SourceRate) * 2);
			const double hz = 100.0 + 20.0 * v;
			for (int i = 0; i < SourceRate; ++i)
			{
				const int16_t s = int16_t(3000.0 * std::sin(2.0 * 3.14159265358979 * hz * i / SourceRate));
				b[2 * i] = s;
				b[2 * i + 1] = int16_t(-s);
			}
			w.buffers.push_back(std::move(b));
			w.ratios.push_back(0.5f + 1.5f * float(v) / float(Voices - 1));
		}
		w.volumes.assign(Blocks, std::vector<float>(Voices));
		for (auto& row : w.volumes)
			for (float& g : row)
				g = 0.2f + 0.8f * unit(rng);
		return w;
	}

	double Time(const std::function<void()>& run)
	{
		const auto t0 = std::chrono::steady_clock::now();
		run();
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
				const VoiceId id = mixer.createVoice(SampleFormat::Int16Stereo, SourceRate, 2.0f, false);
				Buffer b;
				b.data = w.buffers[v].data();
				b.frames = SourceRate;
				b.loopCount = LoopInfinite;
				mixer.submit(id, b);
				mixer.setFrequencyRatio(id, w.ratios[v]);
				mixer.start(id);
				ids.push_back(id);
			}
		}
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

		explicit OpenAL(const Workload& w)
		{
			auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
			render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
			if (!open || !render || !(device = open(nullptr)))
				return;
			const ALCint attributes[] = { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY,
				OutputRate, ALC_MONO_SOURCES, 0, ALC_STEREO_SOURCES, Voices, 0 };
			context = alcCreateContext(device, attributes);
			if (!context)
				return;
			alcMakeContextCurrent(context);
			sources.resize(Voices);
			buffers.resize(Voices);
			alGenBuffers(Voices, buffers.data());
			alGenSources(Voices, sources.data());
			for (int v = 0; v < Voices; ++v)
			{
				alBufferData(buffers[v], AL_FORMAT_STEREO16, w.buffers[v].data(), ALsizei(w.buffers[v].size() * 2), SourceRate);
				alSourcei(sources[v], AL_BUFFER, ALint(buffers[v]));
				alSourcei(sources[v], AL_LOOPING, AL_TRUE);
				alSourcef(sources[v], AL_PITCH, w.ratios[v]);
			}
			alSourcePlayv(Voices, sources.data());
		}
		bool ok() const { return context && alGetError() == AL_NO_ERROR; }
		double run(const Workload& w)
		{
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
		~OpenAL()
		{
			if (context)
			{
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
		std::vector<double> positions = std::vector<double>(Voices, 0.0);
		std::vector<float> out = std::vector<float>(Block * 2);
		double run(const Workload& w)
		{
			double sum = 0.0;
			const double scale = double(SourceRate) / OutputRate;
			for (int k = 0; k < Blocks; ++k)
			{
				std::fill(out.begin(), out.end(), 0.0f);
				for (int v = 0; v < Voices; ++v)
				{
					const int16_t* s = w.buffers[v].data();
					const float g = w.volumes[k][v] / 32768.0f;
					const double step = w.ratios[v] * scale;
					double p = positions[v];
					for (int i = 0; i < Block; ++i)
					{
						const int a = int(p);
						const int b = a + 1 == SourceRate ? 0 : a + 1;
						const float t = float(p - a);
						out[2 * i] += (s[2 * a] + (s[2 * b] - s[2 * a]) * t) * g;
						out[2 * i + 1] += (s[2 * a + 1] + (s[2 * b + 1] - s[2 * a + 1]) * t) * g;
						p += step;
						if (p >= SourceRate)
							p -= SourceRate;
					}
					positions[v] = p;
				}
				sum += out[0];
			}
			return sum;
		}
	};

	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return v[v.size() / 2];
	}
}

int main()
{
	const Workload w = MakeWorkload();
	EngineMixer engine(w);
	OpenAL openal(w);
	Scalar scalar;
	const bool haveOpenAL = openal.ok();
	if (!haveOpenAL)
		std::fprintf(stderr, "OpenAL Soft loopback unavailable: only the engine and the scalar loop are measured\n");

	std::vector<double> tEngine, tOpenAL, tScalar;
	volatile double sink = 0.0;
	for (int r = 0; r < Rounds; ++r)
	{
		tEngine.push_back(Time([&] { sink = sink + engine.run(w); }));
		if (haveOpenAL)
			tOpenAL.push_back(Time([&] { sink = sink + openal.run(w); }));
		tScalar.push_back(Time([&] { sink = sink + scalar.run(w); }));
	}
	const double voiceSamples = double(Voices) * Blocks * Block;
	const auto report = [&](const char* name, const std::vector<double>& t) {
		const double m = Median(t);
		std::printf("%-28s %6.2f %% of one core  %6.3f ns per voice-sample\n", name, 100.0 * m / Seconds, m * 1e9 / voiceSamples);
		return m;
	};
	std::printf("%d voices, ratios 0.5..2.0, volumes every 10 ms, %d s at %d Hz stereo, median of %d alternating rounds\n", Voices,
		Seconds, OutputRate, Rounds);
	const double e = report("engine mixer", tEngine);
	const double s = report("scalar reference loop", tScalar);
	if (haveOpenAL)
	{
		const double o = report("OpenAL Soft (loopback)", tOpenAL);
		std::printf("engine / OpenAL Soft: %.2fx CPU\n", e / o);
	}
	std::printf("engine / scalar loop: %.2fx CPU\n", e / s);
	return 0;
}
