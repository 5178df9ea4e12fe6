/*
 * Reads joysticks and game pads through SDL and hands their state out in multimedia-joystick and
 * XInput style records. The functions that query or drive a device take g_mutex, then fetch it
 * through Joystick or Pad, which check that the SDL layer still runs, drop an unplugged device and
 * fill a free slot on demand. Open devices, last pad states and motor speeds live in tables shared
 * by these calls. StartJoysticks or StartPads has to succeed before the matching queries can. Axis
 * and button values are those of SDL's last device update, which pumping its events performs.
 */
#include "Joystick.hpp"
#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace tvl::platform
{
	namespace
	{
		constexpr std::uint32_t JoystickSlots = 16;
		// The pad layer's rumble ends on its own after at most this long; it is renewed before then.
		constexpr Uint32 RumbleMs = 60000;
		// Half of RumbleMs: speeds sent at 0 ms fall due for renewal at 30000 ms, which leaves
		// another 30 seconds for a GetPadState call to resend them before the motors stop.
		constexpr Uint32 RumbleRenewMs = 30000;

		// The speeds last asked for at one pad index, kept so that Rumble can send them again.
		struct Vibration
		{
			std::uint16_t left = 0, right = 0;
			Uint32 issued = 0;
		};

		// Guards the tables and flags below. It is not recursive, so the helpers in this namespace
		// take no lock and expect their caller to hold it.
		std::mutex g_mutex;
		bool g_joysticksStarted = false;
		bool g_padsStarted = false;
		SDL_Joystick* g_joysticks[JoystickSlots] = {};
		SDL_GameController* g_pads[XUSER_MAX_COUNT] = {};
		// The last reported state by index. It outlives an unplugged pad, so the packet number
		// goes on counting when another pad takes the index.
		XINPUT_STATE g_padStates[XUSER_MAX_COUNT] = {};
		Vibration g_vibration[XUSER_MAX_COUNT] = {};

		// SDL_Quit elsewhere closes every device: the slots must not keep them.
		template <class Device, std::size_t N>
		bool Alive(bool started, Uint32 subsystem, Device* (&slots)[N])
		{
			if (!started || SDL_WasInit(subsystem) == 0)
			{
				// The pointers are dropped without a close, because the devices behind them are
				// gone once the SDL layer is down.
				std::fill(std::begin(slots), std::end(slots), nullptr);
				return false;
			}
			return true;
		}

		bool JoysticksAlive() { return Alive(g_joysticksStarted, SDL_INIT_JOYSTICK, g_joysticks); }
		bool PadsAlive() { return Alive(g_padsStarted, SDL_INIT_GAMECONTROLLER, g_pads); }

		template <class Held, class InstanceOf>
		bool IsHeld(Held* const* slots, std::size_t count, SDL_JoystickID instance, InstanceOf instanceOf)
		{
			// Instance ids are compared, not device indices: an index can shift when another
			// device comes or goes, while the instance id stays the same for the whole connection.
			for (std::size_t i = 0; i < count; ++i)
				if (slots[i] && instanceOf(slots[i]) == instance)
					return true;
			return false;
		}

		// Returns the open device of an id, or null. A device keeps its id until it is unplugged,
		// and free ids are filled in the order they are asked for: with one stick connected,
		// asking for id 1 first gives it to id 1, and id 0 then finds nothing.
		SDL_Joystick* Joystick(std::uint32_t id)
		{
			if (id >= JoystickSlots || !JoysticksAlive())
				return nullptr;
			SDL_Joystick*& slot = g_joysticks[id];
			if (slot && !SDL_JoystickGetAttached(slot))
			{
				SDL_JoystickClose(slot);
				slot = nullptr;
			}
			if (slot)
				return slot;
			const int count = SDL_NumJoysticks();
			for (int device = 0; device < count; ++device)
			{
				const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
				if (!IsHeld(g_joysticks, JoystickSlots, instance, SDL_JoystickInstanceID))
				{
					// If opening fails the slot stays null and the search ends; the next call for
					// this id tries again.
					slot = SDL_JoystickOpen(device);
					break;
				}
			}
			return slot;
		}

		SDL_JoystickID PadInstance(SDL_GameController* pad)
		{
			return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
		}

		// Works like Joystick, but over the devices SDL has a controller mapping for. Both tables
		// may hold the same device, since SDL counts its opens and wants one close for each.
		SDL_GameController* Pad(std::uint32_t index)
		{
			if (index >= XUSER_MAX_COUNT || !PadsAlive())
				return nullptr;
			SDL_GameController*& slot = g_pads[index];
			if (slot && !SDL_GameControllerGetAttached(slot))
			{
				SDL_GameControllerClose(slot);
				slot = nullptr;
				// The next pad at this index must not inherit the speeds, or GetPadState would set
				// it rumbling.
				g_vibration[index] = Vibration{};
			}
			if (slot)
				return slot;
			const int count = SDL_NumJoysticks();
			for (int device = 0; device < count; ++device)
			{
				if (!SDL_IsGameController(device))
					continue;
				const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
				if (!IsHeld(g_pads, XUSER_MAX_COUNT, instance, PadInstance))
				{
					slot = SDL_GameControllerOpen(device);
					if (slot)
						SDL_GameControllerSetPlayerIndex(slot, int(index));
					break;
				}
			}
			return slot;
		}

		std::uint32_t AxisPosition(SDL_Joystick* j, int axis)
		{
			// A missing axis reads 0, the low end of the range, not its middle.
			if (axis >= SDL_JoystickNumAxes(j))
				return 0;
			// Shifts the signed range to 0..65535, the maximum GetJoystickCaps reports: -32768
			// gives 0, 0 gives 32768 and 32767 gives 65535.
			return std::uint32_t(int(SDL_JoystickGetAxis(j, axis)) + 32768);
		}

		std::uint32_t HatAngle(Uint8 hat)
		{
			switch (hat)
			{
			case SDL_HAT_UP: return 0;
			case SDL_HAT_RIGHTUP: return 4500;
			case SDL_HAT_RIGHT: return 9000;
			case SDL_HAT_RIGHTDOWN: return 13500;
			case SDL_HAT_DOWN: return 18000;
			case SDL_HAT_LEFTDOWN: return 22500;
			case SDL_HAT_LEFT: return 27000;
			case SDL_HAT_LEFTUP: return 31500;
			// The centred hat and combinations that name no direction end here.
			default: return JOY_POVCENTERED;
			}
		}

		std::uint8_t TriggerByte(Sint16 v)
		{
			// Scales 0..32767 to 0..255 with rounding, negatives counting as 0. For 16384 this is
			// (4177920 + 16383) / 32767 = 128; 64 still gives 0 and 65 is the first value to give
			// 1.
			return std::uint8_t((std::max(0, int(v)) * 255 + 16383) / 32767);
		}

		// Down-positive to up-positive: the exact mirror in the range -32768..32767.
		std::int16_t UpPositive(Sint16 v)
		{
			// The complement equals -v - 1, so -32768 becomes 32767, where a plain negation would
			// not fit in 16 bits. A centred 0 becomes -1.
			return std::int16_t(~v);
		}

		void Rumble(std::uint32_t index, SDL_GameController* pad)
		{
			Vibration& v = g_vibration[index];
			// Two zero speeds are sent with a duration of 0, which stops the motors.
			SDL_GameControllerRumble(pad, v.left, v.right, v.left || v.right ? RumbleMs : 0);
			v.issued = SDL_GetTicks();
		}
	}

	bool StartJoysticks()
	{
		std::lock_guard lock(g_mutex);
		// A repeated call must not initialise again: SDL counts the starts of a subsystem, and
		// StopJoysticksAndPads gives back just one.
		if (g_joysticksStarted && SDL_WasInit(SDL_INIT_JOYSTICK))
			return true;
		// Sticks are read like the original platform reads them: whichever window has the focus.
		SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
		g_joysticksStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
		return g_joysticksStarted;
	}

	std::uint32_t JoystickSlotCount()
	{
		std::lock_guard lock(g_mutex);
		return JoysticksAlive() ? JoystickSlots : 0;
	}

	bool GetJoystickPos(std::uint32_t id, JOYINFOEX& info)
	{
		std::lock_guard lock(g_mutex);
		SDL_Joystick* j = Joystick(id);
		if (!j)
			return false;
		// Overwrites the whole record, including any size and flags the caller had put in.
		info = JOYINFOEX{};
		info.dwXpos = AxisPosition(j, 0);
		info.dwYpos = AxisPosition(j, 1);
		info.dwZpos = AxisPosition(j, 2);
		info.dwRpos = AxisPosition(j, 3);
		info.dwUpos = AxisPosition(j, 4);
		info.dwVpos = AxisPosition(j, 5);
		// dwButtons has 32 bits, so further buttons are left out and the shift below stays in
		// range.
		const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
		for (int b = 0; b < buttons; ++b)
		{
			if (SDL_JoystickGetButton(j, b))
			{
				info.dwButtons |= 1u << b;
				// Counts the buttons held down: with 0 and 3 down, dwButtons is 9 and this is 2.
				++info.dwButtonNumber;
			}
		}
		info.dwPOV = SDL_JoystickNumHats(j) > 0 ? HatAngle(SDL_JoystickGetHat(j, 0)) : JOY_POVCENTERED;
		return true;
	}

	bool GetJoystickCaps(std::uint32_t id, JOYCAPS& caps)
	{
		std::lock_guard lock(g_mutex);
		SDL_Joystick* j = Joystick(id);
		if (!j)
			return false;
		caps = JOYCAPS{};
		caps.wMid = SDL_JoystickGetVendor(j);
		caps.wPid = SDL_JoystickGetProduct(j);
		// UTF-8, cut before a character that does not fit.
		if (const char* name = SDL_JoystickName(j))
		{
			// One byte is kept for the terminator, which the cleared record supplies. name[n] is
			// the first byte left out; while it is a continuation byte the cut moves back. A
			// two-byte character at 126 and 127 moves n from 127 to 126, so neither half is
			// copied.
			std::size_t n = std::min(std::strlen(name), sizeof(caps.szPname) - 1);
			if (n < std::strlen(name))
				while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
					--n;
			std::memcpy(caps.szPname, name, n);
		}
		caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = 65535;
		caps.wNumButtons = std::uint32_t(std::min(SDL_JoystickNumButtons(j), 32));
		caps.wMaxButtons = 32;
		const int axes = SDL_JoystickNumAxes(j);
		caps.wNumAxes = std::uint32_t(std::min(axes, 6));
		caps.wMaxAxes = 6;
		// X and Y have no capability bit; the third axis is Z, and so on up to V for the sixth.
		if (axes > 2) caps.wCaps |= JOYCAPS_HASZ;
		if (axes > 3) caps.wCaps |= JOYCAPS_HASR;
		if (axes > 4) caps.wCaps |= JOYCAPS_HASU;
		if (axes > 5) caps.wCaps |= JOYCAPS_HASV;
		if (SDL_JoystickNumHats(j) > 0)
			caps.wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
		return true;
	}

	bool StartPads()
	{
		std::lock_guard lock(g_mutex);
		if (g_padsStarted && SDL_WasInit(SDL_INIT_GAMECONTROLLER))
			return true;
		SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
		// Starting this layer also starts SDL's joystick layer, which Pad needs to enumerate
		// devices.
		g_padsStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
		return g_padsStarted;
	}

	bool GetPadState(std::uint32_t index, XINPUT_STATE& state)
	{
		std::lock_guard lock(g_mutex);
		SDL_GameController* pad = Pad(index);
		if (!pad)
			return false;
		static constexpr std::pair<SDL_GameControllerButton, std::uint16_t> buttons[] = {
			{ SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP },
			{ SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN },
			{ SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT },
			{ SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT },
			{ SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START },
			{ SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK },
			{ SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB },
			{ SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB },
			{ SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER },
			{ SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER },
			{ SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A },
			{ SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B },
			{ SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X },
			{ SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y },
		};
		XINPUT_GAMEPAD g;
		for (const auto& [button, bit] : buttons)
			if (SDL_GameControllerGetButton(pad, button))
				g.wButtons |= bit;
		g.bLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
		g.bRightTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
		g.sThumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
		g.sThumbLY = UpPositive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
		g.sThumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
		g.sThumbRY = UpPositive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));

		// The packet number moves only when a field differs from the last report, so a caller can
		// skip a state whose number it has already seen.
		XINPUT_STATE& last = g_padStates[index];
		const XINPUT_GAMEPAD& p = last.Gamepad;
		if (g.wButtons != p.wButtons || g.bLeftTrigger != p.bLeftTrigger || g.bRightTrigger != p.bRightTrigger
			|| g.sThumbLX != p.sThumbLX || g.sThumbLY != p.sThumbLY || g.sThumbRX != p.sThumbRX || g.sThumbRY != p.sThumbRY)
		{
			++last.dwPacketNumber;
			last.Gamepad = g;
		}
		state = last;

		const Vibration& v = g_vibration[index];
		// The unsigned difference stays right when the tick counter wraps: issued at 0xFFFFFF00
		// and read at 0x100, it is 512 ms.
		if ((v.left || v.right) && SDL_GetTicks() - v.issued >= RumbleRenewMs)
			Rumble(index, pad);
		return true;
	}

	bool SetPadVibration(std::uint32_t index, std::uint16_t leftMotor, std::uint16_t rightMotor)
	{
		std::lock_guard lock(g_mutex);
		SDL_GameController* pad = Pad(index);
		if (!pad)
			return false;
		// Stored before the call, because Rumble takes the speeds from the table.
		g_vibration[index].left = leftMotor;
		g_vibration[index].right = rightMotor;
		Rumble(index, pad);
		return true;
	}

	void StopJoysticksAndPads()
	{
		std::lock_guard lock(g_mutex);
		// Devices are closed before their subsystem is stopped, while their pointers are still
		// valid. Stopping the pad layer leaves the joystick layer running if StartJoysticks holds
		// its own count on it.
		if (PadsAlive())
		{
			for (SDL_GameController*& pad : g_pads)
			{
				if (pad)
					SDL_GameControllerClose(pad);
				pad = nullptr;
			}
			SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
		}
		if (JoysticksAlive())
		{
			for (SDL_Joystick*& j : g_joysticks)
			{
				if (j)
					SDL_JoystickClose(j);
				j = nullptr;
			}
			SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
		}
		g_padsStarted = g_joysticksStarted = false;
		std::fill(std::begin(g_padStates), std::end(g_padStates), XINPUT_STATE{});
		std::fill(std::begin(g_vibration), std::end(g_vibration), Vibration{});
	}
}
