#pragma once
#include <vector>
#include "../Foundation/Stopwatch.hpp"
#include <Platform/Input/Joystick.hpp>

namespace tvl
{
	struct JoystickState
	{
		platform::JOYINFOEX info;
		int32 buttonHoldMs[16] = {};
		Stopwatch buttonWatch[16];
		platform::JOYCAPS caps;
		// X, Y, Z, R, U, V in -1..1.
		double axes[6] = {};
		// Up, right, down, left.
		bool povPrevious[4] = {};
		bool pov[4] = {};
		int32 povHoldMs[4] = {};
		Stopwatch povWatch[4];
		uint32 previousButtons = 0;
		bool connected = false;
	};

	struct DeadZone
	{
		double size = 0.0;
		double maximum = 1.0;
		// 0 none, 1 each axis on its own, 2 circular.
		int32 type = 0;
	};

	struct XInputController
	{
		platform::XINPUT_STATE state;
		int32 buttonHoldMs[16] = {};
		Stopwatch buttonWatch[16];
		// 0..1 and -1..1 after the dead zones.
		double leftTrigger = 0.0, rightTrigger = 0.0;
		double leftStickX = 0.0, leftStickY = 0.0, rightStickX = 0.0, rightStickY = 0.0;
		// Left trigger, right trigger, left stick, right stick.
		DeadZone deadZones[4];
		uint16 previousButtons = 0;
		bool connected = false;
	};

	struct XInputState
	{
		XInputController controllers[4];
		bool loaded = false;
	};

	struct PenState
	{
		// The platform's tablet context; 0 while none is open.
		uint32 context = 0;
		int32 maxPressure = 0;
		int32 maxAzimuth = 0;
		int32 maxAltitude = 0;
		// Of the last packet: pressure 0..1, orientation in tenths of a degree.
		double pressure = 0.0;
		int32 azimuth = 0;
		int32 altitude = 0;
		bool loaded = false;
		bool pressureAvailable = false;
		bool ready = false;
	};

	// (v - (lo + hi) / 2) * 2 / (hi - lo); 0 for an empty range.
	double NormalizeAxis(double v, double lo, double hi);
	// One value through the dead zone (triggers, and each axis of type 1).
	double ApplyDeadZone(double x, const DeadZone& zone);
	// A stick's two axes through the dead zone; a circular zone compares its size with the squared length.
	void ApplyDeadZone(double& x, double& y, const DeadZone& zone);
	// The hold-time rule of every button: a press starts the watch at 0, holding reads it, a release
	// stops it and the hold time keeps its last value.
	void UpdateHoldTime(bool down, bool before, int32& holdMs, Stopwatch& watch);

	// The four directions of a POV angle in hundredths of a degree.
	void PovDirections(uint32 angle, bool out[4]);
}
