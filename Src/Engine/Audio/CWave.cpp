/*
 * Changes tempo, pitch and sampling rate of 16-bit stereo samples through SoundTouch, whose
 * functions are looked up at run time. init fills the function table, and without it
 * changeTempoPitch sets only the result's rate. changeTempoPitch converts a whole Wave with an
 * instance of its own, while processStream feeds and drains an instance that the caller keeps from
 * call to call.
 */
#include "CWave.hpp"
#include <algorithm>
#include <new>
#include <vector>
#include "../Core/Log.hpp"

namespace tvl
{
	ITovelWave* ITovelWave::Create()
	{
		return new CWave();
	}

	namespace
	{
		constexpr const char* LibraryName = "Engine/dll/SoundTouch/SoundTouch.dll";
		constexpr int SettingUseQuickSeek = 2;
		constexpr uint32 BlockFrames = 4096;

		// The casts rely on a WaveSample being just two 16-bit values, left then right, which is
		// the interleaved order SoundTouch takes.
		short* Samples(WaveSample* s) { return reinterpret_cast<short*>(s); }
		const short* Samples(const WaveSample* s) { return reinterpret_cast<const short*>(s); }
	}

	bool CWave::init()
	{
		if (!m_library.open(LibraryName))
		{
			const char* file = platform::LibraryFor(LibraryName);
			Log(LogLevel::Error, Unicode::FromUTF8(file ? file : LibraryName), u" のロードに失敗しました。");
			return false;
		}
		// This build takes floats in its plain entry points; the 16-bit pair stands in for them.
		SoundTouchAPI& a = m_api;
		// The type to cast to comes from the table's own field, so name and field must be paired
		// correctly in the list below.
		const auto resolve = [&](auto& function, const char* name) {
			function = m_library.function<std::remove_reference_t<decltype(function)>>(name);
			return function != nullptr;
		};
		const bool ok = resolve(a.createInstance, "soundtouch_createInstance") && resolve(a.destroyInstance, "soundtouch_destroyInstance")
			&& resolve(a.setRate, "soundtouch_setRate") && resolve(a.setTempo, "soundtouch_setTempo")
			&& resolve(a.setPitchSemiTones, "soundtouch_setPitchSemiTones") && resolve(a.setChannels, "soundtouch_setChannels")
			&& resolve(a.setSampleRate, "soundtouch_setSampleRate") && resolve(a.putSamples, "soundtouch_putSamples_i16")
			&& resolve(a.setSetting, "soundtouch_setSetting") && resolve(a.getSetting, "soundtouch_getSetting")
			&& resolve(a.numUnprocessedSamples, "soundtouch_numUnprocessedSamples")
			&& resolve(a.receiveSamples, "soundtouch_receiveSamples_i16") && resolve(a.numSamples, "soundtouch_numSamples")
			&& resolve(a.isEmpty, "soundtouch_isEmpty");
		// The chain stops at the first missing name. Clearing the table makes it all or nothing,
		// so changeTempoPitch need only test createInstance.
		if (!ok)
			m_api = SoundTouchAPI{};
		return ok;
	}

	// Tempo and pitch are set anew on each call. Null input only drains what is ready, null output
	// only feeds; the result is the number of frames written, never above outputCapacity.
	uint32 CWave::processStream(SoundTouchInstance& holder, const WaveSample* input, uint32 inputFrames, WaveSample* output,
		uint32 outputCapacity, double tempo, double pitchSemitones)
	{
		if (!holder.handle() || !holder.api())
			return 0;
		const SoundTouchAPI& a = *holder.api();
		void* st = holder.handle();
		a.setTempo(st, float(std::clamp(tempo, 0.1, 10.0)));
		a.setPitchSemiTones(st, float(pitchSemitones));
		if (input && inputFrames > 0)
			a.putSamples(st, Samples(input), inputFrames);
		if (!output)
			return 0;
		uint32 received = 0;
		// One call may hand over fewer frames than asked, so it is repeated until the output is
		// full or nothing is ready.
		while (received < outputCapacity)
		{
			const uint32 got = a.receiveSamples(st, Samples(output + received), outputCapacity - received);
			if (got == 0)
				break;
			received += got;
		}
		return received;
	}

	void CWave::changeTempoPitch(const Wave& source, Wave& result, uint32 newRate, double tempo, double pitchSemitones, bool quickSeek)
	{
		if (source.isEmpty() || !m_api.createInstance)
		{
			result.setSamplingRate(newRate);
			return;
		}
		SoundTouchInstance instance(m_api);
		void* st = instance.handle();
		if (!st)
			return;
		const uint32 sourceRate = source.samplingRate();
		m_api.setSampleRate(st, sourceRate);
		m_api.setChannels(st, 2);
		if (quickSeek)
			m_api.setSetting(st, SettingUseQuickSeek, 1);
		// A rate of 0 or above the limit means keeping the source's rate.
		if (newRate == 0 || newRate > Wave::MaxRate)
			newRate = sourceRate;
		double lengthFactor = 1.0;
		if (newRate != sourceRate)
		{
			// Going from 44100 to 22050 Hz sets a rate of 2 and a length factor of 0.5.
			m_api.setRate(st, float(double(sourceRate) / double(newRate)));
			lengthFactor = double(newRate) / double(sourceRate);
		}
		// A tempo outside 0.1 to 10 is ignored here, where processStream clamps it.
		if (tempo != 1.0 && tempo >= 0.1 && tempo <= 10.0)
		{
			m_api.setTempo(st, float(tempo));
			lengthFactor /= tempo;
		}
		if (pitchSemitones != 0.0)
			m_api.setPitchSemiTones(st, float(pitchSemitones));

		Wave out;
		try
		{
			// 44100 frames brought to 22050 Hz at tempo 2 give 44100 * 0.5 / 2 = 11025.
			const std::size_t expected = std::size_t(double(source.size()) * lengthFactor);
			out.reserve(expected);
			std::vector<WaveSample> staging(BlockFrames);
			const auto receive = [&] {
				while (const uint32 got = m_api.receiveSamples(st, Samples(staging.data()), BlockFrames))
					for (uint32 i = 0; i < got; ++i)
						out.push_back(staging[i]);
			};
			for (std::size_t done = 0; done < source.size(); done += BlockFrames)
			{
				const uint32 count = uint32(std::min<std::size_t>(BlockFrames, source.size() - done));
				m_api.putSamples(st, Samples(source.data() + done), count);
				receive();
			}
			// The processor holds back its latency's worth of frames: silence behind the last block pushes
			// them out, and the cut at the expected length drops what came of the silence. A second of it
			// is well past any latency; the bound keeps a processor that gives nothing from spinning.
			const std::vector<WaveSample> silence(BlockFrames);
			// At 44100 Hz the bound allows 11 blocks of silence.
			for (std::size_t fed = 0; out.size() < expected && fed < std::max<std::size_t>(sourceRate, BlockFrames); fed += BlockFrames)
			{
				m_api.putSamples(st, Samples(silence.data()), BlockFrames);
				receive();
			}
			if (out.size() > expected)
				out.resize(expected);
		}
		catch (const std::bad_alloc&)
		{
			// Out of memory yields an empty Wave, not a partial one.
			out = Wave();
		}
		out.setSamplingRate(newRate);
		// The result is written only after the last read of the source, so both may be the same
		// Wave.
		result = std::move(out);
	}
}
