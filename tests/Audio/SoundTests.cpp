/*
 * Plays sounds through the engine's sound component and checks the mixed samples, the reported
 * positions and the request states. Nothing runs by itself: render() pulls frames from the offline
 * mixer and so moves the voices on, while update() is the tick that moves fades along the hand-set
 * clock and finishes requests whose sound ran out. Most position checks use an index wave, whose
 * frame n carries the value n on the left, so the output tells which source frame was played. The
 * later tests cover the Sound value class on top of the component, down to a Sound that outlives
 * its engine.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <Engine/Audio/CXAudio28.hpp>
#include <Engine/Audio/Sound.hpp>
#include <Engine/Foundation/Time.hpp>
#include "AudioTestSupport.hpp"
#include "Core/CoreTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	// The time in milliseconds that the engine is told. It moves when a test changes it, and being
	// 32 bits wide it wraps like a real tick count.
	uint32 g_now = 0;
	// Counts the calls of Now(), so that a test can show that an update() did not look at the
	// clock.
	uint32 g_clockReads = 0;
	uint32 Now()
	{
		++g_clockReads;
		return g_now;
	}

	// The engine with its sound component mixing offline at 48 kHz, a driven clock and no update thread.
	class SoundTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The clock is replaced before the engine is built, so that the engine never starts
			// out on real time.
			g_now = 1000;
			Time::SetMillisecondSourceForTesting(&Now);
			engine.emplace(std::vector<std::string>{ "zero" });
			ASSERT_TRUE(engine->logger().init());
			// An unchecked downcast: it holds as long as the engine's sound component is a
			// CXAudio28.
			sound = static_cast<CXAudio28*>(TovelEngine::GetSound());
			// The offline mixer is chosen before init(). Its 48000 Hz is also the rate of the
			// index waves, so at speed 1 one output frame is one source frame.
			sound->useOfflineMixer(48000);
			ASSERT_TRUE(sound->init());
		}
		void TearDown() override
		{
			// The engine goes while the test clock is still installed; sound must not be used
			// after this.
			engine.reset();
			Time::SetMillisecondSourceForTesting(nullptr);
		}

		void render(uint32 frames)
		{
			// Two floats per frame, interleaved: out[2 * k] is the left sample of frame k and
			// out[2 * k + 1] the right. Zeroing first keeps samples of an earlier call out of the
			// checks.
			out.assign(std::size_t(frames) * 2, 0.0f);
			sound->mixer()->render(out.data(), frames);
		}
		// Gives the source frame heard at each output frame. This holds for one index sound at
		// full volume; two at once would add up to a meaningless index.
		std::vector<uint32> indices(uint32 frames)
		{
			render(frames);
			std::vector<uint32> idx(frames);
			for (uint32 k = 0; k < frames; ++k)
				idx[k] = IndexOf(&out[2 * k]);
			return idx;
		}
		uint32 nextIndex()
		{
			// This renders a frame, so asking moves the sound on by one: after 480 frames it
			// returns 480 and leaves the position at 481.
			return indices(1)[0];
		}
		// The loudest sample of the last render(). The start counts floats, not frames: peak(1000)
		// skips the first 500 frames.
		float peak(std::size_t from = 0) const
		{
			float p = 0.0f;
			for (std::size_t i = from; i < out.size(); ++i)
				p = std::max(p, std::abs(out[i]));
			return p;
		}
		bool logged(const std::string& text) const { return engine->log().find(text) != std::string::npos; }

		uint32 indexSound(std::size_t frames)
		{
			// The 4.0 is the highest speed the sound may be set to, and false makes it a plain
			// sound, not a 3D one.
			const uint32 id = sound->create(IndexWave(frames, 48000), 4.0, false);
			sound->update();
			return id;
		}

		// An optional, so that SetUp() and TearDown() decide when the engine is built and
		// destroyed.
		std::optional<coretest::LoggedEngine> engine;
		CXAudio28* sound = nullptr;
		std::vector<float> out;
	};

	// A steady level: a change heard in the output then comes from the gain and not from the wave.
	// 16384 / 32768 comes out as 0.5.
	Wave Constant(std::size_t frames, int16 left, int16 right)
	{
		Wave w(frames, 48000);
		for (WaveSample& s : w)
			s = { left, right };
		return w;
	}
}

TEST_F(SoundTest, PlayPauseStopAndTheEndOfASound)
{
	const uint32 id = indexSound(100000);
	ASSERT_NE(id, 0u);
	EXPECT_FALSE(sound->isPlaying(id));
	EXPECT_EQ(sound->posSample(id), 0u);

	EXPECT_TRUE(sound->play(id, 0));
	EXPECT_TRUE(sound->isPlaying(id));
	EXPECT_EQ(indices(480)[479], 479u);
	EXPECT_EQ(sound->posSample(id), 480u);
	sound->play(id, 0); // ignored while playing
	EXPECT_EQ(nextIndex(), 480u);

	sound->pause(id, 0);
	render(100);
	EXPECT_EQ(peak(), 0.0f);
	EXPECT_EQ(sound->posSample(id), 481u);
	sound->play(id, 0);
	EXPECT_EQ(nextIndex(), 481u) << "pause then play continues";

	sound->stop(id, 0);
	EXPECT_EQ(sound->posSample(id), 0u);
	sound->play(id, 0);
	EXPECT_EQ(nextIndex(), 0u) << "stop then play starts over";

	// A sound that ran out: the request finishes and play starts it from frame 0.
	const uint32 shortId = indexSound(1000);
	// The first sound has to be silent here, or its samples would be added to the indices read
	// below.
	sound->stop(id, 0);
	sound->play(shortId, 0);
	// 200 frames more than the sound has; the update() that follows is what turns the request to
	// Finished.
	render(1200);
	sound->update();
	EXPECT_EQ(sound->requestState(shortId).phase, RequestPhase::Finished);
	EXPECT_FALSE(sound->isPlaying(shortId));
	sound->play(shortId, 0);
	EXPECT_EQ(indices(10), (std::vector<uint32>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST_F(SoundTest, LoopsAndSeeks)
{
	const uint32 id = indexSound(5000);
	sound->setLoop(id, true, 1000, 2000);
	sound->play(id, 0);
	const std::vector<uint32> idx = indices(2500);
	// The loop end is exclusive: frame 1999 is followed by 1000, not by 2000. After 2500 frames
	// the position is 2500 - 1000 = 1500.
	EXPECT_EQ(idx[1999], 1999u);
	EXPECT_EQ(idx[2000], 1000u);
	EXPECT_EQ(sound->posSample(id), 1500u);

	// After the loop has wrapped, a seek still lands where asked and is reported there.
	sound->setPosSample(id, 1200);
	EXPECT_EQ(sound->posSample(id), 1200u);
	EXPECT_EQ(nextIndex(), 1200u);
	EXPECT_EQ(sound->posSample(id), 1201u);
	// A seek may go in front of the loop region; playback then runs on from 300.
	sound->setPosSample(id, 300);
	EXPECT_EQ(sound->posSample(id), 300u);
	EXPECT_EQ(nextIndex(), 300u);
	// At or past the loop end nothing happens.
	sound->setPosSample(id, 2000);
	EXPECT_EQ(nextIndex(), 301u);

	// setLoop stops the sound at frame 0; its play request finishes at the next tick.
	sound->setLoop(id, true, 0, 100);
	EXPECT_FALSE(sound->isPlaying(id));
	EXPECT_EQ(sound->posSample(id), 0u);
	sound->update();
	EXPECT_EQ(sound->requestState(id).phase, RequestPhase::Finished);
	sound->play(id, 0);
	EXPECT_EQ(nextIndex(), 0u);

	// Past the last frame of a sound that does not loop, the buffer is refused.
	const uint32 once = indexSound(100);
	// The last frame is 99, so 100 leaves nothing to submit.
	sound->setPosSample(once, 100);
	EXPECT_TRUE(logged("<p class=\"fail\">Sound: SubmitSourceBuffer failed</p>"));
	EXPECT_FALSE(sound->isPlaying(once));
}

TEST_F(SoundTest, AnEmptyLoopRegionLoopsToTheEnd)
{
	const uint32 id = indexSound(1000);
	// An end in front of the begin is raised to it, giving the empty range 100 to 100, which plays
	// as a loop from 100 to the last frame. 1050 frames are 1000 up to the end and 50 more from
	// 100, hence position 150.
	sound->setLoop(id, true, 100, 50);
	EXPECT_EQ(sound->getLoopRange(id), (SoundLoopRange{ 100, 100 }));
	sound->play(id, 0);
	const std::vector<uint32> idx = indices(1050);
	EXPECT_EQ(idx[999], 999u);
	EXPECT_EQ(idx[1000], 100u);
	EXPECT_EQ(sound->posSample(id), 150u);
}

TEST_F(SoundTest, FadesFollowTheClock)
{
	const uint32 id = sound->create(Constant(480000, 16384, 16384), 1.0, false);
	sound->play(id, 0);
	render(64);
	EXPECT_FLOAT_EQ(out[126], 0.5f);

	// A fade of 1000 ms: after 500 ms the factor is 0.5, the voice level 0.5 * 0.5 = 0.25 and the
	// sample 0.5 * 0.25 = 0.125. It is read at frame 999, well after the step to the new level.
	sound->pause(id, 1000);
	EXPECT_EQ(sound->requestState(id).phase, RequestPhase::Fading);
	g_now += 500;
	sound->update();
	EXPECT_DOUBLE_EQ(sound->requestState(id).factor, 0.5);
	render(1000);
	EXPECT_FLOAT_EQ(out[1998], 0.5f * 0.25f) << "the voice level is the factor squared";
	sound->pause(id, 0); // a second pause is ignored
	// The request is still the fading one, so the immediate pause neither cut the fade short nor
	// replaced it.
	EXPECT_EQ(sound->requestState(id).request, SoundRequest::PauseFadeOut);
	g_now += 500;
	sound->update();
	EXPECT_EQ(sound->requestState(id).phase, RequestPhase::Applied);
	EXPECT_FALSE(sound->isPlaying(id));

	// A fading stop interrupted by a plain play restarts from frame 0 at full level.
	const uint32 idx = indexSound(100000);
	sound->play(idx, 0);
	render(2000);
	sound->stop(idx, 1000);
	g_now += 300;
	sound->update();
	sound->play(idx, 0);
	EXPECT_DOUBLE_EQ(sound->requestState(idx).factor, 1.0);
	EXPECT_EQ(sound->posSample(idx), 0u);

	// Fade-in rises with the clock; a negative fade is none.
	sound->stop(idx, 0);
	sound->play(idx, 1000);
	EXPECT_EQ(sound->requestState(idx).factor, 0.0);
	g_now += 250;
	sound->update();
	EXPECT_DOUBLE_EQ(sound->requestState(idx).factor, 0.25);
	// With a negative time the request is Pause and not PauseFadeOut, and it is applied without
	// waiting for a tick.
	sound->pause(idx, -5);
	EXPECT_EQ(sound->requestState(idx).request, SoundRequest::Pause);
	EXPECT_EQ(sound->requestState(idx).phase, RequestPhase::Applied);
}

// Also where the stored factor is 0 already: a new sound's voice, and one that played and was stopped.
TEST_F(SoundTest, AFadeInStartsFromSilence)
{
	for (const bool playedBefore : { false, true })
	{
		const uint32 id = sound->create(Constant(480000, 16384, 16384), 1.0, false);
		sound->update();
		if (playedBefore)
		{
			sound->play(id, 0);
			render(480);
			sound->stop(id, 0);
		}
		sound->play(id, 1000);
		// 960 frames are 20 ms of sound without an update(), so the factor is still the 0 that
		// play() set.
		render(960); // until the next tick
		EXPECT_EQ(peak(), 0.0f) << playedBefore;
		g_now += 500;
		sound->update();
		render(512);
		EXPECT_LT(out[0], 0.01f) << playedBefore << ": the step to the new level is ramped";
		EXPECT_FLOAT_EQ(out[1022], 0.5f * 0.25f) << playedBefore;
		// Silences this round's voice, so that the next round hears its own sound alone.
		sound->stop(id, 0);
	}
}

// Music that fades in and plays for weeks: the fade is right across the 32-bit tick's wrap, and once done it reads
// no clock, so neither 2^31 ms (a negative span) nor 2^32 ms (a span from 0 again) later changes its level.
TEST_F(SoundTest, FadesHoldAcrossTheTicksWrapAndEndForGood)
{
	// The second start passes 2^31 and the third wraps to 0, both 256 ms on: the check at 250 ms
	// falls just before that point and the one at 1000 ms after it.
	for (const uint32 t0 : { 1000u, 0x7FFFFF00u, 0xFFFFFF00u })
	{
		g_now = t0;
		const uint32 id = sound->create(Constant(48000, 16384, 16384), 1.0, false);
		sound->update();
		sound->play(id, 1000);
		g_now += 250;
		sound->update();
		EXPECT_DOUBLE_EQ(sound->requestState(id).factor, 0.25) << t0;
		g_now += 750;
		sound->update();
		EXPECT_DOUBLE_EQ(sound->requestState(id).factor, 1.0) << t0;
		const auto weeksLater = [&](uint32 start) {
			for (const uint64 later : { uint64(1) << 31, (uint64(1) << 32) + 10 })
			{
				// The cast drops the high bits: 2^32 + 10 ms later the tick reads start + 10,
				// which a fade still being computed would take for 10 ms of progress.
				g_now = uint32(start + later);
				const uint32 reads = g_clockReads;
				sound->update();
				EXPECT_EQ(g_clockReads, reads) << t0 << " +" << later << ": a finished fade reads no clock";
			}
		};
		weeksLater(t0);
		EXPECT_DOUBLE_EQ(sound->requestState(id).factor, 1.0) << t0;
		render(600);
		EXPECT_FLOAT_EQ(out[1198], 0.5f) << t0;

		g_now = t0;
		sound->pause(id, 1000);
		g_now += 500;
		sound->update();
		EXPECT_DOUBLE_EQ(sound->requestState(id).factor, 0.5) << t0;
		g_now += 500;
		sound->update();
		EXPECT_EQ(sound->requestState(id).phase, RequestPhase::Applied) << t0;
		// The pause began at t0 and was complete at t0 + 1000, so the long spans are counted from
		// there.
		weeksLater(t0 + 1000);
		EXPECT_EQ(sound->requestState(id).factor, 0.0) << t0;
		EXPECT_FALSE(sound->isPlaying(id)) << t0;
		sound->stop(id, 0);
	}
}

TEST_F(SoundTest, SettingsAreClamped)
{
	const uint32 id = indexSound(1000);
	sound->setVolume(id, { 2.0, -1.0 });
	EXPECT_EQ(sound->getVolume(id), (SoundVolume{ 1.0, 0.0 }));
	sound->play(id, 0);
	render(600);
	EXPECT_EQ(out[2 * 599 + 1], 0.0f) << "the right channel is off";
	sound->setMasterVolume(1.5);
	EXPECT_EQ(sound->getMasterVolume(), 1.0);
	sound->setMasterVolume(-1.0);
	EXPECT_EQ(sound->getMasterVolume(), 0.0);

	const uint32 fast = sound->create(IndexWave(10, 48000), 2.0, false);
	sound->setSpeed(fast, 0.0);
	// The lower limit is XAudio2's smallest frequency ratio. The upper one is the maximum given to
	// create(), itself cut to 1024.
	EXPECT_EQ(sound->getSpeed(fast), 1.0 / 1024.0);
	sound->setSpeed(fast, 3.0);
	EXPECT_EQ(sound->getSpeed(fast), 2.0);
	EXPECT_EQ(sound->getSpeedRange(fast).min, 1.0 / 1024.0);
	EXPECT_EQ(sound->getSpeedRange(fast).max, 2.0);
	EXPECT_EQ(sound->getSpeedRange(sound->create(IndexWave(10, 48000), 5000.0, false)).max, 1024.0);

	sound->setLoop(id, true, 100, 50);
	EXPECT_EQ(sound->getLoopRange(id), (SoundLoopRange{ 100, 100 }));
	sound->setLoop(id, true, 100, 5000);
	EXPECT_EQ(sound->getLoopRange(id), (SoundLoopRange{ 100, 1000 }));
	// The sound has 1000 frames: a begin of 5000 is cut to the last one, 999, and the end of 0 is
	// then raised to the begin.
	sound->setLoop(id, false, 5000, 0);
	EXPECT_EQ(sound->getLoopRange(id), (SoundLoopRange{ 999, 999 }));
	EXPECT_FALSE(sound->isLoop(id));

	EXPECT_EQ(sound->create(Wave(), 1.0, false), 0u);
	EXPECT_TRUE(logged("<p class=\"fail\">XAudio2: 空の Wave から Sound を作成することはできません。</p>"));
	// Unknown IDs are left alone.
	EXPECT_FALSE(sound->isPlaying(777));
	sound->setLoop(777, true, 0, 5);
	EXPECT_EQ(sound->getWave(777).size(), 22050u) << "the Null sound's Wave";
}

TEST_F(SoundTest, OneShotsKeepTheTwentyNewest)
{
	const uint32 id = indexSound(48000);
	// 25 shots are fired and 20 remain, so five had to make room.
	for (int i = 0; i < 25; ++i)
		ASSERT_TRUE(sound->playMulti(id, { 0.01, 0.01 }, 1.0));
	EXPECT_EQ(sound->oneShotCount(id), 20u);

	// A finished one-shot goes at the next one-shot operation, not before.
	const uint32 tick = sound->create(Constant(100, 1000, 1000), 1.0, false);
	sound->playMulti(tick, { 1.0, 1.0 }, 1.0);
	render(200);
	EXPECT_EQ(sound->oneShotCount(tick), 1u);
	sound->pauseMulti(tick);
	EXPECT_EQ(sound->oneShotCount(tick), 0u);

	// Paused shots resume when a new one fires.
	sound->stopMulti(id);
	EXPECT_EQ(sound->oneShotCount(id), 0u);
	sound->playMulti(id, { 1.0, 1.0 }, 1.0);
	// Brings the first shot to frame 100. The render after pauseMulti() must not move it, or the
	// sum checked below would not be 100 + 0.
	render(100);
	sound->pauseMulti(id);
	render(100);
	EXPECT_EQ(peak(), 0.0f);
	sound->playMulti(id, { 1.0, 1.0 }, 1.0);
	render(1);
	EXPECT_EQ(sound->oneShotCount(id), 2u);
	// Two shots at frames 100 and 0 add up.
	EXPECT_NEAR(out[0] * 32768.0f, 100.0f, 1e-2f);

	// The speed is the one asked for, and above 1 it is also the voice's maximum.
	sound->stopMulti(id);
	sound->playMulti(id, { 1.0, 1.0 }, 3.0);
	EXPECT_EQ(indices(3), (std::vector<uint32>{ 0, 3, 6 }));
	sound->stopMulti(id);
	sound->playMulti(id, { 1.0, 1.0 }, 0.5);
	// At half speed output frame 1 lies between source frames 0 and 1, and the interpolated value
	// is 0.5. out[2] is its left sample.
	render(3);
	EXPECT_NEAR(out[2] * 32768.0f, 0.5f, 1e-3f);
}

TEST_F(SoundTest, SpatialSoundsArePlacedByTheListener)
{
	const uint32 plain = indexSound(1000);
	SoundEmitter emitter;
	SoundListener listener;
	// A sound created without the 3D flag refuses both 3D calls, and no one-shot is left behind.
	EXPECT_FALSE(sound->playMulti3D(plain, emitter, listener));
	EXPECT_FALSE(sound->set3D(plain, emitter, listener));
	EXPECT_EQ(sound->oneShotCount(plain), 0u);
	EXPECT_EQ(sound->channelMask(), 3u);

	const uint32 id = sound->create(Constant(48000, 12000, 12000), 1.0, true);
	EXPECT_TRUE(sound->isSpatial(id));
	// Fires one shot with the emitter at x, one unit ahead, and returns the left and right samples
	// of frame 511. Earlier shots are stopped first so that they don't add to the measurement.
	const auto balance = [&](double x) {
		sound->stopMulti(id);
		emitter.position = { x, 0.0, 1.0 };
		EXPECT_TRUE(sound->playMulti3D(id, emitter, listener));
		render(512);
		return std::pair{ out[2 * 511], out[2 * 511 + 1] };
	};
	const auto [leftL, leftR] = balance(-2.0);
	EXPECT_GT(leftL, 2.0f * leftR);
	const auto [rightL, rightR] = balance(2.0);
	EXPECT_GT(rightR, 2.0f * rightL);
	const auto [midL, midR] = balance(0.0);
	EXPECT_NEAR(midL, midR, 1e-6f);

	// The main voice too, and setVolume still acts on the one channel of a 3D sound.
	EXPECT_TRUE(sound->set3D(id, emitter, listener));
	sound->stopMulti(id);
	sound->setVolume(id, { 0.0, 0.0 });
	sound->play(id, 0);
	render(600);
	// The first 500 frames are skipped, as the voice may still be ramping to its new level there.
	EXPECT_EQ(peak(1000), 0.0f);

	WaveSample first[2];
	EXPECT_TRUE(sound->readSamples(id, 0, first, 2));
	// The frame's four bytes hold one float, the mean of both channels: (12000 + 12000) / 65536.
	// They are copied out because a WaveSample may not be read through a float pointer.
	float f;
	std::memcpy(&f, &first[1], 4);
	EXPECT_FLOAT_EQ(f, 24000.0f / 65536.0f) << "3D sounds keep float mono frames";
}

TEST_F(SoundTest, ReadSamplesChecksItsBounds)
{
	const uint32 id = indexSound(100);
	WaveSample buffer[16] = {};
	EXPECT_TRUE(sound->readSamples(id, 10, buffer, 0));
	EXPECT_TRUE(sound->readSamples(id, 90, buffer, 10));
	EXPECT_EQ(buffer[9], (WaveSample{ 99, 0 }));
	// An offset equal to the length is refused even for no frames, while 90 + 10 = 100 just fits.
	EXPECT_FALSE(sound->readSamples(id, 100, buffer, 0));
	EXPECT_FALSE(sound->readSamples(id, 90, buffer, 11));
	// In 32 bits 10 + 0xFFFFFFFF is 9, which would pass a plain check of the sum against the
	// length.
	EXPECT_FALSE(sound->readSamples(id, 10, buffer, 0xFFFFFFFFu)) << "offset + count must not wrap";
	EXPECT_FALSE(sound->readSamples(id, 0, nullptr, 1));
}

TEST_F(SoundTest, SoundValueClass)
{
	TempFolder folder;
	// A file that can't be loaded gives id 0, the Null sound, which still has a length and can be
	// played.
	const Sound missing(folder.path("none.wav"));
	EXPECT_EQ(missing.id(), 0u);
	EXPECT_TRUE(logged("XAudio2: 空の Wave から Sound を作成することはできません。"));
	EXPECT_EQ(missing.lengthSample(), 22050u);
	missing.play();
	render(2048);
	EXPECT_GT(peak(), 0.4f) << "the Null sound: 440 Hz at half scale";
	std::vector<float> left;
	for (std::size_t k = 0; k < 2048; ++k)
		left.push_back(out[2 * k]);
	EXPECT_NEAR(PeakFrequency(left, 48000.0), 440.0, 10.0);
	missing.stop();

	ASSERT_TRUE(IndexWave(44100, 48000).save(folder.path("index.wav")));
	const Sound looped(folder.path("index.wav"), SoundLoop(true), 0, 2.0);
	EXPECT_TRUE(looped.isLoop());
	EXPECT_EQ(sound->getLoopRange(looped.id()), (SoundLoopRange{ 0, 44100 }));
	// Here an end of 0 stands for the end of the sound, unlike in the component's own setLoop(),
	// where it is raised to the begin.
	looped.setLoop(true, 100, 0);
	EXPECT_EQ(sound->getLoopRange(looped.id()), (SoundLoopRange{ 100, 44100 }));

	const Sound slow(Tone(440.0, 1.0, 22050));
	slow.setLoopBySec(true, 0.5, 1.0);
	EXPECT_EQ(sound->getLoopRange(slow.id()), (SoundLoopRange{ 11025, 22050 }));
	SoundLoop bySeconds(true);
	bySeconds.beginSec = 0.25;
	bySeconds.endSec = 0.5;
	// 0.25 s * 22050 is 5512.5, cut to 5512. The temporary Sound lives until the end of the
	// statement, so its id is still valid for the lookup.
	EXPECT_EQ(sound->getLoopRange(Sound(Tone(440.0, 1.0, 22050), bySeconds).id()), (SoundLoopRange{ 5512, 11025 }));

	// Copies share the sound; the last one releases it.
	std::optional<Sound> first(std::in_place, IndexWave(1000, 48000));
	const uint32 id = first->id();
	Sound copy = *first;
	first.reset();
	EXPECT_EQ(sound->getWave(id).size(), 1000u);
	EXPECT_TRUE(copy.play());
	EXPECT_TRUE(copy.isPlaying());
	// Assigning another sound drops the last reference to the wave of 1000 frames.
	copy = Sound();
	EXPECT_EQ(sound->getWave(id).size(), 22050u) << "released: the lookup finds the Null sound";
}

TEST(SoundShutdown, ASoundOutlivingTheEngineReleasesNothing)
{
	// Declared outside the block, so that the engine is destroyed first while this Sound still
	// holds its id.
	std::optional<Sound> late;
	{
		coretest::LoggedEngine e({});
		auto* sound = static_cast<CXAudio28*>(TovelEngine::GetSound());
		sound->useOfflineMixer(48000);
		ASSERT_TRUE(sound->init());
		late.emplace(Tone(440.0, 0.1, 48000));
		EXPECT_NE(late->id(), 0u);
	}
	// Without an engine there is no Null sound to fall back on either: the length is 0, not 22050.
	EXPECT_EQ(late->lengthSample(), 0u);
	late.reset();
}
