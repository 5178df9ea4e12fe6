/*
 * These tests drive the engine's device input with no hardware: pure checks of dead zones, axis
 * scaling and hat angles, then SDL virtual pads and sticks, then hand-built pen events. The device
 * tests share one path. A device is attached, the input is started with init, raw values are set,
 * deviceFrame carries them into the engine's state, and both that state and Key are read back. Log
 * message numbers serve as evidence of what was noticed and how often. Frames matter, because
 * clicked and released describe the change since the frame before.
 */
#include <algorithm>
#include <vector>
#include "InputFixture.hpp"
#include "support/TestSupport.hpp"
// Last: the X headers' macros would clash with names above.
#include <Platform/Input/PenXI2.hpp>

using namespace tvl;
using tvl::test::LogCapture;

TEST(DeadZones, OneValueStickPairsAndCircles)
{
	// With the first zone, 0.55 gives (0.55 - 0.1) / (1.0 - 0.1) = 0.5, and the sign survives. In
	// the zone ending at 0.5, an input of 0.9 would give 2 and is held at 1. A default zone passes
	// even 0.03 through unchanged.
	struct Single
	{
		DeadZone zone;
		double in, out;
	};
	const DeadZone trigger{ 0.1, 1.0, 1 };
	for (const Single& c : { Single{ trigger, 0.1, 0.0 }, Single{ trigger, 1.0, 1.0 }, Single{ trigger, 0.55, 0.5 },
			 Single{ trigger, -0.55, -0.5 }, Single{ trigger, -0.05, 0.0 }, Single{ { 0.1, 0.5, 1 }, 0.9, 1.0 },
			 Single{ DeadZone{}, 0.03, 0.03 } })
		EXPECT_DOUBLE_EQ(ApplyDeadZone(c.in, c.zone), c.out) << c.in;

	// A circle of size 0.04 is compared with the squared length: everything up to length 0.2 is still.
	const DeadZone circle{ 0.04, 1.0, 2 };
	for (const auto& [x, y] : std::vector<std::pair<double, double>>{ { 0.199, 0.0 }, { 0.11, -0.16 }, { -0.1, 0.1 }, { 0.0, -0.199 } })
	{
		double sx = x, sy = y;
		ApplyDeadZone(sx, sy, circle);
		EXPECT_EQ(sx, 0.0) << x << "," << y;
		EXPECT_EQ(sy, 0.0) << x << "," << y;
	}
	double x = 0.3, y = 0.0;
	ApplyDeadZone(x, y, circle);
	// The squared length is 0.09, so the scale is (0.09 - 0.04) / 0.96 / 0.09, about 0.579. With
	// the factor 1.001, x becomes about 0.1738.
	EXPECT_NEAR(x, 0.3 * (0.09 - 0.04) / 0.96 / 0.09 * 1.001, 1e-12);
	// At length 1 the scale is exactly 1, so only the factor 1.001 remains: a fully pushed stick
	// ends slightly above 1 and isn't clamped back.
	x = 0.6, y = -0.8;
	ApplyDeadZone(x, y, circle);
	EXPECT_DOUBLE_EQ(x, 0.6 * 1.001);
	EXPECT_DOUBLE_EQ(y, -0.8 * 1.001);

	// With kind 1 each axis of the pair is treated by itself: x lies within 0.1 and goes still,
	// while y becomes (0.5 - 0.1) / 0.9. A circle would have scaled both by the same amount.
	x = 0.05, y = 0.5;
	ApplyDeadZone(x, y, DeadZone{ 0.1, 1.0, 1 });
	EXPECT_EQ(x, 0.0);
	EXPECT_NEAR(y, 0.4 / 0.9, 1e-12);

	EXPECT_DOUBLE_EQ(NormalizeAxis(0, 0, 65535), -1.0);
	EXPECT_DOUBLE_EQ(NormalizeAxis(65535, 0, 65535), 1.0);
	EXPECT_DOUBLE_EQ(NormalizeAxis(-32768, -32768, 32767), -1.0);
	// An empty range has no width to divide by, so it reads as centred.
	EXPECT_EQ(NormalizeAxis(7, 5, 5), 0.0);
}

