/*
 * Plays MIDI by rendering FluidSynth into the mixer. OpenSynth loads the library on demand, builds
 * a Synth with its SoundFont and wraps it in a FluidSynthOut, which attaches it to the mixer as a
 * stream voice. Messages are checked there, stamped and queued by post on the sender's thread,
 * then taken by pull on the mixing thread, which renders up to the moment of a message before
 * applying it. The incoming queue is the state both sides share, guarded by m_lock.
 */
#include "MidiOut.hpp"
#include <fluidsynth.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>
#include "../Library/SharedLibrary.hpp"
#include "Mixer.hpp"

namespace tvl::platform::audio
{
	namespace
	{
		using Clock = std::chrono::steady_clock;

// The synthesiser's functions the engine calls.
#define TOVEL_FLUID_FUNCTIONS(X) \
	X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum) X(new_fluid_synth) X(delete_fluid_synth) \
	X(fluid_synth_sfload) X(fluid_synth_write_float) X(fluid_synth_sysex) X(fluid_synth_noteon) X(fluid_synth_noteoff) \
	X(fluid_synth_key_pressure) X(fluid_synth_cc) X(fluid_synth_program_change) X(fluid_synth_channel_pressure) \
	X(fluid_synth_pitch_bend) X(fluid_synth_system_reset) X(fluid_set_log_function)

		struct FluidSynthApi
		{
// The pointer type comes from the header's declaration, so a call through the table is checked
// like a direct one.
#define TOVEL_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
			TOVEL_FLUID_FUNCTIONS(TOVEL_FLUID_MEMBER)
#undef TOVEL_FLUID_MEMBER
		};

		// FluidSynth and the sound libraries under it take tens of milliseconds to load: it is loaded when a
		// synthesiser is first opened, and stays. Null when it cannot be loaded.
		const FluidSynthApi* Fluid()
		{
			static std::mutex mutex;
			// Never unloaded, not even at exit, when threads of the sound libraries under it may still run.
			static SharedLibrary& library = *new SharedLibrary;
			static FluidSynthApi api;
			static bool loaded = false;
			std::lock_guard lock(mutex);
			// After a failure loaded stays false, so the next open tries again.
			if (!loaded && library.open(SynthLibraryName))
			{
				// The table counts as loaded only when every name was found; one missing function
				// closes the library.
				bool all = true;
#define TOVEL_FLUID_LOAD(name) all = (api.name = library.function<decltype(&::name)>(#name)) != nullptr && all;
				TOVEL_FLUID_FUNCTIONS(TOVEL_FLUID_LOAD)
#undef TOVEL_FLUID_LOAD
				loaded = all;
				if (!all)
					library.close();
			}
			return loaded ? &api : nullptr;
		}

		struct Message
		{
			Clock::time_point at;
			std::uint32_t packed = 0;
			std::vector<std::uint8_t> sysex; // without its F0 and F7
		};

		// The synthesiser as the mixer's streaming source. Messages are stamped when sent and played at the
		// same spacing one mixer block later, so their timing does not snap to the mixer's blocks.
		class Synth final : public StreamSource
		{
		public:
			// Takes ownership of the settings and the synthesiser.
			Synth(const FluidSynthApi& fluid, fluid_settings_t* settings, fluid_synth_t* synth, uint32 rate)
				: m_fluid(fluid), m_settings(settings), m_synth(synth), m_rate(rate)
			{
			}
			~Synth() override
			{
				// The synthesiser goes before the settings it was created from.
				m_fluid.delete_fluid_synth(m_synth);
				m_fluid.delete_fluid_settings(m_settings);
			}
			fluid_synth_t* synth() { return m_synth; }

			void post(Message m)
			{
				// Stamped before taking the lock, so waiting for it does not shift the message's
				// time.
				m.at = Clock::now();
				std::lock_guard lock(m_lock);
				m_incoming.push_back(std::move(m));
			}

			uint32 pull(float* interleaved, uint32 frames) override
			{
				const Clock::time_point now = Clock::now();
				{
					// Never wait on a sender: what cannot be taken now plays one block later.
					std::unique_lock lock(m_lock, std::try_to_lock);
					// m_due is empty here, so the swap also hands its spare capacity back to the
					// senders.
					if (lock && m_due.empty())
						std::swap(m_due, m_incoming);
				}
				// The block stands for the time just before now. With 480 frames at 48000 Hz it
				// begins 10 ms ago, so a message sent 4 ms ago lands 6 ms in, at about frame 288.
				const double blockStart = seconds(now) - double(frames) / double(m_rate);
				uint32 done = 0;
				for (const Message& m : m_due)
				{
					const double at = (seconds(m.at) - blockStart) * double(m_rate);
					// A message older than the block applies at its first frame, and one stamped
					// after now at its end.
					const uint32 offset = at <= 0.0 ? 0 : (at >= double(frames) ? frames : uint32(at));
					// An offset at or behind what is already rendered adds no frames; the message
					// then applies at the current position.
					if (offset > done)
					{
						render(interleaved + 2 * done, offset - done);
						done = offset;
					}
					apply(m);
				}
				m_due.clear();
				render(interleaved + 2 * done, frames - done);
				return frames;
			}

		private:
			static double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

			void render(float* interleaved, uint32 frames)
			{
				// Left and right share one buffer, starting at 0 and 1 with a stride of 2.
				if (frames > 0)
					m_fluid.fluid_synth_write_float(m_synth, int(frames), interleaved, 0, 2, interleaved, 1, 2);
			}

