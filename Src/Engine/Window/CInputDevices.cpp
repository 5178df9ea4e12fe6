/*
 * Polls the pen, joysticks and pads and turns their raw values into pressure, axes, directions and
 * hold times. Each kind has a start method, called from init, and an update method, called once
 * per frame. A joystick or pad slot that is not connected is polled only when a device change was
 * reported, and the start methods pass true to force the first poll. Buttons of the last poll are
 * saved before new ones are read, as hold times depend on both.
 */
#include <algorithm>
#include <limits>
#include "../Core/Log.hpp"
#include "CInput.hpp"
#include <Platform/Input/Pen.hpp>

namespace tvl
{
	// Maps lo to -1, the middle to 0 and hi to 1: in a range of 0 to 1000, 750 gives 0.5. An empty
	// range gives 0 instead of dividing by zero. The result is not clamped.
	double NormalizeAxis(double v, double lo, double hi)
	{
		if (hi == lo)
			return 0.0;
		return (v - (lo + hi) / 2.0) * 2.0 / (hi - lo);
	}

	// Subtracts the zone's size before scaling, so the output grows from 0 at the edge of the zone
	// instead of jumping. With size 0.2 and maximum 1, 0.6 gives 0.4 / 0.8 = 0.5. Type 0 switches
	// the zone off.
	double ApplyDeadZone(double x, const DeadZone& zone)
	{
		if (zone.type == 0)
			return x;
		const double s = zone.size;
		if (-s <= x && x <= s)
			return 0.0;
		const double moved = x > 0 ? x - s : x + s;
		return std::clamp(moved / (zone.maximum - s), -1.0, 1.0);
	}

	// Type 0 leaves the stick alone, type 1 treats each axis on its own, and other types use the
	// stick's distance from the centre, so that its direction is kept.
	void ApplyDeadZone(double& x, double& y, const DeadZone& zone)
	{
		if (zone.type == 0)
			return;
		if (zone.type == 1)
		{
			x = ApplyDeadZone(x, zone);
			y = ApplyDeadZone(y, zone);
			return;
		}
		// This is the squared distance, so size and maximum are measured against squares: a size
		// of 0.25 means a radius of 0.5. With maximum 1, the point (0.6, 0) has q 0.36 and r about
		// 0.147, and x ends near 0.245.
		const double q = x * x + y * y;
		const double r = ApplyDeadZone(q, zone);
		if (r > 0.0)
		{
			const double scale = r / q * 1.001;
			x *= scale;
			y *= scale;
		}
		else
		{
			x = y = 0.0;
		}
		// The factor 1.001 can push a full deflection just past the end: 1.0 becomes 1.001 and is
		// brought back here.
		x = std::clamp(x, -1.0, 1.0);
		y = std::clamp(y, -1.0, 1.0);
	}

	// The angle is in hundredths of a degree, clockwise from up, and out holds up, right, down and
	// left. Diagonals set two entries: 4500 sets up and right, while 9000 sets right alone. The
	// centred value 65535 lies outside all the ranges and sets none.
	void PovDirections(uint32 t, bool out[4])
	{
		out[0] = t < 9000 || (27000 < t && t < 36001);
		out[1] = 0 < t && t <= 17999;
		out[2] = 9001 <= t && t <= 26999;
		out[3] = 18001 <= t && t <= 35999;
	}

	// A press restarts the watch, and each later frame copies its time. On release the watch is
	// reset but holdMs keeps its last value, so the length of the hold can still be read.
	void UpdateHoldTime(bool down, bool before, int32& holdMs, Stopwatch& watch)
	{
		if (down && before)
		{
			// Read unsigned and held at the field's largest value: a hold past 24.9 days does not turn negative,
			// and one that got there reads the watch no more (its 32-bit span would start over at 49.7 days).
			if (holdMs != std::numeric_limits<int32>::max())
				holdMs = int32(std::min<uint32>(uint32(watch.ms()), uint32(std::numeric_limits<int32>::max())));
		}
		else if (down)
		{
			watch.restart();
			holdMs = 0;
		}
		else if (before)
		{
			watch.reset();
		}
	}

	const PenState& CInput::getPen() const
	{
		return *m_pen;
	}

	const std::vector<JoystickState>& CInput::getJoysticks() const
	{
		return m_joysticks;
	}

	const XInputState& CInput::getXInput() const
	{
		return *m_xinput;
	}

	void CInput::setVibration(uint32 userIndex, uint16 leftMotor, uint16 rightMotor)
	{
		if (m_xinput->loaded)
			platform::SetPadVibration(userIndex, leftMotor, rightMotor);
	}

