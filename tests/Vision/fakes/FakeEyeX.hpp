#pragma once
#include <mutex>
#include <string>
#include <vector>
#include <Platform/Devices/EyeXClient.h>

// The script and the record of the fake eye-tracker client.
struct FakeEyeX
{
	// The entry point that answers with a failure (its result code is 7), or empty.
	std::string failing;
	// What "eyeTracking" and later state changes report; empty sizes are left out of the bag.
	bool hasDisplaySize = true;
	TX_SIZE2 displaySize{ 500.0, 300.0 };
	bool hasScreenBounds = true;
	TX_SIZE2 screenBounds{ 1920.0, 1080.0 };

	std::mutex mutex;
	std::vector<std::string> calls; // every entry point called, in order
	std::string interactorId;
	std::vector<int32_t> behaviorTypes;
	int32_t gazeMode = 0, fixationMode = 0;
	std::string statePath;
	int32_t shutdownTimeout = 0;
	int releasedObjects = 0;

	void reset()
	{
		std::lock_guard lock(mutex);
		failing.clear();
		hasDisplaySize = hasScreenBounds = true;
		displaySize = TX_SIZE2{ 500.0, 300.0 };
		screenBounds = TX_SIZE2{ 1920.0, 1080.0 };
		calls.clear();
		interactorId.clear();
		behaviorTypes.clear();
		gazeMode = fixationMode = 0;
		statePath.clear();
		shutdownTimeout = 0;
		releasedObjects = 0;
	}
	int count(const std::string& name)
	{
		std::lock_guard lock(mutex);
		int n = 0;
		for (const std::string& c : calls)
			n += c == name;
		return n;
	}
};

// One sample event: which kinds it carries.
struct FakeEyeXSample
{
	bool hasEye = false, hasGaze = false, hasFixation = false;
	TX_EYEPOSITIONDATAEVENTPARAMS eye{};
	TX_GAZEPOINTDATAEVENTPARAMS gaze{};
	TX_FIXATIONDATAEVENTPARAMS fixation{};
};

extern "C"
{
	FakeEyeX* FakeEyeX_State();
	// Each runs the registered handler on a library thread of its own and waits for it.
	void FakeEyeX_Connect(int32_t state);
	void FakeEyeX_Send(const FakeEyeXSample* sample);
	void FakeEyeX_Presence(int32_t presence);
	// Starts `threads` library threads, thread t sending `perThread` samples with the timestamps
	// t, t + threads, t + 2 threads, ... in shuffled order; FakeEyeX_Join waits for them.
	void FakeEyeX_Flood(int threads, int perThread);
	void FakeEyeX_Join();
}
