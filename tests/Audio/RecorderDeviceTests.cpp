/*
 * Records from a file through SDL's capture path and checks that each frame arrives unchanged and
 * in order. The file and the variable naming it must be there before the recorder opens the
 * device.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <chrono>
#include <random>
#include <thread>
#include <Engine/Audio/CRecorder.hpp>
#include "support/TestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

// Runs with SDL's disk driver, which captures from a file of raw samples.
TEST(RecorderDevice, RecordsWhatTheDeviceDelivers)
{
	TempFolder folder;
	constexpr uint32 frames = 22050;
	std::vector<int16> fixture(frames * 2);
	std::mt19937 random(11);
	for (int16& s : fixture)
		s = int16(random());
	folder.write("in.raw", std::string(reinterpret_cast<const char*>(fixture.data()), fixture.size() * 2));
	::setenv("SDL_DISKAUDIOFILEIN", folder.native("in.raw").c_str(), 1);

	CRecorder recorder;
	ASSERT_TRUE(recorder.setBuffer(0x800, frames));
	ASSERT_TRUE(recorder.start());
	// 22050 frames at 44100 Hz take half a second; the limit of 20000 waits keeps a stalled device
	// from hanging the test.
	for (int i = 0; i < 20000 && !recorder.isFull(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_TRUE(recorder.isFull());
	const Wave& w = recorder.getWave();
	for (uint32 f = 0; f < frames; ++f)
		ASSERT_EQ(w[f], (WaveSample{ fixture[2 * f], fixture[2 * f + 1] })) << "frame " << f;
	EXPECT_GT(recorder.peakLevel(1.0), 0.5);
	recorder.stop();
}
