#pragma once
#include <cstdint>
#include <vector>
#include <Platform/Devices/KinectV2Runtime.h>

// The script and the record of the fake second-generation runtime.
struct FakeKinect20
{
	// Colour, depth, body index, body, infrared, audio: the engine's stream order.
	struct Stream
	{
		int32_t width = 0, height = 0;
		std::vector<uint8_t> data; // what a copy of the frame gives
		bool acquireFails = false;
		int opens = 0;
		int pauseCalls = 0;
		bool paused = false;
	};

	struct Body
	{
		bool tracked = false;
		float x = 0.0f; // every joint sits at (x, joint index / 10, 2)
		int32_t leftHand = 0, rightHand = 0;
		int32_t leftConfidence = 0, rightConfidence = 0;
	};

	bool defaultSensorFails = false;
	bool openFails = false;
	bool available = true;
	// The step of opening that fails: 0..2 colour, depth, body-index reader, 3 mapper, 4..6 body,
	// infrared, audio reader; -1 none.
	int failingStep = -1;
	bool refreshFails = false;
	Stream streams[6];
	Body bodies[KINECT_BODY_COUNT];
	float beamAngle = 0.0f, beamConfidence = 0.0f;

	int sensorOpens = 0;
	int sensorCloses = 0;
	int acquired = 0;  // frame objects handed out
	int released = 0;  // frame objects given back

	void reset() { *this = FakeKinect20{}; }
};

extern "C" FakeKinect20* FakeKinect20_State();
