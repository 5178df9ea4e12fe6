#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include "ITovelMidi.hpp"
#include "MidiFile.hpp"
#include "../../Platform/Audio/MidiOut.hpp"

namespace tvl
{
	// The player's waits. A wait returns early once interrupted() holds; interrupt() wakes one in progress.
	class MidiClock
	{
	public:
		virtual ~MidiClock() = default;
		virtual void wait(double ms, const std::function<bool()>& interrupted) = 0;
		virtual void interrupt() = 0;
	};

	// Sleeps on a condition until 3 ms before the deadline, then spins, so that pause and stop are prompt
	// during a long rest and the timing does not depend on the scheduler's tick.
	class SteadyMidiClock final : public MidiClock
	{
	public:
		void wait(double ms, const std::function<bool()>& interrupted) override;
		void interrupt() override;

	private:
		std::mutex m_lock;
		std::condition_variable m_wake;
	};

	class CMidi final : public ITovelMidi
	{
	public:
		// Opens the output; null with the reason when there is none.
		using OutputOpener = std::function<std::unique_ptr<platform::audio::MidiOut>(platform::audio::MidiOpenError&)>;

		// The synthesiser on the sound component's mixer and the steady clock.
		CMidi();
		// Tests: another output and clock.
		CMidi(OutputOpener opener, std::unique_ptr<MidiClock> clock);
		~CMidi() override;

		bool open() override;
		bool load(const String& path) override;
		bool play(bool loop) override;
		bool pause() override;
		bool stop() override;
		void close() override;
		bool isPlaying() override { return m_playing.load(); }
		double ticksToMillisec(uint32 ticks) override;
		Optional<double> takeVolumeChange() override;
		void setVolume(double volume) override;
		double getVolume() override { return m_volume.load(); }
		void setSpeed(double speed) override;
		double getSpeed() override { return m_speed.load(); }
		double lengthMillisec() override { return m_lengthMs; }
		double getPosition() override { return m_positionMs.load(); }
		void setPosition(double ms) override { m_positionMs.store(ms); }
		bool isPaused() override { return m_paused.load(); }
		bool sendLongMessage(const ByteArray& bytes) override;

	private:
		enum PlayMode : int { Continue = 0, Once = 1, Loop = 2 };

		// What the player thread keeps between turns.
		struct Player
		{
			std::size_t current = 0;
			bool atEnd = true;
			std::array<uint8, 16> channelVolume{};
			double volumeFactor = 1.0;
			bool fastForward = false;
			double fastForwardMs = 0.0;
			std::array<std::array<uint8, 128>, 16> held{};
		};

		void shutDown();
		void run();
		void park(Player& p);
		void rewind(Player& p);
		void endFastForward(Player& p);
		void send(Player& p, const MidiEvent& e);
		void allNotesOff();
		// Until the player reports parked.
		void waitParked();
		bool interrupted() const { return m_paused.load() || !m_playing.load(); }

		OutputOpener m_opener;
		std::unique_ptr<MidiClock> m_clock;
		std::unique_ptr<platform::audio::MidiOut> m_out;
		MidiSequence m_sequence;
		bool m_loaded = false;
		double m_lengthMs = 0.0;
		std::thread m_thread;

		std::atomic<double> m_volume{ 1.0 };
		std::atomic<double> m_speed{ 1.0 };
		std::atomic<double> m_positionMs{ 0.0 };
		std::atomic<bool> m_volumeChanged{ false };
		std::atomic<bool> m_playing{ false };
		std::atomic<bool> m_paused{ false };
		std::atomic<bool> m_parked{ false };
		std::atomic<uint32> m_tempo{ 500000 };
		std::atomic<int> m_playMode{ Continue };

		std::mutex m_parkLock;
		uint32 m_resumes = 0; // times the player left a park; under m_parkLock
		std::condition_variable m_parkWake;
	};
}
