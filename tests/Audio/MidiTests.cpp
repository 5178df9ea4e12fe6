/*
 * Tests MIDI from file bytes to sound: the parser, the player and the synthesiser output. Parser
 * cases are byte strings assembled in memory, whose parsed events are compared as one line of
 * text. The player works on its own thread, so most of its tests give it a clock they control and
 * an output that records each message with the clock's time: a test lets time run to a limit,
 * waits until the player is blocked there, then reads what was sent. The real clock serves where
 * leaving a long rest is tested, and the last test renders a note through the mixer.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <Engine/Audio/CMidi.hpp>
#include <Engine/Audio/MidiFile.hpp>
#include <Platform/Audio/Mixer.hpp>
#include <Platform/Audio/MidiOut.hpp>
#include <fmt/format.h>
#include "support/TestSupport.hpp"

using namespace tvl;
using namespace tvl::test;
namespace audio = tvl::platform::audio;

namespace
{
	using Bytes = std::vector<uint8>;

	// Standard MIDI files store numbers high byte first: 480 in two bytes becomes 01 E0.
	void PutBE(Bytes& b, uint32 v, int bytes)
	{
		for (int i = bytes - 1; i >= 0; --i)
			b.push_back(uint8(v >> (8 * i)));
	}

	// The stated length matches the events here; the case that needs a wrong one spells out the
	// chunk's bytes instead.
	Bytes Track(const Bytes& events)
	{
		Bytes b{ 'M', 'T', 'r', 'k' };
		PutBE(b, uint32(events.size()), 4);
		b.insert(b.end(), events.begin(), events.end());
		return b;
	}

	Bytes Smf(uint32 format, uint32 division, const std::vector<Bytes>& tracks)
	{
		Bytes b{ 'M', 'T', 'h', 'd', 0, 0, 0, 6 };
		PutBE(b, format, 2);
		PutBE(b, uint32(tracks.size()), 2);
		PutBE(b, division, 2);
		for (const Bytes& t : tracks)
			b.insert(b.end(), t.begin(), t.end());
		return b;
	}

	const Bytes EndOfTrack{ 0x00, 0xFF, 0x2F, 0x00 };

	Bytes Join(std::initializer_list<Bytes> parts)
	{
		Bytes b;
		for (const Bytes& p : parts)
			b.insert(b.end(), p.begin(), p.end());
		return b;
	}

	// "delta:status data1 data2" per channel event, "delta:FFtype/length" per meta, "delta:F0/length" per SysEx, "delta:F7/length" per escape.
	std::string Summary(const MidiSequence& s)
	{
		std::string out;
		for (const MidiEvent& e : s.events)
		{
			if (!out.empty())
				out += '|';
			if (e.status == 0xFF)
				out += fmt::format("{}:FF{:02X}/{}", e.deltaTicks, e.metaType, e.length);
			else if (e.status == 0xF0 || e.status == 0xF7)
				out += fmt::format("{}:{:02X}/{}", e.deltaTicks, e.status, e.length);
			else
				out += fmt::format("{}:{:02X} {:02X} {:02X}", e.deltaTicks, e.status, e.data1, e.data2);
		}
		return out;
	}
}

TEST(MidiFile, ParsesAndRefusesByteStrings)
{
	const std::string badTrack = "Midi ファイルに不正なトラックが存在します。";
	struct Case
	{
		const char* name;
		Bytes file;
		std::string events;  // empty: the file is refused
		std::string warning; // logged before the track failure, if any
	};
	// Lengths and deltas are variable-length numbers of seven bits a byte: 81 48 is 1 * 128 + 72 =
	// 200. The parsed length of a SysEx counts its F0 as well, giving 201, while an escape of
	// three bytes stays 3 because its F7 is left out. In the running status case 3C 00 has no
	// status byte and takes the 90 before it, and the C1 event takes a single data byte, shown as
	// 07 00.
	const std::vector<Case> cases = {
		{ "running status", Smf(0, 96, { Track(Join({ { 0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00, 0x05, 0xC1, 0x07, 0x00, 0x08 }, EndOfTrack })) }),
			"0:90 3C 64|16:90 3C 00|5:C1 07 00|0:C1 08 00|0:FF2F/0", "" },
		{ "short SysEx keeps its F0", Smf(0, 96, { Track(Join({ { 0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7 }, EndOfTrack })) }),
			"0:F0/4|0:FF2F/0", "" },
		{ "SysEx of 200 bytes has a two-byte length", Smf(0, 96, { Track(Join({ { 0x00, 0xF0, 0x81, 0x48 }, Bytes(199, 0x11), { 0xF7 },
			{ 0x00, 0x90, 0x3C, 0x64 }, EndOfTrack })) }), "0:F0/201|0:90 3C 64|0:FF2F/0", "" },
		{ "escape event takes its variable-length bytes", Smf(0, 96, { Track(Join({ { 0x00, 0xF7, 0x03, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3D, 0x64 },
			EndOfTrack })) }), "0:F7/3|0:90 3D 64|0:FF2F/0", "" },
		{ "escape length past the data", Smf(0, 96, { Track({ 0x00, 0xF7, 0x05, 0x01 }) }), "", "" },
		{ "variable-length delta and free-length text", Smf(0, 96, { Track(Join({ { 0x81, 0x00, 0xFF, 0x01, 0x02, 'h', 'i' }, EndOfTrack })) }),
			"128:FF01/2|0:FF2F/0", "" },
		{ "running status carries over meta and SysEx events",
			Smf(0, 96, { Track(Join({ { 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x10, 0x3D, 0x40, 0x00, 0xF0, 0x02, 0x7E, 0xF7,
				0x05, 0x3E, 0x40 }, EndOfTrack })) }),
			"0:80 3C 40|0:FF51/3|16:80 3D 40|0:F0/3|5:80 3E 40|0:FF2F/0", "" },
		{ "data byte after a meta event with no channel status before it",
			Smf(0, 96, { Track(Join({ { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x3C, 0x64 }, EndOfTrack })) }), "",
			"Midi ファイルのステータスバイトが不正です。" },
		{ "data byte with no status", Smf(0, 96, { Track(Join({ { 0x00, 0x3C, 0x64 }, EndOfTrack })) }), "", "Midi ファイルのステータスバイトが不正です。" },
		{ "tempo of four bytes", Smf(0, 96, { Track(Join({ { 0x00, 0xFF, 0x51, 0x04, 1, 2, 3, 4 }, EndOfTrack })) }),
			"", "Midi ファイルの固定長メタイベントのデータ長が不正です。" },
		{ "unknown meta type", Smf(0, 96, { Track(Join({ { 0x00, 0xFF, 0x30, 0x00 }, EndOfTrack })) }), "", "Midi ファイルに不正なメタイベントがあります。" },
		{ "meta length past the data", Smf(0, 96, { Track({ 0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x' }) }), "", "" },
		{ "SysEx length past the data", Smf(0, 96, { Track({ 0x00, 0xF0, 0xC8, 0x01, 0x02 }) }), "", "" },
		{ "SysEx two-byte length past the data", Smf(0, 96, { Track(Join({ { 0x00, 0xF0, 0x81, 0x48 }, Bytes(150, 0x11), EndOfTrack })) }), "", "" },
		{ "track chunk longer than the file", Smf(0, 96, { { 'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x2F, 0x00 } }), "", "" },
		{ "data end before the end of track", Smf(0, 96, { Track({ 0x00, 0x90, 0x3C, 0x64, 0x00 }) }), "", "" },
		{ "event cut in the middle", Smf(0, 96, { Track({ 0x00, 0x90, 0x3C }) }), "", "" },
		{ "not a track", Smf(0, 96, { { 'M', 'T', 'x', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00 } }), "", "" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		LogCapture log;
		MidiSequence s;
		const bool ok = ParseMidiFile(c.file.data(), c.file.size(), s);
		EXPECT_EQ(ok, !c.events.empty());
		if (ok)
		{
			EXPECT_EQ(Summary(s), c.events);
			EXPECT_EQ(log.texts().size(), 0u);
			continue;
		}
		// A refusal part way through a track must not leave the events read so far in the result.
		EXPECT_TRUE(s.events.empty());
		EXPECT_TRUE(log.sawText(LogLevel::Fail, badTrack));
		if (!c.warning.empty())
		{
			EXPECT_TRUE(log.sawText(LogLevel::Warning, c.warning));
		}
		EXPECT_EQ(log.texts().size(), c.warning.empty() ? 1u : 2u);
	}
}

TEST(MidiFile, HeaderAndWholeFileChecks)
{
	LogCapture log;
	MidiSequence s;
	const Bytes notMidi{ 'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96 };
	Bytes longHeader = Smf(0, 96, { Track(EndOfTrack) });
	// Byte 7 is the low byte of the header's length, so the header now claims seven bytes instead
	// of six.
	longHeader[7] = 7;
	EXPECT_FALSE(ParseMidiFile(notMidi.data(), notMidi.size(), s));
	EXPECT_FALSE(ParseMidiFile(longHeader.data(), longHeader.size(), s));
	EXPECT_FALSE(ParseMidiFile(notMidi.data(), 5, s));
	// What is not recognised as a MIDI file is refused without a message, unlike the faults found
	// below.
	EXPECT_EQ(log.texts().size(), 0u);

	// A tick unit of 0 and a file with nothing to play are refused instead of hanging or crashing the player.
	const Bytes zeroDivision = Smf(0, 0, { Track(Join({ { 0x00, 0x90, 0x3C, 0x64 }, EndOfTrack })) });
	EXPECT_FALSE(ParseMidiFile(zeroDivision.data(), zeroDivision.size(), s));
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Midi ファイルの時間単位 (division) が 0 です。"));
	// A track with just its end counts as having no events, so this file gets the same answer as
	// one without tracks.
	const Bytes onlyEnds = Smf(1, 96, { Track(EndOfTrack), Track(EndOfTrack) });
	const Bytes noTracks = Smf(0, 96, {});
	EXPECT_FALSE(ParseMidiFile(onlyEnds.data(), onlyEnds.size(), s));
	EXPECT_FALSE(ParseMidiFile(noTracks.data(), noTracks.size(), s));
	EXPECT_EQ(log.countText(LogLevel::Fail, "Midi ファイルにイベントがありません。"), 2u);
}

TEST(MidiFile, TracksMergeByTimeWithTiesToTheFirst)
{
	const Bytes file = Smf(1, 96,
		{ Track(Join({ { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x0A, 0x90, 0x3C, 0x64, 0x14, 0x80, 0x3C, 0x00 }, EndOfTrack })),
			Track(Join({ { 0x05, 0x91, 0x40, 0x64, 0x05, 0x91, 0x41, 0x64, 0x64, 0x81, 0x40, 0x00 }, EndOfTrack })) });
	MidiSequence s;
	ASSERT_TRUE(ParseMidiFile(file.data(), file.size(), s));
	EXPECT_EQ(s.division, 96);
	// Times: tempo 0, 90@10, 80@30 / 91 40@5, 91 41@10 (tie: the first track wins), 81@110.
	EXPECT_EQ(Summary(s), "0:FF51/3|5:91 40 64|5:90 3C 64|0:91 41 64|20:80 3C 00|80:81 40 00");
	EXPECT_EQ(s.tempoOf(s.events[0]), 500000u);
}

namespace
{
	// Time passes only when the test lets it: a wait past the limit blocks until runTo or an interruption.
	class DrivenClock final : public MidiClock
	{
	public:
		// m_pending and m_waiting are published under the lock so that blocked can tell a player
		// held at the limit from one still working. A wait ending exactly at the limit goes
		// through. If it is interrupted no time is added, so a wait begun at 1000 ms and cut short
		// leaves the clock at 1000.
		void wait(double ms, const std::function<bool()>& interrupted) override
		{
			std::unique_lock lock(m_lock);
			m_pending = ms;
			m_waiting = true;
			m_change.notify_all();
			m_change.wait(lock, [&] { return interrupted() || m_now + ms <= m_limit; });
			if (!interrupted())
				m_now += ms;
			m_waiting = false;
			m_change.notify_all();
		}
		// Taking the lock first means a waiter has either yet to test its condition or is already
		// asleep, so the notification cannot fall between the two.
		void interrupt() override
		{
			std::lock_guard lock(m_lock);
			m_change.notify_all();
		}
		double now()
		{
			std::lock_guard lock(m_lock);
			return m_now;
		}
		// The limit is a point on the clock, not a length of time: runTo(1900) with the clock at
		// 1000 lets 900 ms pass.
		void runTo(double limit)
		{
			std::lock_guard lock(m_lock);
			m_limit = limit;
			m_change.notify_all();
		}
		// Until the player waits for a time past the limit.
		bool blocked()
		{
			std::unique_lock lock(m_lock);
			// Both conditions are needed: just after runTo the player may not have woken yet, and
			// m_waiting is still set from a wait that the new limit lets through. The 20 s bound
			// turns a player that does not reach the limit into a failed test instead of a hang.
			return m_change.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting && m_now + m_pending > m_limit; });
		}

	private:
		std::mutex m_lock;
		std::condition_variable m_change;
		double m_now = 0.0, m_limit = std::numeric_limits<double>::infinity(), m_pending = 0.0;
		bool m_waiting = false;
	};

	struct Sent
	{
		double at;
		Bytes bytes;
	};

	class RecordingOut final : public audio::MidiOut
	{
	public:
		RecordingOut(std::shared_ptr<std::vector<Sent>> log, std::shared_ptr<std::mutex> lock, DrivenClock* clock)
			: m_log(std::move(log)), m_lock(std::move(lock)), m_clock(clock)
		{
		}
		bool shortMessage(std::uint32_t packed) override
		{
			// The status is in the lowest byte: 0x643C90 becomes 90 3C 64. Messages of two bytes
			// are recorded with a zero third, and a fourth byte is added just when it is not zero.
			Bytes b{ uint8(packed), uint8(packed >> 8), uint8(packed >> 16) };
			if (packed >> 24)
				b.push_back(uint8(packed >> 24));
			record(std::move(b));
			return true;
		}
		bool longMessage(const std::uint8_t* bytes, std::size_t size) override
		{
			record(Bytes(bytes, bytes + size));
			return true;
		}

	private:
		void record(Bytes b)
		{
			// The clock is read before the log is locked, so the two locks are not held together.
			// Without a clock the time is 0.
			const double at = m_clock ? m_clock->now() : 0.0;
			std::lock_guard lock(*m_lock);
			m_log->push_back({ at, std::move(b) });
		}
		std::shared_ptr<std::vector<Sent>> m_log;
		std::shared_ptr<std::mutex> m_lock;
		DrivenClock* m_clock;
	};

	bool Eventually(const std::function<bool()>& done)
	{
		for (int i = 0; i < 20000 && !done(); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return done();
	}

	class MidiPlayer : public ::testing::Test
	{
	protected:
		MidiPlayer()
		{
			auto c = std::make_unique<DrivenClock>();
			// The raw pointer is kept because ownership moves to the player below; it is valid
			// while the player keeps the clock.
			clock = c.get();
			midi = std::make_unique<CMidi>(
				[this](audio::MidiOpenError&) { return std::make_unique<RecordingOut>(sent, sentLock, clock); }, std::move(c));
		}

		bool load(const Bytes& file)
		{
			folder.write("song.mid", std::string(file.begin(), file.end()));
			return midi->load(folder.path("song.mid"));
		}

		// Emptying the log under its lock gives each call just the messages sent since the last
		// one.
		std::vector<Sent> take()
		{
			std::lock_guard lock(*sentLock);
			return std::exchange(*sent, {});
		}

		// Note messages only, as "at:status data1 data2".
		static std::vector<std::string> Notes(const std::vector<Sent>& all)
		{
			std::vector<std::string> out;
			for (const Sent& s : all)
				if (s.bytes.size() == 3 && (s.bytes[0] & 0xE0) == 0x80)
					out.push_back(fmt::format("{}:{:02X} {:02X} {:02X}", s.at, s.bytes[0], s.bytes[1], s.bytes[2]));
			return out;
		}

		static std::size_t Count(const std::vector<Sent>& all, const std::function<bool(const Bytes&)>& which)
		{
			std::size_t n = 0;
			for (const Sent& s : all)
				n += which(s.bytes) ? 1 : 0;
			return n;
		}

		static bool NoteOff(const Bytes& b) { return b.size() == 3 && (b[0] & 0xF0) == 0x80; }

		TempFolder folder;
		std::shared_ptr<std::vector<Sent>> sent = std::make_shared<std::vector<Sent>>();
		std::shared_ptr<std::mutex> sentLock = std::make_shared<std::mutex>();
		DrivenClock* clock = nullptr;
		// Declared last so that it is destroyed first, while the log, its lock and the folder
		// still exist.
		std::unique_ptr<CMidi> midi;
	};

	// 480 ticks a quarter at the default 120 bpm: 480 ticks = 500 ms.
	const Bytes FourNotes = Smf(0, 480, { Track(Join({ { 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x81, 0x70, 0x90, 0x3E,
		0x50, 0x81, 0x70, 0x80, 0x3E, 0x00 }, EndOfTrack })) });
}

TEST_F(MidiPlayer, WaitsTheDeltasAtTheSpeedSet)
{
	for (const double speed : { 1.0, 2.0 })
	{
		SCOPED_TRACE(speed);
		ASSERT_TRUE(load(FourNotes));
		take();
		midi->setSpeed(speed);
		// The clock is not reset between the two runs, so expected times count from here: at speed
		// 2 the second note starts at base + 375.
		const double base = clock->now();
		ASSERT_TRUE(midi->play(false));
		// A play-once run parks at the end with every note released.
		ASSERT_TRUE(Eventually([&] { return midi->isPaused(); }));
		const std::vector<Sent> all = take();
		std::vector<std::string> expected;
		for (const auto& [at, bytes] : std::vector<std::pair<double, const char*>>{
				 { 0, "90 3C 64" }, { 500, "80 3C 00" }, { 750, "90 3E 50" }, { 1000, "80 3E 00" } })
			expected.push_back(fmt::format("{}:{}", base + at / speed, bytes));
		std::vector<std::string> notes = Notes(all);
		// 2048 is 16 channels times 128 notes: at the end of the run that many note offs follow
		// the song's own four messages.
		ASSERT_GE(notes.size(), 4u + 2048u);
		EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + 4), expected);
		EXPECT_EQ(Count(all, NoteOff), 2u + 2048u);
		EXPECT_DOUBLE_EQ(midi->getPosition(), 1000.0 / speed);
		EXPECT_TRUE(midi->isPlaying());
	}
}

TEST_F(MidiPlayer, LengthFollowsTempoChanges)
{
	// 960 ticks at 120 bpm (1000 ms), a tempo of 250000 us, then 960 ticks (500 ms).
	ASSERT_TRUE(load(Smf(0, 480, { Track(Join({ { 0x87, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x87, 0x40, 0x90, 0x3C, 0x64 }, EndOfTrack })) })));
	EXPECT_DOUBLE_EQ(midi->lengthMillisec(), 1500.0);
	// Uses 120 bpm, the tempo at the start, although the song has a faster one later.
	EXPECT_DOUBLE_EQ(midi->ticksToMillisec(480), 500.0);
	midi->setSpeed(2.0);
	EXPECT_DOUBLE_EQ(midi->ticksToMillisec(480), 250.0);
	// The length is measured at the speed in force before load resets it.
	ASSERT_TRUE(load(FourNotes));
	// FourNotes is 960 ticks, which is 1000 ms at speed 1 and so 500 here.
	EXPECT_DOUBLE_EQ(midi->lengthMillisec(), 500.0);
	EXPECT_DOUBLE_EQ(midi->getSpeed(), 1.0);
}

TEST_F(MidiPlayer, VolumeScalesEveryChannelsController)
{
	// Channel 0 sets its own volume to 80 before its note.
	ASSERT_TRUE(load(Smf(0, 480, { Track(Join({ { 0x00, 0xB0, 0x07, 0x50, 0x00, 0x90, 0x3C, 0x64 }, EndOfTrack })) })));
	midi->setVolume(0.5);
	// The second call shows that the factor is absolute: the controllers below carry 50, not 25,
	// and are sent once.
	midi->setVolume(0.5);
	ASSERT_TRUE(midi->play(false));
	ASSERT_TRUE(Eventually([&] { return midi->isPaused(); }));
	std::vector<Bytes> controllers;
	for (const Sent& s : take())
		if ((s.bytes[0] & 0xF0) == 0xB0)
			controllers.push_back(s.bytes);
	// Sixteen volumes sent by the player, then the song's own 80 halved to 40. Releasing the notes
	// at the end must use no controller message, or the count would be higher.
	ASSERT_EQ(controllers.size(), 17u);
	for (uint8 c = 0; c < 16; ++c)
		EXPECT_EQ(controllers[c], (Bytes{ uint8(0xB0 | c), 7, 50 }));
	EXPECT_EQ(controllers[16], (Bytes{ 0xB0, 7, 40 }));
	EXPECT_FALSE(midi->takeVolumeChange().has_value());
	midi->setVolume(7.0);
	EXPECT_EQ(midi->takeVolumeChange().value(), 1.0);
}

TEST_F(MidiPlayer, PauseSeekAndPlayReStrikeHeldNotes)
{
	// Note 60 from 0 to 2000 ms, note 64 from 1000 to 3000 ms.
	ASSERT_TRUE(load(Smf(0, 480, { Track(Join({ { 0x00, 0x90, 0x3C, 0x64, 0x87, 0x40, 0x90, 0x40, 0x60, 0x87, 0x40, 0x80, 0x3C, 0x00,
		0x87, 0x40, 0x80, 0x40, 0x00 }, EndOfTrack })) })));
	clock->runTo(1500);
	ASSERT_TRUE(midi->play(false));
	// Waiting for the block makes sure the events up to 1000 ms are out before pause is called;
	// the next is at 2000, past the limit.
	ASSERT_TRUE(clock->blocked());
	EXPECT_FALSE(midi->play(false));
	ASSERT_TRUE(midi->pause());
	EXPECT_TRUE(midi->isPaused());
	// None of the song's own note offs has come yet, so these are just the pause's releases.
	EXPECT_EQ(Count(take(), NoteOff), 2048u);

	// Both notes sound at 1200 ms: the seek replays without waiting and strikes them again, then note 60 ends
	// 800 ms later. Paused time does not advance the clock.
	midi->setPosition(1200);
	// The clock stopped at 1000, which now stands for 1200 in the song. Note 60 ends at 2000, so
	// at 1800 on the clock, and note 64 at 3000, so at 2800; the limit of 1900 lies between the
	// two.
	clock->runTo(1000 + 800 + 100);
	ASSERT_TRUE(midi->play(false));
	ASSERT_TRUE(clock->blocked());
	EXPECT_EQ(Notes(take()), (std::vector<std::string>{ "1000:90 3C 64", "1000:90 40 60", "1800:80 3C 00" }));
	clock->runTo(1e9);
	ASSERT_TRUE(Eventually([&] { return midi->isPaused(); }));
	const std::vector<std::string> rest = Notes(take());
	ASSERT_GE(rest.size(), 1u);
	EXPECT_EQ(rest[0], "2800:80 40 00");
	EXPECT_DOUBLE_EQ(midi->getPosition(), 3000.0);
}

TEST_F(MidiPlayer, StopReleasesNotesAndRewinds)
{
	ASSERT_TRUE(load(FourNotes));
	EXPECT_FALSE(midi->stop());
	EXPECT_FALSE(midi->pause());
	// 600 lets the note off at 500 out and holds the player before the note at 750.
	clock->runTo(600);
	ASSERT_TRUE(midi->play(true));
	ASSERT_TRUE(clock->blocked());
	ASSERT_TRUE(midi->stop());
	EXPECT_EQ(midi->getPosition(), 0.0);
	EXPECT_EQ(Count(take(), NoteOff), 1u + 2048u);
	// From the start again, and a loop goes round.
	clock->runTo(500 + 1000 + 10);
	ASSERT_TRUE(midi->play(true));
	ASSERT_TRUE(clock->blocked());
	const std::vector<std::string> notes = Notes(take());
	// The clock stood at 500 after the interrupted wait. The loop starts over at 1500 without
	// releasing notes in between, or the list would be longer, and its next event at 2000 is past
	// the limit.
	EXPECT_EQ(notes, (std::vector<std::string>{ "500:90 3C 64", "1000:80 3C 00", "1250:90 3E 50", "1500:80 3E 00", "1500:90 3C 64" }));
	// Shut-down ends the player and releases the notes.
	midi->close();
	EXPECT_FALSE(midi->isPlaying());
	EXPECT_EQ(Count(take(), NoteOff), 2048u);
}

TEST(MidiPlayerClock, PauseStopAndCloseDoNotWaitOutALongRest)
{
	TempFolder folder;
	auto sent = std::make_shared<std::vector<Sent>>();
	auto lock = std::make_shared<std::mutex>();
	CMidi midi([&](audio::MidiOpenError&) { return std::make_unique<RecordingOut>(sent, lock, nullptr); },
		std::make_unique<SteadyMidiClock>());
	// A note, then a rest of 0x0FFFFFF0 ticks (days) before the next.
	const Bytes file = Smf(0, 96, { Track(Join({ { 0x00, 0x90, 0x3C, 0x64, 0xFF, 0xFF, 0xFF, 0x70, 0x80, 0x3C, 0x00 }, EndOfTrack })) });
	folder.write("rest.mid", std::string(file.begin(), file.end()));
	ASSERT_TRUE(midi.load(folder.path("rest.mid")));
	ASSERT_TRUE(midi.play(false));
	// The note must be out before pause is called, so that the player has reached the rest; the
	// lock is needed because the player's thread writes the list.
	const auto noteSent = [&] {
		std::lock_guard l(*lock);
		for (const Sent& s : *sent)
			if (s.bytes == Bytes{ 0x90, 0x3C, 0x64 })
				return true;
		return false;
	};
	ASSERT_TRUE(Eventually(noteSent));
	// At 120 bpm the rest lasts about 16 days, so a call that waited for it would hang the test
	// here instead of failing.
	EXPECT_TRUE(midi.pause());
	ASSERT_TRUE(midi.play(false));
	EXPECT_TRUE(midi.stop());
	ASSERT_TRUE(midi.play(false));
	midi.close();
	EXPECT_FALSE(midi.isPlaying());
}

TEST_F(MidiPlayer, DirectMessagesOnlyWithoutAFile)
{
	EXPECT_FALSE(midi->sendLongMessage({}));
	EXPECT_TRUE(midi->sendLongMessage({ 0xC0, 0x05 }));
	EXPECT_TRUE(midi->sendLongMessage({ 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 }));
	EXPECT_FALSE(midi->sendLongMessage({ 0x90, 0x3C, 0x64, 0x00 }));
	const std::vector<Sent> all = take();
	ASSERT_EQ(all.size(), 2u);
	// A two-byte program change goes out as a packed short message, hence the zero; the SysEx
	// below goes out as a long one and keeps its size.
	EXPECT_EQ(all[0].bytes, (Bytes{ 0xC0, 0x05, 0x00 }));
	EXPECT_EQ(all[1].bytes, (Bytes{ 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 }));
	ASSERT_TRUE(load(FourNotes));
	// Once a file is loaded direct messages are refused, even before it plays.
	EXPECT_FALSE(midi->sendLongMessage({ 0xC0, 0x05 }));
}

TEST(MidiOutput, OpenAndLoadFailuresAreLogged)
{
	struct Case
	{
		audio::MidiOpenError error;
		const char* text;
	};
	for (const Case c : { Case{ audio::MidiOpenError::NoDevice, "使用できる MIDI 出力デバイスがありません。" },
			 Case{ audio::MidiOpenError::NoPort, "midiOutOpen Failed: Midi ポートが見つかりませんでした。" },
			 Case{ audio::MidiOpenError::NoMemory, "midiOutOpen Failed: システムはメモリを割り当てられないか、またはロックできません。" } })
	{
		LogCapture log;
		CMidi midi([&](audio::MidiOpenError& e) -> std::unique_ptr<audio::MidiOut> { e = c.error; return nullptr; },
			std::make_unique<SteadyMidiClock>());
		EXPECT_FALSE(midi.open());
		EXPECT_FALSE(midi.load(u"/nonexistent/song.mid"));
		EXPECT_FALSE(midi.sendLongMessage({ 0xC0, 0x01 }));
		// The message appears once for each of the three calls, so the opening is tried again each
		// time.
		EXPECT_EQ(log.countText(LogLevel::Fail, c.text), 3u);
	}

	LogCapture log;
	CMidi midi([](audio::MidiOpenError&) { return std::make_unique<RecordingOut>(std::make_shared<std::vector<Sent>>(), std::make_shared<std::mutex>(), nullptr); },
		std::make_unique<SteadyMidiClock>());
	EXPECT_FALSE(midi.load(u"/nonexistent/song.mid"));
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Midi ファイルのオープンに失敗しました。"));
	EXPECT_FALSE(midi.play(false));
	EXPECT_FALSE(midi.isPlaying());
}

TEST(MidiOutput, SynthesiserSoundsANoteIntoTheMixer)
{
	auto mixer = std::make_shared<audio::Mixer>(44100, 2);
	audio::MidiOpenError error;
	std::unique_ptr<audio::MidiOut> out = audio::OpenSynth(mixer, audio::DefaultSoundFont(), error);
	ASSERT_NE(out, nullptr) << int(error);
	const auto rms = [&] {
		// A block of 4410 stereo frames is 0.1 s. Each call renders the next block, so calling rms
		// also moves the mixer on.
		std::vector<float> frames(4410 * 2);
		mixer->render(frames.data(), 4410);
		double sum = 0.0;
		for (const float f : frames)
			sum += double(f) * f;
		return std::sqrt(sum / double(frames.size()));
	};
	EXPECT_LT(rms(), 1e-4);
	EXPECT_TRUE(out->shortMessage(0x7F3C90)); // note 60, velocity 127
	// Messages play one block after they were sent, at their spacing: the note is in by the next block.
	rms();
	EXPECT_GT(rms(), 0.01);
	const uint8 gmOn[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
	EXPECT_TRUE(out->longMessage(gmOn, sizeof gmOn));

	// Without a mixer or a sound font file there is no synthesiser, and both are reported as
	// NoDevice.
	EXPECT_EQ(audio::OpenSynth(nullptr, audio::DefaultSoundFont(), error), nullptr);
	EXPECT_EQ(error, audio::MidiOpenError::NoDevice);
	EXPECT_EQ(audio::OpenSynth(mixer, "/nonexistent.sf2", error), nullptr);
	EXPECT_EQ(error, audio::MidiOpenError::NoDevice);
}