TEST(Pov, AnglesGiveTheirDirections)
{
	// Angles are hundredths of a degree, clockwise from up. 4500 lies between up and right and
	// sets both, 36000 is up again like 0, and 65535 gives no direction at all.
	struct Case
	{
		uint32 angle;
		bool up, right, down, left;
	};
	for (const Case& c : { Case{ 0, 1, 0, 0, 0 }, Case{ 4500, 1, 1, 0, 0 }, Case{ 9000, 0, 1, 0, 0 }, Case{ 13500, 0, 1, 1, 0 },
			 Case{ 18000, 0, 0, 1, 0 }, Case{ 22500, 0, 0, 1, 1 }, Case{ 27000, 0, 0, 0, 1 }, Case{ 31500, 1, 0, 0, 1 },
			 Case{ 36000, 1, 0, 0, 0 }, Case{ 65535, 0, 0, 0, 0 } })
	{
		bool d[4];
		PovDirections(c.angle, d);
		EXPECT_EQ((std::vector<bool>{ d[0], d[1], d[2], d[3] }), (std::vector<bool>{ c.up, c.right, c.down, c.left })) << c.angle;
	}
}

namespace
{
	struct RumbleLog
	{
		std::vector<std::pair<Uint16, Uint16>> calls;
	};

	// SDL hands back the descriptor's userdata as the first argument, which is how the call
	// reaches this test's own log. Returning 0 tells SDL that the rumble succeeded.
	int SDLCALL RecordRumble(void* user, Uint16 low, Uint16 high)
	{
		static_cast<RumbleLog*>(user)->calls.emplace_back(low, high);
		return 0;
	}

	// SDL's virtual devices stand in for real sticks and pads.
	class Devices : public InputFixture
	{
	protected:
		void SetUp() override
		{
			InputFixture::SetUp();
			// Only the pad this test attaches counts as a pad, whatever the machine has plugged in.
			SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0x7070/0x0101");
		}

		void TearDown() override
		{
			// Entries that a test has already detached through m_attached are null, and detach
			// skips them. The engine member is still alive while the remaining devices go.
			for (SDL_Joystick* j : m_attached)
				detach(j);
			InputFixture::TearDown();
		}

		SDL_Joystick* attachPad()
		{
			SDL_VirtualJoystickDesc d{};
			d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
			d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
			d.naxes = SDL_CONTROLLER_AXIS_MAX;
			d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
			// This pair of ids has to match the hint in SetUp, or SDL would not offer the device
			// as a game controller.
			d.vendor_id = 0x7070;
			d.product_id = 0x0101;
			d.name = "Tovel Test Pad";
			d.userdata = &m_rumble;
			d.Rumble = &RecordRumble;
			return attach(d);
		}

		SDL_Joystick* attachStick()
		{
			SDL_VirtualJoystickDesc d{};
			d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
			d.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
			// Three axes and one hat are what the joystick test relies on: it expects axis index 3
			// to stay at zero, and the hat to show up as direction keys.
			d.naxes = 3;
			d.nbuttons = 8;
			d.nhats = 1;
			d.vendor_id = 0x7070;
			// This id is absent from the hint, so the stick is seen as a plain joystick and not as
			// a pad.
			d.product_id = 0x0202;
			d.name = "Tovel Test Stick";
			return attach(d);
		}

		SDL_Joystick* attach(const SDL_VirtualJoystickDesc& d)
		{
			const int device = SDL_JoystickAttachVirtualEx(&d);
			EXPECT_GE(device, 0) << SDL_GetError();
			// The SetVirtual calls need an open handle, so the device is opened here and kept for
			// detach to close.
			SDL_Joystick* j = SDL_JoystickOpen(device);
			m_attached.push_back(j);
			return j;
		}