			void apply(const Message& m)
			{
				if (!m.sysex.empty())
				{
					m_fluid.fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(m.sysex.data()), int(m.sysex.size()), nullptr,
						nullptr, nullptr, 0);
					return;
				}
				// For example 0x403C90 gives status 0x90, d1 60 and d2 64: note-on for key 60 on
				// channel 0 with velocity 64.
				const int status = int(m.packed & 0xFF), d1 = int((m.packed >> 8) & 0x7F), d2 = int((m.packed >> 16) & 0x7F);
				const int channel = status & 0x0F;
				switch (status & 0xF0)
				{
				case 0x80: m_fluid.fluid_synth_noteoff(m_synth, channel, d1); break;
				// Velocity 0 is a note-off.
				case 0x90: d2 == 0 ? m_fluid.fluid_synth_noteoff(m_synth, channel, d1) : m_fluid.fluid_synth_noteon(m_synth, channel, d1, d2); break;
				case 0xA0: m_fluid.fluid_synth_key_pressure(m_synth, channel, d1, d2); break;
				case 0xB0: m_fluid.fluid_synth_cc(m_synth, channel, d1, d2); break;
				case 0xC0: m_fluid.fluid_synth_program_change(m_synth, channel, d1); break;
				case 0xD0: m_fluid.fluid_synth_channel_pressure(m_synth, channel, d1); break;
				// Two 7-bit halves, low first: d1 0 and d2 64 give 8192, the centre of the bend
				// range.
				case 0xE0: m_fluid.fluid_synth_pitch_bend(m_synth, channel, d1 | (d2 << 7)); break;
				default:
					// Of the system messages only a reset means something to a synthesiser.
					if (status == 0xFF)
						m_fluid.fluid_synth_system_reset(m_synth);
					break;
				}
			}

			const FluidSynthApi& m_fluid;
			fluid_settings_t* m_settings;
			fluid_synth_t* m_synth;
			const uint32 m_rate;
			std::mutex m_lock;
			std::vector<Message> m_incoming; // under m_lock
			std::vector<Message> m_due;      // mixing thread only
		};

		class FluidSynthOut final : public MidiOut
		{
		public:
			FluidSynthOut(std::shared_ptr<Mixer> mixer, std::shared_ptr<Synth> synth) : m_mixer(std::move(mixer)), m_synth(std::move(synth)) {}
			~FluidSynthOut() override
			{
				// m_voice is 0 when attach got no voice.
				if (m_voice)
					m_mixer->destroyVoice(m_voice);
			}
			bool attach()
			{
				// The source runs at the mixer's own rate with a ratio of 1, so the mixer steps
				// one source frame per output frame.
				m_voice = m_mixer->createStreamVoice(2, m_mixer->outputRate(), 1.0f, m_synth);
				return m_voice && m_mixer->start(m_voice);
			}

			bool shortMessage(std::uint32_t packed) override
			{
				// The first byte must be a status byte; data bytes relying on an earlier status
				// are refused.
				if ((packed & 0x80) == 0)
					return false;
				m_synth->post({ {}, packed & 0xFFFFFF, {} });
				return true;
			}

			bool longMessage(const std::uint8_t* bytes, std::size_t size) override
			{
				if (size < 2 || bytes[0] != 0xF0)
					return false;
				// FluidSynth takes the message without its framing bytes.
				const std::size_t end = bytes[size - 1] == 0xF7 ? size - 1 : size;
				// An empty payload must not be queued, since apply tells the two kinds of message
				// apart by whether sysex is empty.
				if (end <= 1)
					return false;
				// F0 7E 7F 09 01 F7 has size 6 and end 5, which leaves the four bytes between the
				// framing. The time is filled in by post.
				m_synth->post({ {}, 0xF0, std::vector<std::uint8_t>(bytes + 1, bytes + end) });
				return true;
			}

		private:
			std::shared_ptr<Mixer> m_mixer;
			std::shared_ptr<Synth> m_synth;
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
		// The error is set ahead of each stage, so an early return already carries its reason.
		error = MidiOpenError::NoDevice;
		if (!mixer || access(soundFont.c_str(), R_OK) != 0)
			return nullptr;
		const FluidSynthApi* api = Fluid();
		if (!api)
			return nullptr;
		const FluidSynthApi& fluid = *api;
		// The engine logs the failures itself.
		static std::atomic<bool> quiet{ false };
		// exchange lets one caller alone install the log functions, even when several open at
		// once.
		if (!quiet.exchange(true))
			for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
				fluid.fluid_set_log_function(level, &QuietLog, nullptr);
		error = MidiOpenError::NoMemory;
		fluid_settings_t* settings = fluid.new_fluid_settings();
		if (!settings)
			return nullptr;
		fluid.fluid_settings_setnum(settings, "synth.sample-rate", double(mixer->outputRate()));
		fluid_synth_t* handle = fluid.new_fluid_synth(settings);
		if (!handle)
		{
			// No Synth owns the settings yet, so they are freed by hand.
			fluid.delete_fluid_settings(settings);
			return nullptr;
		}
		// From here the Synth owns both handles, and the later failure returns free them through
		// it.
		auto synth = std::make_shared<Synth>(fluid, settings, handle, mixer->outputRate());
		error = MidiOpenError::NoPort;
		// The SoundFont is loaded before attach, while the mixing thread cannot yet use the
		// synthesiser.
		if (fluid.fluid_synth_sfload(handle, soundFont.c_str(), 1) == FLUID_FAILED)
			return nullptr;
		auto out = std::make_unique<FluidSynthOut>(std::move(mixer), std::move(synth));
		error = MidiOpenError::NoMemory;
		if (!out->attach())
			return nullptr;
		error = MidiOpenError::None;
		return out;
	}
}
