#pragma once
#include <cstdint>
#include <vector>
#include <Platform/Devices/KinectV1Runtime.h>

// The script and the record of the fake first-generation runtime; the test reaches it through
// FakeKinect10_State in the loaded library.
struct FakeKinect10
{
	struct Stream
	{
		int32_t imageType = -1;
		int32_t resolution = -1;
		uint32_t frameFlags = 0;
		uint32_t frameLimit = 0;
		NuiEvent* event = nullptr;
		uint32_t imageFrameFlags = 0;
		// The next frame: its resolution field and locked bytes.
		int32_t frameResolution = -1;
		int32_t pitch = 0;
		std::vector<uint8_t> bits;
		bool ready = false;
	};

	// Script.
	int32_t sensorCount = 1;
	bool createFails = false;
	bool initializeFails = false;
	bool colorOpenFails = false;
	bool depthOpenFails = false;
	bool trackingFails = false;
	bool getNextFrameFails = false;
	bool releaseFails = false;
	bool smoothFails = false;
	NuiVector4 accelerometer{ 0.0f, -1.0f, 0.0f, 0.0f };
	NuiSkeletonFrame skeletonFrame{};
	bool skeletonReady = false;

	// Record.
	uint32_t usageFlags = 0;
	Stream streams[2]; // opened in order: colour or depth first
	int streamCount = 0;
	NuiEvent* skeletonEvent = nullptr;
	uint32_t trackingFlags = 0;
	uint32_t trackedIDs[2] = { 0, 0 };
	int setTrackedCalls = 0;
	int32_t elevation = 0;
	int setElevationCalls = 0;
	int shutdownCalls = 0;
	int releaseCalls = 0;
	int smoothCalls = 0;

	void reset() { *this = FakeKinect10{}; }

	// The open stream of an image type, or null.
	Stream* stream(int32_t type)
	{
		for (int i = 0; i < streamCount; ++i)
			if (streams[i].imageType == type)
				return &streams[i];
		return nullptr;
	}
};

extern "C" FakeKinect10* FakeKinect10_State();