		// Takes the pointer by reference so that the caller's copy becomes null. Pass the element
		// of m_attached, as a separate copy would leave the list holding a closed handle for
		// TearDown.
		void detach(SDL_Joystick*& j)
		{
			if (!j)
				return;
			// The instance id must be read before the handle is closed. Device indexes shift as
			// devices come and go, so the index to detach is looked up again by that id.
			const SDL_JoystickID instance = SDL_JoystickInstanceID(j);
			SDL_JoystickClose(j);
			for (int i = 0; i < SDL_NumJoysticks(); ++i)
				if (SDL_JoystickGetDeviceInstanceID(i) == instance)
					SDL_JoystickDetachVirtual(i);
			j = nullptr;
		}

		// What the window thread's event pump does for the devices each turn.
		void deviceFrame()
		{
			// Values set on a virtual device take effect at this update, so it has to come before
			// the engine's frame.
			SDL_JoystickUpdate();
			frame();
		}

		// Returns the position in the engine's joystick list, which is also the device index a Key
		// takes, or -1 when no connected stick has the name.
		int stickId(const char* name) const
		{
			const auto& list = input()->getJoysticks();
			for (std::size_t i = 0; i < list.size(); ++i)
				if (list[i].connected && std::string(list[i].caps.szPname) == name)
					return int(i);
			return -1;
		}

		static ITovelInput* input() { return TovelEngine::GetInput(); }

		RumbleLog m_rumble;
		std::vector<SDL_Joystick*> m_attached;
	};
}

TEST_F(Devices, APadPluggedInLaterIsSeenAfterTheDeviceChangeOnly)
{
	LogCapture log;
	input()->init(nullptr);
	EXPECT_TRUE(log.saw(110, LogLevel::Info));
	EXPECT_TRUE(log.saw(104, LogLevel::Info));
	EXPECT_FALSE(log.saw(106, LogLevel::Info));

	SDL_Joystick* pad = attachPad();
	// Without a device change event the new pad stays unnoticed, even though a frame has run.
	deviceFrame();
	EXPECT_FALSE(input()->getXInput().controllers[0].connected);

	SDL_Event added{};
	added.type = SDL_CONTROLLERDEVICEADDED;
	feed(added);
	log.clear();
	// The second frame shows that the message comes once and is not repeated while the pad stays
	// connected.
	deviceFrame();
	deviceFrame();
	const std::vector<uint32> seen = log.numbers();
	ASSERT_EQ(std::count(seen.begin(), seen.end(), 106u), 1);
	for (const auto& m : log.messages())
	{
		if (m.number == 106)
		{
			EXPECT_EQ(m.args, "0");
		}
	}
	EXPECT_TRUE(input()->getXInput().controllers[0].connected);
	// The pad is a joystick too.
	EXPECT_TRUE(log.saw(111, LogLevel::Info));
	EXPECT_GE(stickId("Tovel Test Pad"), 0);

	// Unplugged: reported once, and the pad's buttons let go.
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
	deviceFrame();
	// The key code is the bit number in the pad's button word: A is 0x1000, which is bit 12, and
	// left on the d-pad is 0x0004, bit 2.
	const Key a{ KeyDevice::XInput, 0, 12, 0 };
	EXPECT_TRUE(a.pressed());
	log.clear();
	// Button A is still held here, so the later check shows that losing the pad releases it.
	detach(m_attached[0]);
	deviceFrame();
	deviceFrame();
	EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 112, 107 }));
	EXPECT_FALSE(input()->getXInput().controllers[0].connected);
	EXPECT_FALSE(a.pressed());
}

