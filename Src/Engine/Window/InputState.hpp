#pragma once
#include <mutex>
#include <vector>
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/Stopwatch.hpp"
#include "../Graphics/Mat3x2.hpp"

namespace tvl
{
	struct KeyboardState
	{
		// 1 while the key with that virtual-key code is down in this frame.
		uint8 down[256] = {};
		uint8 previous[256] = {};
		// Milliseconds held; kept after the release until the next press.
		int32 holdMs[256] = {};
		Stopwatch holdWatch[256];
		// The scan-list codes down now or in the previous frame, in list order.
		std::vector<uint8> activeKeys;
		bool anyClicked = false;
		bool anyPressed = false;
		bool anyReleased = false;
	};

	struct TouchPoint
	{
		Point clientPos;
		Point screenPos;
		uint32 id = 0;
	};

	struct Touch
	{
		Point clientPos;
		Point screenPos;
		Optional<Point> previousClientPos;
		Optional<Point> previousScreenPos;
		uint32 id = 0;
	};

	struct MouseState
	{
		Mat3x2 transform;
		Mat3x2 inverse;
		Point clientPos, screenPos;
		Point previousClientPos, previousScreenPos;
		// A client position between the previous and the current frame.
		Point subFramePos;
		// The client positions above mapped through inverse.
		Point pos, previousPos, subFramePosT;
		int32 wheel = 0;
		int32 wheelH = 0;
		Optional<uint32> primaryTouch;
		std::vector<TouchPoint> touchPoints;
		std::vector<Touch> touches;
		// Guards primaryTouch and touchPoints between the window thread and the main thread.
		std::mutex lock;
		Ray ray;
		bool touchAvailable = false;
	};
}
