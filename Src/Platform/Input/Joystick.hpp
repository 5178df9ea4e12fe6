#pragma once
#include <cstdint>

// Joysticks and game pads on SDL's joystick and game-controller layers, in the records of the
// original platform's multimedia-joystick and pad interfaces, so that the engine reads them as its
// tables describe. A pad is listed both as a joystick and as a pad, as it is there.
namespace tvl::platform
{
	inline constexpr std::uint32_t JOY_RETURNALL = 0xFF;
	inline constexpr std::uint32_t JOY_POVCENTERED = 0xFFFF;

	inline constexpr std::uint32_t JOYCAPS_HASZ = 0x1;
	inline constexpr std::uint32_t JOYCAPS_HASR = 0x2;
	inline constexpr std::uint32_t JOYCAPS_HASU = 0x4;
	inline constexpr std::uint32_t JOYCAPS_HASV = 0x8;
	inline constexpr std::uint32_t JOYCAPS_HASPOV = 0x10;
	inline constexpr std::uint32_t JOYCAPS_POVCTS = 0x40;

	struct JOYINFOEX
	{
		std::uint32_t dwSize = 52;
		std::uint32_t dwFlags = JOY_RETURNALL;
		// Axes X, Y, Z, R, U, V within the ranges of the capabilities.
		std::uint32_t dwXpos = 0, dwYpos = 0, dwZpos = 0, dwRpos = 0, dwUpos = 0, dwVpos = 0;
		// Bit n set while button n is down.
		std::uint32_t dwButtons = 0;
		std::uint32_t dwButtonNumber = 0;
		// Hundredths of a degree clockwise from up, or JOY_POVCENTERED.
		std::uint32_t dwPOV = JOY_POVCENTERED;
		std::uint32_t dwReserved1 = 0, dwReserved2 = 0;
	};
	static_assert(sizeof(JOYINFOEX) == 52);

	struct JOYCAPS
	{
		std::uint16_t wMid = 0, wPid = 0;
		// The product name, UTF-8.
		char szPname[128] = {};
		std::uint32_t wXmin = 0, wXmax = 0, wYmin = 0, wYmax = 0, wZmin = 0, wZmax = 0;
		std::uint32_t wNumButtons = 0;
		std::uint32_t wRmin = 0, wRmax = 0, wUmin = 0, wUmax = 0, wVmin = 0, wVmax = 0;
		std::uint32_t wCaps = 0;
		std::uint32_t wMaxAxes = 0, wNumAxes = 0, wMaxButtons = 0;
	};

	// Button bits of a pad.
	inline constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_START = 0x0010;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_A = 0x1000;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_B = 0x2000;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_X = 0x4000;
	inline constexpr std::uint16_t XINPUT_GAMEPAD_Y = 0x8000;

	struct XINPUT_GAMEPAD
	{
		std::uint16_t wButtons = 0;
		std::uint8_t bLeftTrigger = 0;
		std::uint8_t bRightTrigger = 0;
		// Up and right are positive.
		std::int16_t sThumbLX = 0, sThumbLY = 0, sThumbRX = 0, sThumbRY = 0;
	};

	struct XINPUT_STATE
	{
		// Changes whenever the pad's state does.
		std::uint32_t dwPacketNumber = 0;
		XINPUT_GAMEPAD Gamepad;
	};

	inline constexpr std::uint32_t XUSER_MAX_COUNT = 4;

	// Starts the joystick layer; false when there is no joystick driver.
	bool StartJoysticks();
	// The number of joystick ids (connected or not); 0 without a driver.
	std::uint32_t JoystickSlotCount();
	// False when no joystick answers at that id. An id that is free takes the first device no id holds.
	bool GetJoystickPos(std::uint32_t id, JOYINFOEX& info);
	bool GetJoystickCaps(std::uint32_t id, JOYCAPS& caps);

	// Starts the pad layer; false when there is none.
	bool StartPads();
	// False when no pad answers at that index (0..3); a free index takes the first unheld pad.
	bool GetPadState(std::uint32_t index, XINPUT_STATE& state);
	// The two motors' speeds; they keep running until set again. False without a pad there.
	bool SetPadVibration(std::uint32_t index, std::uint16_t leftMotor, std::uint16_t rightMotor);

	// Closes every device and stops both layers.
	void StopJoysticksAndPads();
}