TEST_F(Devices, PadButtonsTriggersSticksAndVibration)
{
	// Asked for once without a pad and once with one, both before init, vibration must reach no
	// device.
	input()->setVibration(0, 100, 200);
	SDL_Joystick* pad = attachPad();
	input()->setVibration(0, 100, 200);
	EXPECT_TRUE(m_rumble.calls.empty()) << "no pad layer before start";

	input()->init(nullptr);
	input()->setDeadZone(0, 0, DeadZone{ 0.1, 1.0, 1 });
	input()->setDeadZone(0, 9, DeadZone{ 0.5, 1.0, 1 });
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
	// SDL counts downwards as positive, so the engine has to flip the sign: -32768 here is a left
	// stick pushed fully up.
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
	deviceFrame();

	// This reference is read again after the next frame, so it follows the pad's state and is no
	// snapshot.
	const XInputController& c = input()->getXInput().controllers[0];
	ASSERT_TRUE(c.connected);
	EXPECT_EQ(c.state.Gamepad.wButtons, platform::XINPUT_GAMEPAD_A | platform::XINPUT_GAMEPAD_DPAD_LEFT);
	EXPECT_EQ(c.state.Gamepad.bLeftTrigger, 255);
	EXPECT_DOUBLE_EQ(c.leftTrigger, 1.0);
	EXPECT_DOUBLE_EQ(c.rightTrigger, 0.0);
	EXPECT_DOUBLE_EQ(c.leftStickX, 1.0);
	// Up is positive, as on the pads the engine was made for.
	EXPECT_DOUBLE_EQ(c.leftStickY, 1.0);
	EXPECT_DOUBLE_EQ(c.rightStickY, -1.0);
	const Key a{ KeyDevice::XInput, 0, 12, 0 };
	const Key left{ KeyDevice::XInput, 0, 2, 0 };
	EXPECT_TRUE(a.clicked());
	EXPECT_TRUE(left.pressed());
	EXPECT_FALSE((Key{ KeyDevice::XInput, 1, 12, 0 }).pressed());
	EXPECT_FALSE((Key{ KeyDevice::XInput, 255, 12, 0 }).pressed());

	SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
	// A virtual axis at 0 is the middle of its full range, so the trigger reads about half pressed
	// and not at rest. The check allows some rounding: a byte of 127 gives (127 / 255 - 0.1) /
	// 0.9, about 0.442.
	SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
	deviceFrame();
	EXPECT_TRUE(a.released());
	EXPECT_FALSE(left.clicked());
	EXPECT_GT(c.state.Gamepad.bLeftTrigger, 100);
	EXPECT_LT(c.state.Gamepad.bLeftTrigger, 155);
	EXPECT_NEAR(c.leftTrigger, (c.state.Gamepad.bLeftTrigger / 255.0 - 0.1) / 0.9, 1e-12);

	input()->setVibration(0, 1000, 2000);
	input()->setVibration(0, 0, 0);
	// No pad sits at index 3, so this must add nothing to the log. The zero pair before it does
	// arrive, since that is what stops the motors.
	input()->setVibration(3, 5, 5);
	EXPECT_EQ(m_rumble.calls, (std::vector<std::pair<Uint16, Uint16>>{ { 1000, 2000 }, { 0, 0 } }));
}