	// The index which follows the order used in updateXInput: 0 and 1 are the left and right
	// trigger, 2 and 3 the left and right stick. Indexes out of range are ignored.
	void CInput::setDeadZone(uint32 userIndex, uint32 which, const DeadZone& deadZone)
	{
		if (userIndex < 4 && which < 4)
			m_xinput->controllers[userIndex].deadZones[which] = deadZone;
	}

	// Can run again after a device change: the library is loaded only once, while the context is
	// opened anew.
	void CInput::startPen()
	{
		PenState& p = *m_pen;
		if (!p.loaded)
		{
			p.loaded = platform::pen::Load();
			if (!p.loaded)
			{
				LogMessage(LogLevel::Info, 94);
				return;
			}
		}
		// An earlier attempt that failed at the queue size left its context open.
		if (p.context)
			platform::pen::Close(p.context);
		p.ready = p.pressureAvailable = false;
		p.context = platform::pen::Open(m_window);
		if (!p.context)
		{
			LogMessage(LogLevel::Info, 95);
			return;
		}
		if (platform::pen::PressureMaximum(p.context, p.maxPressure))
			p.pressureAvailable = true;
		else
			LogMessage(LogLevel::Info, 96);
		if (!platform::pen::OrientationMaximum(p.context, p.maxAzimuth, p.maxAltitude))
			LogMessage(LogLevel::Info, 97);
		// ready is set only once this has succeeded. Missing pressure or orientation is merely
		// logged, and the pen still works without it.
		if (!platform::pen::SetQueueSize(p.context, 1))
			return;
		LogMessage(LogLevel::Info, 98);
		// The maximum is the highest value, and zero counts as a level too: 1023 is logged as
		// 1024.
		if (p.pressureAvailable)
			LogMessage(LogLevel::Info, 99, p.maxPressure + 1);
		p.ready = true;
	}

	void CInput::updatePen(bool deviceChanged)
	{
		PenState& p = *m_pen;
		if (!p.ready)
		{
			// A pen that is not ready is tried again only after a device change, not in every
			// frame, and not at all if the library did not load.
			if (!deviceChanged || !p.loaded)
				return;
			startPen();
			if (!p.ready)
				return;
		}
		platform::pen::Packet packet;
		if (platform::pen::TakePacket(p.context, packet))
		{
			// Scaled to a share of the maximum: 512 of 1023 gives about 0.5. The test for a
			// positive maximum avoids a division by zero.
			if (p.pressureAvailable && p.maxPressure > 0)
				p.pressure = double(packet.normalPressure) / p.maxPressure;
			p.azimuth = packet.azimuth;
			p.altitude = packet.altitude;
		}
		else
		{
			// A frame without a packet counts as no contact, so old pressure does not linger.
			p.pressure = 0.0;
			p.azimuth = p.altitude = 0;
		}
	}

	void CInput::startJoysticks()
	{
		const uint32 count = platform::StartJoysticks() ? platform::JoystickSlotCount() : 0;
		if (count == 0)
		{
			LogMessage(LogLevel::Info, 109);
			return;
		}
		LogMessage(LogLevel::Info, 110, count);
		m_joysticks.assign(count, JoystickState{});
		updateJoysticks(true);
	}

