#include "MidiOut.hpp"
#include <fluidsynth.h>
#include <unistd.h>
#include <atomic>
#include "Mixer.hpp"

namespace tvl::platform::audio
{
	namespace
	{
		// FluidSynth's calls are thread-safe, so the player thread sends while the mixer renders.
		class SynthSource final : public StreamSource
		{
		public:
			explicit SynthSource(fluid_synth_t* synth) : m_synth(synth) {}
			uint32 pull(float* interleaved, uint32 frames) override
			{
				fluid_synth_write_float(m_synth, int(frames), interleaved, 0, 2, interleaved, 1, 2);
				return frames;
			}

		private:
			fluid_synth_t* m_synth;
		};

		class FluidSynthOut final : public MidiOut
		{
		public:
			FluidSynthOut(std::shared_ptr<Mixer> mixer, fluid_settings_t* settings, fluid_synth_t* synth)
				: m_mixer(std::move(mixer)), m_settings(settings), m_synth(synth)
			{
			}
			~FluidSynthOut() override
			{
				if (m_voice)
					m_mixer->destroyVoice(m_voice);
				delete_fluid_synth(m_synth);
				delete_fluid_settings(m_settings);
			}
			bool attach()
			{
				m_voice = m_mixer->createStreamVoice(2, m_mixer->outputRate(), 1.0f, std::make_shared<SynthSource>(m_synth));
				return m_voice && m_mixer->start(m_voice);
			}

			bool shortMessage(std::uint32_t packed) override
			{
				const int status = int(packed & 0xFF), d1 = int((packed >> 8) & 0x7F), d2 = int((packed >> 16) & 0x7F);
				const int channel = status & 0x0F;
				switch (status & 0xF0)
				{
				case 0x80: fluid_synth_noteoff(m_synth, channel, d1); return true;
				case 0x90:
					// Velocity 0 is a note-off; FluidSynth reports one for a note not sounding as a failure.
					if (d2 == 0)
						fluid_synth_noteoff(m_synth, channel, d1);
					else
						fluid_synth_noteon(m_synth, channel, d1, d2);
					return true;
				case 0xA0: return fluid_synth_key_pressure(m_synth, channel, d1, d2) == FLUID_OK;
				case 0xB0: return fluid_synth_cc(m_synth, channel, d1, d2) == FLUID_OK;
				case 0xC0: return fluid_synth_program_change(m_synth, channel, d1) == FLUID_OK;
				case 0xD0: return fluid_synth_channel_pressure(m_synth, channel, d1) == FLUID_OK;
				case 0xE0: return fluid_synth_pitch_bend(m_synth, channel, d1 | (d2 << 7)) == FLUID_OK;
				default:
					if (status == 0xFF)
						return fluid_synth_system_reset(m_synth) == FLUID_OK;
					// Other system messages mean nothing to a synthesiser.
					return true;
				}
			}

			bool longMessage(const std::uint8_t* bytes, std::size_t size) override
			{
				if (size < 2 || bytes[0] != 0xF0)
					return false;
				// FluidSynth takes the message without its framing bytes.
				const std::size_t end = bytes[size - 1] == 0xF7 ? size - 1 : size;
				return fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(bytes + 1), int(end - 1), nullptr, nullptr,
					nullptr, 0) == FLUID_OK;
			}

		private:
			std::shared_ptr<Mixer> m_mixer;
			fluid_settings_t* m_settings;
			fluid_synth_t* m_synth;
			VoiceId m_voice = 0;
		};

		void QuietLog(int, const char*, void*) {}
	}

	std::string DefaultSoundFont()
	{
		return "/usr/share/sounds/sf2/default-GM.sf2";
	}

	std::unique_ptr<MidiOut> OpenSynth(std::shared_ptr<Mixer> mixer, const std::string& soundFont, MidiOpenError& error)
	{
		error = MidiOpenError::NoDevice;
		if (!mixer || access(soundFont.c_str(), R_OK) != 0)
			return nullptr;
		// The engine logs the failures itself.
		static std::atomic<bool> quiet{ false };
		if (!quiet.exchange(true))
			for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
				fluid_set_log_function(level, &QuietLog, nullptr);
		error = MidiOpenError::NoMemory;
		fluid_settings_t* settings = new_fluid_settings();
		if (!settings)
			return nullptr;
		fluid_settings_setnum(settings, "synth.sample-rate", double(mixer->outputRate()));
		fluid_synth_t* synth = new_fluid_synth(settings);
		if (!synth)
		{
			delete_fluid_settings(settings);
			return nullptr;
		}
		auto out = std::make_unique<FluidSynthOut>(std::move(mixer), settings, synth);
		error = MidiOpenError::NoPort;
		if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED)
			return nullptr;
		error = MidiOpenError::NoMemory;
		if (!out->attach())
			return nullptr;
		error = MidiOpenError::None;
		return out;
	}
}