TEST_F(Devices, JoystickAxesButtonsAndHat)
{
	SDL_Joystick* stick = attachStick();
	LogCapture log;
	input()->init(nullptr);
	const int id = stickId("Tovel Test Stick");
	ASSERT_GE(id, 0);
	EXPECT_TRUE(log.saw(111, LogLevel::Info));

	SDL_JoystickSetVirtualAxis(stick, 0, -32768);
	SDL_JoystickSetVirtualAxis(stick, 2, 32767);
	SDL_JoystickSetVirtualButton(stick, 3, 1);
	SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
	deviceFrame();

	const JoystickState& j = input()->getJoysticks()[id];
	EXPECT_DOUBLE_EQ(j.axes[0], -1.0);
	EXPECT_DOUBLE_EQ(j.axes[2], 1.0);
	EXPECT_EQ(j.axes[3], 0.0) << "no R axis";
	EXPECT_EQ(j.info.dwButtons, 1u << 3);
	const uint8 index = uint8(id);
	EXPECT_TRUE((Key{ KeyDevice::Joystick, index, 3, 0 }).clicked());
	// Codes from 0x80 up are the hat's directions in the order up, right, down, left. A hat pushed
	// to the upper right holds 0 and 1 together, but not 2.
	EXPECT_TRUE((Key{ KeyDevice::Joystick, index, 0x80 | 0, 0 }).pressed());
	EXPECT_TRUE((Key{ KeyDevice::Joystick, index, 0x80 | 1, 0 }).pressed());
	EXPECT_FALSE((Key{ KeyDevice::Joystick, index, 0x80 | 2, 0 }).pressed());
	EXPECT_FALSE((Key{ KeyDevice::Joystick, 255, 3, 0 }).pressed());

	SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
	deviceFrame();
	EXPECT_TRUE((Key{ KeyDevice::Joystick, index, 0x80 | 0, 0 }).released());
	// Button 3 was never let go, so in its second frame it is pressed but no longer clicked.
	EXPECT_TRUE((Key{ KeyDevice::Joystick, index, 3, 0 }).pressed());
	EXPECT_FALSE((Key{ KeyDevice::Joystick, index, 3, 0 }).clicked());
}

namespace
{
	// A motion event of the tablet with some of its valuators.
	struct Motion
	{
		// The event points into these arrays, so it is valid only while its Motion exists, and a
		// copied Motion would still point at the first one. There is room for valuator numbers 0
		// to 7 and three values.
		unsigned char mask[1] = {};
		double values[3] = {};
		XIDeviceEvent event{};

		Motion(std::initializer_list<std::pair<int, double>> valuators)
		{
			int n = 0;
			for (const auto& [number, value] : valuators)
			{
				XISetMask(mask, number);
				// Values are packed without gaps, in ascending order of valuator number. Numbers 2
				// and 4 alone would fill values[0] and values[1].
				values[n++] = value;
			}
			event.evtype = XI_Motion;
			event.valuators.mask_len = 1;
			event.valuators.mask = mask;
			event.valuators.values = values;
		}
	};

	// Valuator 2 carries pressure, 3 and 4 the tilt. Without tilt those fields keep their
	// defaults, which is how a tablet says it has none.
	platform::pen::TabletAxes Tablet(bool tilt)
	{
		platform::pen::TabletAxes axes;
		axes.pressure = 2;
		axes.pressureMax = 2047;
		if (tilt)
		{
			axes.tiltX = 3;
			axes.tiltY = 4;
			axes.tiltMin = -64;
			axes.tiltMax = 63;
		}
		return axes;
	}
}

TEST(PenEvents, ValuatorsBecomePressureAndOrientation)
{
	const platform::pen::TabletAxes axes = Tablet(true);
	struct Case
	{
		double pressure, tiltX, tiltY;
		int32 azimuth, altitude;
	};
	// Results are tenths of a degree. An upright pen has altitude 900; a tilt of -30 along x
	// leaves 900 - 300 = 600 and points to azimuth 2700.
	for (const Case& c : { Case{ 100, 0, 0, 0, 900 }, Case{ 100, 45, 0, 900, 450 }, Case{ 100, 0, 45, 1800, 450 },
			 Case{ 100, -30, 0, 2700, 600 }, Case{ 100, 0, -30, 0, 600 } })
	{
		// Masks list the valuators in order, values follow them.
		Motion m{ { 2, c.pressure }, { 3, c.tiltX }, { 4, c.tiltY } };
		platform::pen::Packet p;
		ASSERT_TRUE(platform::pen::TranslateEvent(m.event, axes, p));
		EXPECT_EQ(p.normalPressure, 100);
		EXPECT_EQ(p.azimuth, c.azimuth) << c.tiltX << "," << c.tiltY;
		EXPECT_EQ(p.altitude, c.altitude) << c.tiltX << "," << c.tiltY;
	}
	Motion other{ { 0, 10.0 }, { 1, 20.0 } };
	platform::pen::Packet p;
	EXPECT_FALSE(platform::pen::TranslateEvent(other.event, axes, p)) << "only the pointer's own axes moved";
}

