/*
 * Plays a parsed MIDI file on a thread of its own, sending each event to a synthesizer output when
 * its time comes. load opens the output, parses the file and measures its length; play starts or
 * resumes the thread, pause and stop park it, and shutDown ends it. The threads share the flags,
 * position, tempo, volume and speed, and m_parkLock with m_parkWake carries the handshake for
 * parking and resuming. A resumed thread runs through the sequence again from its first event,
 * holding notes back, until it reaches the wanted position.
 */
#include "CMidi.hpp"
#include <algorithm>
#include <chrono>
#include <new>
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/BinaryReader.hpp"
#include "../Foundation/Time.hpp"
#include "ITovelSound.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"

namespace tvl
{
	namespace audio = platform::audio;

	ITovelMidi* ITovelMidi::Create()
	{
		return new CMidi();
	}

	// Sleeps until 3 ms before the deadline, then yields in a loop for the precise rest. A 20 ms
	// wait sleeps for about 17 ms, while a 2 ms wait is spent entirely in the loop.
	void SteadyMidiClock::wait(double ms, const std::function<bool()>& interrupted)
	{
		// Written as a negation so that NaN returns here as well as zero and negative values.
		if (!(ms > 0.0))
			return;
		using namespace std::chrono;
		const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double, std::milli>(std::min(ms, Time::MaxPreciseWaitMs)));
		{
			std::unique_lock lock(m_lock);
			m_wake.wait_until(lock, deadline - 3ms, [&] { return interrupted(); });
		}
		while (!interrupted() && steady_clock::now() < deadline)
			std::this_thread::yield();
	}

	void SteadyMidiClock::interrupt()
	{
		// Taking the lock orders the change the waiter tests against its wait.
		{
			std::lock_guard lock(m_lock);
		}
		m_wake.notify_all();
	}

	namespace
	{
		std::unique_ptr<audio::MidiOut> OpenEngineSynth(audio::MidiOpenError& error)
		{
			ITovelSound* sound = TovelEngine::Exists() ? TovelEngine::GetSound() : nullptr;
			return audio::OpenSynth(sound ? sound->sharedMixer() : nullptr, audio::DefaultSoundFont(), error);
		}

		// Puts the status in the lowest byte: Pack(0x90, 60, 100) gives 0x643C90.
		constexpr uint32 Pack(uint8 status, uint8 d1, uint8 d2) { return uint32(status) | uint32(d1) << 8 | uint32(d2) << 16; }
	}

	CMidi::CMidi() : CMidi(&OpenEngineSynth, std::make_unique<SteadyMidiClock>()) {}

	// The output opener and the clock come from outside, so the player can run without the
	// engine's mixer or real time.
	CMidi::CMidi(OutputOpener opener, std::unique_ptr<MidiClock> clock) : m_opener(std::move(opener)), m_clock(std::move(clock)) {}

	CMidi::~CMidi()
	{
		close();
	}

	bool CMidi::open()
	{
		if (m_out)
			return true;
		// Preset so that an opener that returns nothing and sets no error still ends in the
		// message for a missing device.
		audio::MidiOpenError error = audio::MidiOpenError::NoDevice;
		m_out = m_opener(error);
		if (m_out)
			return true;
		switch (error)
		{
		case audio::MidiOpenError::NoMemory:
			Log(LogLevel::Fail, u"midiOutOpen Failed: システムはメモリを割り当てられないか、またはロックできません。");
			break;
		case audio::MidiOpenError::NoPort: Log(LogLevel::Fail, u"midiOutOpen Failed: Midi ポートが見つかりませんでした。"); break;
		default: Log(LogLevel::Fail, u"使用できる MIDI 出力デバイスがありません。"); break;
		}
		return false;
	}

	// The old playback ends first, since its thread reads m_sequence. A failure from there on
	// leaves nothing loaded, and play then refuses to start.
	bool CMidi::load(const String& path)
	{
		shutDown();
		if (!open())
			return false;
		MidiSequence sequence;
		try
		{
			BinaryReader file;
			if (!file.open(path))
			{
				Log(LogLevel::Fail, u"Midi ファイルのオープンに失敗しました。");
				return false;
			}
			const MemoryReader bytes = file.loadToMemory();
			if (!ParseMidiFile(bytes.data(), std::size_t(bytes.size()), sequence))
				return false;
		}
		catch (const std::bad_alloc&)
		{
			Log(LogLevel::Fail, u"Midi ファイルのオープンに失敗しました。");
			return false;
		}
		// Must come before the measuring, because ticksToMillisec takes the division from
		// m_sequence.
		m_sequence = std::move(sequence);
		// The length is measured at the speed in force before load resets it.
		m_tempo = 500000;
		double length = 0.0;
		for (const MidiEvent& e : m_sequence.events)
		{
			// An event's delta still runs at the tempo before it. With division 480, 960 ticks at
			// 500000 add 1000 ms; if that event sets 250000, the next 480 ticks add 250 ms.
			length += ticksToMillisec(e.deltaTicks);
			if (m_sequence.isTempo(e))
				m_tempo = m_sequence.tempoOf(e);
		}
		m_lengthMs = length;
		m_loaded = true;
		m_tempo = 500000;
		m_volume = 1.0;
		m_speed = 1.0;
		// Makes the player send a volume message to all 16 channels before its first event.
		m_volumeChanged = true;
		m_positionMs = 0.0;
		return true;
	}

	// Starts the thread if there is none, resumes it if paused, and returns false if it is already
	// running.
	bool CMidi::play(bool loop)
	{
		if (!m_thread.joinable())
		{
			if (!m_loaded)
				return false;
			m_playMode = loop ? Loop : Once;
			m_paused = false;
			m_parked = false;
			// Set before the thread starts, because run returns at once when it finds this false.
			m_playing = true;
			m_thread = std::thread([this] { platform::RunGuarded("MIDI スレッド", [this] { run(); }); });
			return true;
		}
		if (!m_paused)
			return false;
		// A resume uses Continue, not Once: run takes Once at the end as a start still to be made
		// and would play the piece a second time.
		m_playMode = loop ? Loop : Continue;
		// Waits for the player to leave its park by counting, since it may park again at once (a seek past
		// the end) before this thread looks.
		std::unique_lock lock(m_parkLock);
		// Read under the lock that park holds while counting, and before the pause flag falls, so
		// the resume caused here cannot be missed.
		const uint32 resumes = m_resumes;
		m_paused = false;
		m_parkWake.notify_all();
		m_parkWake.wait(lock, [&] { return m_resumes != resumes; });
		return true;
	}

	// The flag is set before the interrupt so that the woken clock sees it. On return the player
	// has silenced its notes and is parked.
	bool CMidi::pause()
	{
		if (!m_thread.joinable())
			return false;
		m_paused = true;
		m_clock->interrupt();
		waitParked();
		return true;
	}

	// The thread is parked, not ended, and the next play resumes it from position 0.
	bool CMidi::stop()
	{
		if (!m_thread.joinable())
			return false;
		m_paused = true;
		m_positionMs = 0.0;
		m_clock->interrupt();
		waitParked();
		// The player may have added the delta it was starting as the flag changed.
		m_positionMs = 0.0;
		return true;
	}

	// shutDown may still send note-offs, so the output is released only afterwards.
	void CMidi::close()
	{
		shutDown();
		m_out.reset();
	}

	void CMidi::shutDown()
	{
		if (m_thread.joinable())
		{
			{
				// Under the lock the change cannot fall between park's test of the flag and its
				// sleep, where the wake-up would be lost.
				std::lock_guard lock(m_parkLock);
				m_playing = false;
			}
			m_parkWake.notify_all();
			m_clock->interrupt();
			m_thread.join();
			// Sent after the join, when the player thread can no longer add notes.
			allNotesOff();
		}
		m_playing = false;
		m_paused = false;
		m_parked = false;
		m_sequence = {};
		m_loaded = false;
	}

	double CMidi::ticksToMillisec(uint32 ticks)
	{
		if (m_sequence.division == 0)
			return 0.0;
		// The tempo is in microseconds per quarter note and the division in ticks per quarter: at
		// 500000, 240 ticks of 480 last 250 ms, or 125 ms at speed 2.
		return double(m_tempo.load()) / 1000.0 * double(ticks) / double(m_sequence.division) * (1.0 / m_speed.load());
	}

	Optional<double> CMidi::takeVolumeChange()
	{
		// The flag is cleared before the volume is read, while setVolume writes them in the
		// opposite order. A change made in between is either read now or flagged for the next
		// call.
		if (m_volumeChanged.exchange(false))
			return m_volume.load();
		return none;
	}

	void CMidi::setVolume(double volume)
	{
		volume = std::clamp(volume, 0.0, 1.0);
		if (volume != m_volume.exchange(volume))
			m_volumeChanged = true;
	}

	void CMidi::setSpeed(double speed)
	{
		// The lower bound keeps the division in ticksToMillisec away from zero. A wait already
		// running keeps its length.
		m_speed = std::clamp(speed, 0.1, 10.0);
	}

	// Works only while no sequence is loaded, and opens the output if needed. A message starting
	// with 0xF0 goes out whole; others may have at most three bytes.
	bool CMidi::sendLongMessage(const ByteArray& bytes)
	{
		if (!open())
			return false;
		if (m_loaded || bytes.empty())
			return false;
		if (bytes[0] == 0xF0)
			return m_out->longMessage(bytes.data(), bytes.size());
		if (bytes.size() > 3)
			return false;
		uint32 packed = 0;
		// The first byte lands lowest, as in Pack: C0 05 becomes 0x05C0.
		for (std::size_t i = 0; i < bytes.size(); ++i)
			packed |= uint32(bytes[i]) << (8 * i);
		return m_out->shortMessage(packed);
	}

	// Sends a note-off for each of the 128 notes on 16 channels, 2048 messages, so no record of
	// the sounding notes is needed.
	void CMidi::allNotesOff()
	{
		for (uint8 c = 0; c < 16; ++c)
			for (uint8 n = 0; n < 128; ++n)
				m_out->shortMessage(Pack(uint8(0x80 | c), n, 0));
	}

	void CMidi::waitParked()
	{
		std::unique_lock lock(m_parkLock);
		m_parkWake.wait(lock, [&] { return m_parked.load(); });
	}

	// Announces the park to waitParked, sleeps until resumed or shut down, then counts the resume
	// for play. Both sides wait on m_parkWake, hence notify_all. Rewinding comes last so that a
	// position changed while parked is honoured.
	void CMidi::park(Player& p)
	{
		{
			std::unique_lock lock(m_parkLock);
			m_parked = true;
			m_parkWake.notify_all();
			m_parkWake.wait(lock, [&] { return !m_paused.load() || !m_playing.load(); });
			m_parked = false;
			++m_resumes;
		}
		m_parkWake.notify_all();
		rewind(p);
	}

	// Jumping straight to the position would skip the controller and program changes before it, so
	// the sequence is run again from its first event without waiting.
	void CMidi::rewind(Player& p)
	{
		p.fastForward = true;
		p.fastForwardMs = 0.0;
		for (auto& channel : p.held)
			channel.fill(0);
		p.current = 0;
		p.atEnd = false;
	}

	void CMidi::run()
	{
		Player p;
		// Stands for each channel's volume until the sequence sends controller 7 for it.
		p.channelVolume.fill(100);
		const std::vector<MidiEvent>& events = m_sequence.events;
		for (;;)
		{
			if (!m_playing)
				return;
			if (p.atEnd)
			{
				if (m_playMode == Continue)
				{
					// A play-once run has reached the end: park there until play, stop or shut-down.
					allNotesOff();
					m_paused = true;
					park(p);
					if (!m_playing)
						return;
				}
				else
				{
					// Round again (or the first start): a seek past the end is over.
					if (p.fastForward)
						endFastForward(p);
					p.current = 0;
					p.atEnd = false;
					setPosition(0.0);
				}
				int once = Once;
				// Turns Once into Continue after its start, so the next end parks the player; Loop
				// is left alone and goes round again.
				m_playMode.compare_exchange_strong(once, Continue);
			}
			if (m_paused)
			{
				allNotesOff();
				park(p);
				continue;
			}

			const MidiEvent& e = events[p.current];
			if (e.deltaTicks != 0)
			{
				double ms = ticksToMillisec(e.deltaTicks);
				// Fast-forward ends before the first event past the wanted position, which then waits out the
				// rest of its delta: that event belongs after the position, not at it.
				if (p.fastForward && p.fastForwardMs + ms > m_positionMs.load())
				{
					// With position 1000 and 900 ms already skipped, a delta of 250 ms leaves 900
					// + 250 - 1000 = 150 ms to wait.
					ms = p.fastForwardMs + ms - m_positionMs.load();
					endFastForward(p);
				}
				if (p.fastForward)
				{
					p.fastForwardMs += ms;
				}
				else
				{
					// Counted before the wait, so during it the position already shows the time of
					// the coming event.
					m_positionMs.fetch_add(ms);
					m_clock->wait(ms, [this] { return interrupted(); });
					// Cut short by pause, stop or shut-down: the next turn parks or ends, and resuming
					// fast-forwards through this event.
					if (interrupted())
						continue;
				}
			}
			if (const Optional<double> v = takeVolumeChange())
			{
				// Changes are picked up between events. Each channel's own volume is scaled, so
				// 100 at a factor of 0.5 is sent as 50.
				p.volumeFactor = *v;
				for (uint8 c = 0; c < 16; ++c)
					m_out->shortMessage(Pack(uint8(0xB0 | c), 7, uint8(double(p.channelVolume[c]) * p.volumeFactor)));
			}
			send(p, e);
			if (++p.current == events.size())
				p.atEnd = true;
		}
	}

	void CMidi::send(Player& p, const MidiEvent& e)
	{
		// Meta events are not sent to the output; a tempo change only alters how the following
		// deltas are converted.
		if (e.status == 0xFF)
		{
			if (m_sequence.isTempo(e))
				m_tempo = m_sequence.tempoOf(e);
			return;
		}
		if (e.status == 0xF0)
		{
			m_out->longMessage(m_sequence.dataOf(e), e.length);
			return;
		}
		// Escaped bytes are no message of their own: the output takes whole SysEx messages only.
		if (e.status == 0xF7)
			return;
		const uint8 kind = e.status & 0xF0, channel = e.status & 0x0F;
		uint8 value = e.data2;
		if (kind == 0xB0 && e.data1 == 7)
		{
			// The unscaled value is kept so that a later change of the overall volume starts from
			// it and not from an already scaled one.
			p.channelVolume[channel] = e.data2;
			value = uint8(double(e.data2) * p.volumeFactor);
		}
		// While fast-forwarding, notes are only recorded by velocity. A note-on with velocity 0
		// means note-off and clears its entry by the same store. Other channel messages go out at
		// once.
		if (p.fastForward && kind == 0x80)
			p.held[channel][e.data1 & 0x7F] = 0;
		else if (p.fastForward && kind == 0x90)
			p.held[channel][e.data1 & 0x7F] = e.data2;
		else
			m_out->shortMessage(Pack(e.status, e.data1, value));
	}

	// Sounds the notes still held at the position with their recorded velocities, so a note begun
	// earlier is heard after a resume. The table itself is cleared by rewind.
	void CMidi::endFastForward(Player& p)
	{
		for (uint8 c = 0; c < 16; ++c)
			for (uint8 n = 0; n < 128; ++n)
				if (p.held[c][n] != 0)
					m_out->shortMessage(Pack(uint8(0x90 | c), n, p.held[c][n]));
		p.fastForward = false;
	}
}
