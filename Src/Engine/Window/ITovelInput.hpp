#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/String.hpp"
#include "InputDevices.hpp"
#include "InputState.hpp"

namespace tvl::platform
{
	struct TouchInput;
}

namespace tvl
{
	// One touch contact of the window procedure's touch message.
	using TouchInput = platform::TouchInput;

	class ITovelInput
	{
	public:
		static ITovelInput* Create();

		virtual ~ITovelInput() = default;
		virtual bool init(WindowHandle window) = 0;
		virtual void update() = 0;
		virtual const MouseState& getMouse() const = 0;
		virtual const KeyboardState& getKeyboard() const = 0;
		virtual const PenState& getPen() const = 0;
		virtual const std::vector<JoystickState>& getJoysticks() const = 0;
		virtual const XInputState& getXInput() const = 0;
		virtual void setMouseTransform(const Mat3x2& transform) = 0;
		virtual void onCameraChange() = 0;
		virtual int32 onWheel(int32 step) = 0;
		virtual int32 onWheelH(int32 step) = 0;
		virtual void onTouch(const TouchInput* inputs, int32 count) = 0;
		virtual void onDeviceChange() = 0;
		virtual void onChar(char16_t c) = 0;
		virtual String getText() = 0;
		// Motor speeds of pad userIndex; nothing happens without the pad layer.
		virtual void setVibration(uint32 userIndex, uint16 leftMotor, uint16 rightMotor) = 0;
		// which: 0 left trigger, 1 right trigger, 2 left stick, 3 right stick; other values are ignored.
		virtual void setDeadZone(uint32 userIndex, uint32 which, const DeadZone& deadZone) = 0;
	};

	namespace Mouse
	{
		// The cursor position mapped through the inverse of the mouse transform.
		Point Pos();
		Mat3x2 GetTransform();
		void SetTransform(const Mat3x2& transform);
	}
}