TEST_F(InputFixture, PenPacketsReachThePenState)
{
	platform::pen::UseTestTablet(true, Tablet(true));
	LogCapture log;
	TovelEngine::GetInput()->init(nullptr);
	EXPECT_TRUE(log.saw(98, LogLevel::Info));
	ASSERT_TRUE(log.saw(99, LogLevel::Info));
	for (const auto& m : log.messages())
	{
		if (m.number == 99)
		{
			// The message gives the number of pressure levels, 0 to 2047, hence one more than the
			// maximum.
			EXPECT_EQ(m.args, "2048");
		}
	}
	const PenState& pen = TovelEngine::GetInput()->getPen();
	EXPECT_TRUE(pen.ready);
	EXPECT_EQ(pen.maxPressure, 2047);
	EXPECT_EQ(pen.maxAltitude, 900);

	platform::pen::InjectTestEvent(Motion{ { 2, 1024 }, { 3, 0 }, { 4, 0 } }.event);
	frame();
	EXPECT_DOUBLE_EQ(pen.pressure, 1024.0 / 2047);
	EXPECT_EQ(pen.altitude, 900);
	// Only tilt changed: pressure keeps its last value; the newest packet of a frame counts.
	platform::pen::InjectTestEvent(Motion{ { 3, 10 } }.event);
	// The tilt along y was last 0 and is kept, so 45 along x alone gives azimuth 900 and altitude
	// 450.
	platform::pen::InjectTestEvent(Motion{ { 3, 45 } }.event);
	frame();
	EXPECT_DOUBLE_EQ(pen.pressure, 1024.0 / 2047);
	EXPECT_EQ(pen.azimuth, 900);
	EXPECT_EQ(pen.altitude, 450);
	// A frame in which no packet arrived resets pressure and azimuth.
	frame();
	EXPECT_EQ(pen.pressure, 0.0);
	EXPECT_EQ(pen.azimuth, 0);
	// The test tablet outlives the engine object, so it is switched off for the tests that follow.
	platform::pen::UseTestTablet(false);
}

TEST_F(InputFixture, PenWithoutTiltOrWithoutTablet)
{
	platform::pen::UseTestTablet(true, Tablet(false));
	LogCapture log;
	TovelEngine::GetInput()->init(nullptr);
	EXPECT_TRUE(log.saw(97, LogLevel::Info));
	EXPECT_TRUE(TovelEngine::GetInput()->getPen().ready);
	platform::pen::UseTestTablet(false);
}

// No tablet here (and no window to watch): the pen is never ready and is asked again only on a device change.
TEST_F(InputFixture, NoTabletMeansNoPen)
{
	LogCapture log;
	TovelEngine::GetInput()->init(nullptr);
	const std::vector<uint32> n = log.numbers();
	// Which message appears depends on the machine: 94 in one case, 95 in the other. After a
	// device change only the 95 case reports again, so the last check depends on this.
	const bool noServer = std::count(n.begin(), n.end(), 94u) == 1;
	EXPECT_TRUE(noServer || std::count(n.begin(), n.end(), 95u) == 1);
	EXPECT_FALSE(TovelEngine::GetInput()->getPen().ready);

	log.clear();
	frame();
	EXPECT_TRUE(log.numbers().empty());
	TovelEngine::GetInput()->onDeviceChange();
	frame();
	EXPECT_EQ(log.numbers(), noServer ? std::vector<uint32>{} : std::vector<uint32>{ 95 });
}