	void CInput::updateJoysticks(bool deviceChanged)
	{
		for (uint32 id = 0; id < m_joysticks.size(); ++id)
		{
			JoystickState& j = m_joysticks[id];
			std::copy(std::begin(j.pov), std::end(j.pov), j.povPrevious);
			j.previousButtons = j.info.dwButtons;
			// Cleared before the poll: if the stick is gone, its buttons read as up while
			// previousButtons still has them, which gives one frame of release.
			j.info = platform::JOYINFOEX{};
			j.caps = platform::JOYCAPS{};

			// The calls run from left to right and stop at the first failure, so an empty slot
			// costs no poll unless devices changed.
			if ((j.connected || deviceChanged) && platform::GetJoystickPos(id, j.info) && platform::GetJoystickCaps(id, j.caps))
			{
				if (!j.connected)
				{
					LogMessage(LogLevel::Info, 111, id, String(Unicode::FromUTF8(j.caps.szPname)), j.caps.wNumButtons);
					j.connected = true;
				}
				const platform::JOYINFOEX& i = j.info;
				const platform::JOYCAPS& c = j.caps;
				j.axes[0] = NormalizeAxis(i.dwXpos, c.wXmin, c.wXmax);
				j.axes[1] = NormalizeAxis(i.dwYpos, c.wYmin, c.wYmax);
				// An axis the stick does not claim to have reads as 0, whatever its position and
				// range fields hold.
				j.axes[2] = (c.wCaps & platform::JOYCAPS_HASZ) ? NormalizeAxis(i.dwZpos, c.wZmin, c.wZmax) : 0.0;
				j.axes[3] = (c.wCaps & platform::JOYCAPS_HASR) ? NormalizeAxis(i.dwRpos, c.wRmin, c.wRmax) : 0.0;
				j.axes[4] = (c.wCaps & platform::JOYCAPS_HASU) ? NormalizeAxis(i.dwUpos, c.wUmin, c.wUmax) : 0.0;
				j.axes[5] = (c.wCaps & platform::JOYCAPS_HASV) ? NormalizeAxis(i.dwVpos, c.wVmin, c.wVmax) : 0.0;
				// Hold times cover the first 16 buttons only, though dwButtons has room for 32.
				for (int b = 0; b < 16; ++b)
					UpdateHoldTime((i.dwButtons >> b) & 1, (j.previousButtons >> b) & 1, j.buttonHoldMs[b], j.buttonWatch[b]);
				if (c.wCaps & platform::JOYCAPS_HASPOV)
					PovDirections(i.dwPOV, j.pov);
				else
					std::fill(std::begin(j.pov), std::end(j.pov), false);
				for (int d = 0; d < 4; ++d)
					UpdateHoldTime(j.pov[d], j.povPrevious[d], j.povHoldMs[d], j.povWatch[d]);
			}
			else if (j.connected)
			{
				LogMessage(LogLevel::Info, 112, id);
				for (Stopwatch& w : j.buttonWatch)
					w.reset();
				for (Stopwatch& w : j.povWatch)
					w.reset();
				// A stick that went away holds no direction either.
				std::fill(std::begin(j.pov), std::end(j.pov), false);
				j.connected = false;
			}
		}
	}

	void CInput::startXInput()
	{
		if (!platform::StartPads())
		{
			LogMessage(LogLevel::Info, 101);
			return;
		}
		m_xinput->loaded = true;
		LogMessage(LogLevel::Info, 104);
		updateXInput(true);
	}

	void CInput::updateXInput(bool deviceChanged)
	{
		if (!m_xinput->loaded)
			return;
		for (uint32 index = 0; index < 4; ++index)
		{
			XInputController& c = m_xinput->controllers[index];
			if (!c.connected && !deviceChanged)
				continue;
			c.previousButtons = c.state.Gamepad.wButtons;
			platform::XINPUT_STATE state;
			if (!platform::GetPadState(index, state))
			{
				if (c.connected)
					LogMessage(LogLevel::Info, 107, index);
				c.connected = false;
				for (Stopwatch& w : c.buttonWatch)
					w.reset();
				c.state = platform::XINPUT_STATE{};
				continue;
			}
			if (!c.connected)
			{
				LogMessage(LogLevel::Info, 106, index);
				c.connected = true;
			}
			c.state = state;
			const platform::XINPUT_GAMEPAD& g = state.Gamepad;
			for (int b = 0; b < 16; ++b)
				UpdateHoldTime((g.wButtons >> b) & 1, (c.previousButtons >> b) & 1, c.buttonHoldMs[b], c.buttonWatch[b]);
			// The trigger byte is first brought to 0 to 1, the scale on which the dead zone works.
			c.leftTrigger = ApplyDeadZone(g.bLeftTrigger / 255.0, c.deadZones[0]);
			c.rightTrigger = ApplyDeadZone(g.bRightTrigger / 255.0, c.deadZones[1]);
			// The range is uneven, so a raw 0 gives about 0.000015 instead of 0; an active dead
			// zone wider than that removes it.
			c.leftStickX = NormalizeAxis(g.sThumbLX, -32768, 32767);
			c.leftStickY = NormalizeAxis(g.sThumbLY, -32768, 32767);
			ApplyDeadZone(c.leftStickX, c.leftStickY, c.deadZones[2]);
			c.rightStickX = NormalizeAxis(g.sThumbRX, -32768, 32767);
			c.rightStickY = NormalizeAxis(g.sThumbRY, -32768, 32767);
			ApplyDeadZone(c.rightStickX, c.rightStickY, c.deadZones[3]);
		}
	}

	void CInput::stopDevices()
	{
		PenState& p = *m_pen;
		// The context is closed before the library behind it is unloaded.
		if (p.context)
			platform::pen::Close(p.context);
		if (p.loaded)
			platform::pen::Unload();
		// Drops the closed context and the loaded mark, so that a second call would not close or
		// unload the pen again.
		p = PenState{};
		platform::StopJoysticksAndPads();
	}
}
