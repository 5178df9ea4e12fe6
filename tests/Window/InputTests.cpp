/*
 * Feeds made-up SDL events into the window's input path, steps one frame, then checks what the key
 * objects and the keyboard and mouse states report. The order matters: events are fed first,
 * frame() turns them into clicked, pressed and released, and the checks read that result. Tests on
 * the Keys fixture run on a hand-moved millisecond clock, so hold times come out exact. The table
 * tests skip the frame loop and check directly how scancodes become virtual-key codes.
 */
#include "InputFixture.hpp"
#include <Engine/Core/ITovelSystem.hpp>
#include <algorithm>
#include <set>
#include <Engine/Foundation/Time.hpp>

using namespace tvl;

namespace
{
	// The fake clock's value. Tests move it by hand, and since it is an unsigned 32-bit tick,
	// adding past 0xFFFFFFFF wraps to zero.
	uint32 g_now = 1000;
	// A free function carries no state of its own, so the time it returns lives in a namespace
	// variable and not in the fixture.
	uint32 Now() { return g_now; }

	class Keys : public InputFixture
	{
	protected:
		void SetUp() override
		{
			InputFixture::SetUp();
			// Reset for each test, because a test may leave the shared value far ahead or wrapped.
			g_now = 1000;
			Time::SetMillisecondSourceForTesting(&Now);
		}
		void TearDown() override
		{
			// Runs in the reverse order of SetUp: the clock source set there is withdrawn before
			// the base fixture is torn down.
			Time::SetMillisecondSourceForTesting(nullptr);
			InputFixture::TearDown();
		}
	};

	using Mouse_ = InputFixture;
	using WindowProcedureKeys = InputFixture;
}

TEST_F(Keys, HeldKeyIsClickedOncePressedThroughoutReleasedOnce)
{
	struct Frame
	{
		std::vector<SDL_Event> events;
		uint32 advanceMs;
		bool clicked, pressed, released;
		// Hold time after the frame. It grows by the clock alone (16 + 17 = 33 with no event in
		// the third frame), stays at 33 once the key goes up, and starts again from 0 at the next
		// press.
		int32 holdMs;
	};
	const Frame frames[] = {
		{ { key(true, SDL_SCANCODE_A) }, 0, true, true, false, 0 },
		{ { key(true, SDL_SCANCODE_A, KMOD_NONE, true) }, 16, false, true, false, 16 },
		{ {}, 17, false, true, false, 33 },
		{ { key(false, SDL_SCANCODE_A) }, 16, false, false, true, 33 },
		{ {}, 16, false, false, false, 33 },
		{ { key(true, SDL_SCANCODE_A) }, 500, true, true, false, 0 },
	};
	int n = 0;
	for (const Frame& f : frames)
	{
		// The clock moves before the events are fed, so a press is stamped with the time of its
		// own frame and shows a hold of 0.
		g_now += f.advanceMs;
		for (const SDL_Event& e : f.events)
			feed(e);
		frame();
		EXPECT_EQ(KeyA.clicked(), f.clicked) << "frame " << n;
		EXPECT_EQ(KeyA.pressed(), f.pressed) << "frame " << n;
		EXPECT_EQ(KeyA.released(), f.released) << "frame " << n;
		EXPECT_EQ(keyboard().holdMs[KeyA.code], f.holdMs) << "frame " << n;
		// A is the one key in use, so the keyboard-wide flags must agree with its own.
		EXPECT_EQ(keyboard().anyClicked, f.clicked) << "frame " << n;
		EXPECT_EQ(keyboard().anyReleased, f.released) << "frame " << n;
		++n;
	}
}

// A key held for weeks: its time counts across the tick's wrap and stops at the int32 field's end, past 2^31 ms
// and past 2^32 ms alike.
TEST_F(Keys, AHoldTimeCountsAcrossTheTicksWrapAndStopsAtItsLargestValue)
{
	// 256 ms before the wrap. The first step of 0x200 brings the tick to 0x100, yet the hold time
	// must read 0x200.
	g_now = 0xFFFFFF00u;
	feed(key(true, SDL_SCANCODE_A));
	frame();
	struct Step { uint32 advanceMs; int32 holdMs; };
	// The steps add up: 0x200 + 0x7FFFFC00 = 0x7FFFFE00, and 0x1FF more lands exactly on the int32
	// maximum. After the fifth step the total is 0x1000001FF, so a plain subtraction from the
	// press time would fall back to 0x1FF; the expected value stays at the maximum.
	const Step steps[] = {
		{ 0x200, 0x200 },
		{ 0x7FFFFC00u, 0x7FFFFE00 },
		{ 0x1FF, 0x7FFFFFFF },
		{ 0x201, 0x7FFFFFFF },
		{ 0x7FFFFFFFu, 0x7FFFFFFF },
		{ 0x10, 0x7FFFFFFF },
	};
	for (const Step& s : steps)
	{
		g_now += s.advanceMs;
		// An auto-repeat event, which must neither restart the hold time nor end the press.
		feed(key(true, SDL_SCANCODE_A, KMOD_NONE, true));
		frame();
		ASSERT_TRUE(KeyA.pressed());
		EXPECT_EQ(keyboard().holdMs[KeyA.code], s.holdMs) << std::hex << g_now;
	}
}

TEST_F(Keys, ATapBetweenTwoFramesStillCountsOnce)
{
	feed(key(true, SDL_SCANCODE_B));
	feed(key(false, SDL_SCANCODE_B));
	// Down and up both arrive before this frame. The press is reported now and the release is held
	// over to the next frame, so a quick tap is not lost.
	frame();
	EXPECT_TRUE(KeyB.clicked());
	frame();
	EXPECT_TRUE(KeyB.released());
	frame();
	EXPECT_FALSE(KeyB.pressed());
	EXPECT_FALSE(KeyB.released());
}

TEST_F(Keys, LosingFocusReleasesHeldKeys)
{
	feed(key(true, SDL_SCANCODE_SPACE));
	frame();
	ASSERT_TRUE(KeySpace.pressed());
	// No key-up event is fed for Space; the loss of focus alone has to produce the release, and
	// for one frame like a normal one.
	setWindow(false);
	frame();
	EXPECT_TRUE(KeySpace.released());
	EXPECT_FALSE(KeySpace.pressed());
	frame();
	EXPECT_FALSE(KeySpace.released());
}

TEST_F(Keys, ModifiersSetTheGenericAndTheSidedCode)
{
	feed(key(true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
	frame();
	EXPECT_TRUE(KeyShift.clicked());
	EXPECT_TRUE(KeyLShift.pressed());
	EXPECT_FALSE(KeyRShift.pressed());

	// Right Shift goes down before left Shift goes up within the same frame, so the generic Shift
	// is held without a gap: it stays pressed and gives no second click.
	feed(key(true, SDL_SCANCODE_RSHIFT, KMOD_SHIFT));
	feed(key(false, SDL_SCANCODE_LSHIFT, KMOD_RSHIFT));
	frame();
	EXPECT_TRUE(KeyShift.pressed()) << "the right Shift still holds it";
	EXPECT_FALSE(KeyShift.clicked());
	EXPECT_TRUE(KeyLShift.released());

	feed(key(true, SDL_SCANCODE_RCTRL, KMOD_RCTRL));
	feed(key(true, SDL_SCANCODE_RALT, KMOD_RALT | KMOD_RCTRL));
	frame();
	EXPECT_TRUE(KeyControl.pressed());
	EXPECT_TRUE(KeyRControl.pressed());
	EXPECT_TRUE(KeyAlt.pressed());
	EXPECT_TRUE(KeyRAlt.pressed());
	EXPECT_FALSE(KeyLAlt.pressed());
	// Ctrl and Alt both went down in this frame, and the combination may mix a generic code with a
	// sided one.
	EXPECT_TRUE((KeyCombination{ KeyControl, KeyRAlt }.clicked()));
}

TEST_F(Keys, MouseButtonsAreKeysWithTheirOwnCodes)
{
	struct Case
	{
		Uint8 button;
		Key key;
	};
	const Case cases[] = { { SDL_BUTTON_LEFT, MouseL }, { SDL_BUTTON_RIGHT, MouseR }, { SDL_BUTTON_MIDDLE, MouseM },
		{ SDL_BUTTON_X1, MouseX1 }, { SDL_BUTTON_X2, MouseX2 } };
	for (const Case& c : cases)
	{
		feed(button(true, c.button));
		frame();
		EXPECT_TRUE(c.key.clicked()) << int(c.button);
		// Releasing the button before the next case keeps one button's state out of the next one's
		// checks.
		feed(button(false, c.button));
		frame();
		EXPECT_TRUE(c.key.released()) << int(c.button);
	}
}

TEST_F(Keys, PrintScreenIsNeverAnActiveKey)
{
	feed(key(true, SDL_SCANCODE_PRINTSCREEN));
	frame();
	// The key itself reports its press; it is the list of active keys and the any-key flags that
	// leave it out.
	EXPECT_TRUE(KeyPrintScreen.pressed());
	EXPECT_TRUE(keyboard().activeKeys.empty());
	EXPECT_FALSE(keyboard().anyPressed);
	EXPECT_FALSE(keyboard().anyClicked);

	feed(key(true, SDL_SCANCODE_Z));
	frame();
	// Print Screen is still down here, as no release was fed, so a list holding just Z's code
	// shows that it is filtered out while held.
	EXPECT_EQ(keyboard().activeKeys, std::vector<uint8>{ 0x5A });
	feed(key(false, SDL_SCANCODE_Z));
	frame();
	EXPECT_EQ(keyboard().activeKeys, std::vector<uint8>{ 0x5A }) << "still listed in the frame it goes up";
	frame();
	EXPECT_TRUE(keyboard().activeKeys.empty());
}

TEST_F(Keys, DevicesWithoutRecordsAreNeverPressed)
{
	// Keyboard keys with the same codes are down: only the keyboard's own keys may see them.
	feed(key(true, SDL_SCANCODE_CANCEL));
	feed(key(true, SDL_SCANCODE_A));
	frame();
	ASSERT_TRUE(KeyCancel.pressed());
	ASSERT_TRUE(KeyA.clicked());
	// 0x41 is the code of A and 3 that of Cancel, both down in this frame. A lookup by code that
	// ignored the device would report these keys as pressed.
	for (const Key& other : { Key{ KeyDevice::Joystick, 255, 0x41, 0 }, Key{ KeyDevice::Joystick, 0, 0x41, 0 },
			 Key{ KeyDevice::XInput, 0, 3, 0 }, Key{ KeyDevice::XInput, 3, 0x41, 0 } })
	{
		EXPECT_FALSE(other.pressed()) << int(other.device) << " " << int(other.userIndex) << " " << int(other.code);
		EXPECT_FALSE(other.clicked()) << int(other.device) << " " << int(other.userIndex) << " " << int(other.code);
	}
}

TEST(KeyTable, NamedKeysComeFromTheirScancodes)
{
	struct Case
	{
		SDL_Scancode scancode;
		Key key;
	};
	// Several scancodes may share a key, as Return and the keypad's Enter do, while Shift, Ctrl
	// and Alt map to their sided codes and not to the generic ones.
	const Case cases[] = {
		{ SDL_SCANCODE_CANCEL, KeyCancel }, { SDL_SCANCODE_BACKSPACE, KeyBackspace }, { SDL_SCANCODE_TAB, KeyTab },
		{ SDL_SCANCODE_CLEAR, KeyClear }, { SDL_SCANCODE_RETURN, KeyEnter }, { SDL_SCANCODE_KP_ENTER, KeyEnter },
		{ SDL_SCANCODE_PAUSE, KeyPause }, { SDL_SCANCODE_ESCAPE, KeyEscape }, { SDL_SCANCODE_SPACE, KeySpace },
		{ SDL_SCANCODE_PAGEUP, KeyPageUp }, { SDL_SCANCODE_PAGEDOWN, KeyPageDown }, { SDL_SCANCODE_END, KeyEnd },
		{ SDL_SCANCODE_HOME, KeyHome }, { SDL_SCANCODE_LEFT, KeyLeft }, { SDL_SCANCODE_UP, KeyUp },
		{ SDL_SCANCODE_RIGHT, KeyRight }, { SDL_SCANCODE_DOWN, KeyDown }, { SDL_SCANCODE_PRINTSCREEN, KeyPrintScreen },
		{ SDL_SCANCODE_INSERT, KeyInsert }, { SDL_SCANCODE_DELETE, KeyDelete },
		{ SDL_SCANCODE_LSHIFT, KeyLShift }, { SDL_SCANCODE_RSHIFT, KeyRShift }, { SDL_SCANCODE_LCTRL, KeyLControl },
		{ SDL_SCANCODE_RCTRL, KeyRControl }, { SDL_SCANCODE_LALT, KeyLAlt }, { SDL_SCANCODE_RALT, KeyRAlt },
		{ SDL_SCANCODE_0, Key0 }, { SDL_SCANCODE_1, Key1 }, { SDL_SCANCODE_5, Key5 }, { SDL_SCANCODE_9, Key9 },
		{ SDL_SCANCODE_A, KeyA }, { SDL_SCANCODE_M, KeyM }, { SDL_SCANCODE_Z, KeyZ },
		{ SDL_SCANCODE_KP_0, KeyNum0 }, { SDL_SCANCODE_KP_1, KeyNum1 }, { SDL_SCANCODE_KP_9, KeyNum9 },
		{ SDL_SCANCODE_KP_MULTIPLY, KeyNumMultiply }, { SDL_SCANCODE_KP_PLUS, KeyNumAdd },
		{ SDL_SCANCODE_KP_MINUS, KeyNumSubtract }, { SDL_SCANCODE_KP_PERIOD, KeyNumDecimal },
		{ SDL_SCANCODE_KP_DIVIDE, KeyNumDivide }, { SDL_SCANCODE_NUMLOCKCLEAR, KeyNumLock },
		{ SDL_SCANCODE_F1, KeyF1 }, { SDL_SCANCODE_F10, KeyF10 }, { SDL_SCANCODE_F12, KeyF12 },
		{ SDL_SCANCODE_SEMICOLON, KeyOem1 }, { SDL_SCANCODE_EQUALS, KeyOemPlus }, { SDL_SCANCODE_COMMA, KeyOemComma },
		{ SDL_SCANCODE_MINUS, KeyOemMinus }, { SDL_SCANCODE_PERIOD, KeyOemPeriod }, { SDL_SCANCODE_SLASH, KeyOem2 },
		{ SDL_SCANCODE_GRAVE, KeyOem3 }, { SDL_SCANCODE_LEFTBRACKET, KeyOem4 }, { SDL_SCANCODE_RIGHTBRACKET, KeyOem6 },
		{ SDL_SCANCODE_BACKSLASH, KeyOem5 }, { SDL_SCANCODE_APOSTROPHE, KeyOem7 }, { SDL_SCANCODE_NONUSBACKSLASH, KeyOem102 },
		{ SDL_SCANCODE_AUDIONEXT, KeyMediaNextTrack }, { SDL_SCANCODE_AUDIOPREV, KeyMediaPrevTrack },
		{ SDL_SCANCODE_AUDIOSTOP, KeyMediaStop }, { SDL_SCANCODE_AUDIOPLAY, KeyMediaPlayPause },
	};
	for (const Case& c : cases)
		EXPECT_EQ(platform::VirtualKeyFromScancode(c.scancode), c.key.code) << SDL_GetScancodeName(c.scancode);

	// Keys without a named constant still get their virtual-key codes.
	const std::pair<SDL_Scancode, uint32> others[] = {
		{ SDL_SCANCODE_INTERNATIONAL2, 0x15 }, { SDL_SCANCODE_LANG5, 0x19 }, { SDL_SCANCODE_INTERNATIONAL4, 0x1C },
		{ SDL_SCANCODE_INTERNATIONAL5, 0x1D }, { SDL_SCANCODE_AC_BACK, 0xA6 }, { SDL_SCANCODE_AC_REFRESH, 0xA8 },
		{ SDL_SCANCODE_AC_HOME, 0xAC }, { SDL_SCANCODE_MUTE, 0xAD }, { SDL_SCANCODE_MAIL, 0xB4 },
		{ SDL_SCANCODE_MEDIASELECT, 0xB5 }, { SDL_SCANCODE_CALCULATOR, 0xB7 },
		{ SDL_SCANCODE_UNKNOWN, platform::OemOtherKey }, { SDL_SCANCODE_KP_LEFTPAREN, platform::OemOtherKey },
	};
	// The last two pairs cover the fallback: a scancode without a mapping gives OemOtherKey rather
	// than 0.
	for (const auto& [scancode, code] : others)
		EXPECT_EQ(platform::VirtualKeyFromScancode(scancode), code) << SDL_GetScancodeName(scancode);
}

TEST_F(WindowProcedureKeys, EveryKeyButTheSystemKeysAndCancelRaisesAnyKey)
{
	// Goes through the whole scancode range, including numbers SDL gives no name, so the fallback
	// code must raise the event too.
	for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
	{
		const auto scancode = static_cast<SDL_Scancode>(s);
		// Cancel's code is 3, below the bound checked next; F10 and the two Alt keys are the
		// system keys.
		if (scancode == SDL_SCANCODE_CANCEL || scancode == SDL_SCANCODE_F10 || scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT)
			continue;
		// In the Windows numbering the codes up to 6 are mouse buttons and Cancel; 8, Backspace,
		// is the first of the other keys.
		EXPECT_GE(platform::VirtualKeyFromScancode(s), 8u) << s;
		EXPECT_TRUE(feed(key(true, scancode)) & ExitEvent::AnyKey) << s << " " << SDL_GetScancodeName(scancode);
		// Lets the key go again, so that the next scancode is pressed with nothing else held.
		feed(key(false, scancode));
	}
	EXPECT_EQ(platform::VirtualKeyFromScancode(SDL_SCANCODE_CANCEL), 3u);
}

TEST(KeyTable, EveryScannedCodeButPrintAndNumEnterHasAKey)
{
	// A set, because many scancodes produce the same code and the question is just whether a code
	// can be reached.
	std::set<uint32> produced;
	for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
		produced.insert(platform::VirtualKeyFromScancode(s));
	for (const uint8 code : KeyActivityScanList)
	{
		// The Print key is absent from PC keyboards; the keypad's Enter is reported as Enter;
		// the generic Shift, Ctrl and Alt follow the sided keys.
		if (code == 0x2A || code == 0x6C || (code >= 0x10 && code <= 0x12))
			continue;
		EXPECT_TRUE(produced.count(code)) << std::hex << int(code);
	}
	// Guards the exception made above: if a scancode ever produced 0x6C, skipping it in the loop
	// would no longer be right.
	EXPECT_FALSE(produced.count(0x6C));
}

TEST_F(Mouse_, PositionIsInClientCoordinatesAndFollowsTheTransform)
{
	setWindow(true, 130, 70);
	frame();
	EXPECT_EQ(mouse().screenPos, (Point{ 130, 70 }));
	// The client area starts at (100, 50) on the screen, so (130, 70) becomes (30, 20).
	EXPECT_EQ(mouse().clientPos, (Point{ 30, 20 }));
	EXPECT_EQ(Mouse::Pos(), (Point{ 30, 20 }));

	const Mat3x2 scale2{ 2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f };
	Mouse::SetTransform(scale2);
	// Pos() applies the inverse: (30, 20) halved is (15, 10), without waiting for another frame().
	EXPECT_EQ(Mouse::Pos(), (Point{ 15, 10 })) << "mapped again at once";
	Mouse::SetTransform(scale2);
	// Setting the same transform twice must not halve the position twice; it is mapped from the
	// raw client position each time.
	EXPECT_EQ(Mouse::Pos(), (Point{ 15, 10 }));

	// Moved by (40.5, -10): the inverse gives a negative x, truncated toward zero.
	Mouse::SetTransform(Mat3x2{ 1.0f, 0.0f, 0.0f, 1.0f, 40.5f, -10.0f });
	// 30 - 40.5 = -10.5 becomes -10, and 20 + 10 = 30. Rounding down would give -11.
	EXPECT_EQ(Mouse::Pos(), (Point{ -10, 30 }));
	Mouse::SetTransform(Mat3x2::Identity());
	EXPECT_EQ(Mouse::Pos(), (Point{ 30, 20 }));
}

TEST_F(Mouse_, SubFramePositionComesFromTheMovementHistory)
{
	setWindow(true, 100, 50);
	frame();
	SDL_Event move{};
	move.type = SDL_MOUSEMOTION;
	for (const int x : { 10, 20, 30 })
	{
		move.motion.x = x;
		move.motion.y = 5;
		feed(move);
	}
	// The cursor now stands at client (30, 5), the same place as the newest motion event, so the
	// history can be trusted for the step before it.
	setWindow(true, 130, 55);
	frame();
	EXPECT_EQ(mouse().clientPos, (Point{ 30, 5 }));
	EXPECT_EQ(mouse().subFramePos, (Point{ 20, 5 })) << "the position before the newest one";

	// The cursor jumped without motion events: halfway between the frames.
	setWindow(true, 200, 150);
	frame();
	// From client (30, 5) to (100, 100): the middle is (65, 52.5), cut to (65, 52).
	EXPECT_EQ(mouse().subFramePos, (Point{ 65, 52 }));
}

TEST_F(Mouse_, AFingerDrivesTheCursorAndTheLeftButton)
{
	feed(finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
	frame();
	ASSERT_TRUE(mouse().primaryTouch.has_value());
	EXPECT_EQ(*mouse().primaryTouch, 7u);
	// Finger positions are fractions of the client area, here 640 by 480: 0.5 * 640 = 320 and 0.25
	// * 480 = 120. The screen position adds the origin (100, 50).
	EXPECT_EQ(mouse().clientPos, (Point{ 320, 120 }));
	EXPECT_EQ(mouse().screenPos, (Point{ 420, 170 }));
	EXPECT_TRUE(MouseL.clicked());
	ASSERT_EQ(mouse().touches.size(), 1u);
	// A finger that has just landed has no earlier position, which is kept apart from a position
	// of (0, 0).
	EXPECT_FALSE(mouse().touches[0].previousClientPos.has_value());

	feed(finger(SDL_FINGERMOTION, 7, 0.75f, 0.25f));
	frame();
	EXPECT_EQ(mouse().clientPos, (Point{ 480, 120 }));
	EXPECT_TRUE(MouseL.pressed());
	ASSERT_EQ(mouse().touches.size(), 1u);
	// The previous position is where the finger was in the last frame.
	EXPECT_EQ(mouse().touches[0].previousClientPos.value(), (Point{ 320, 120 }));

	feed(finger(SDL_FINGERUP, 7, 0.75f, 0.25f));
	frame();
	EXPECT_FALSE(mouse().primaryTouch.has_value());
	EXPECT_TRUE(MouseL.released());
	frame();
	EXPECT_FALSE(MouseL.pressed());
}

TEST_F(Mouse_, ASecondFingerLiftingKeepsTheFirstInCharge)
{
	feed(finger(SDL_FINGERDOWN, 1, 0.1f, 0.1f));
	feed(finger(SDL_FINGERDOWN, 2, 0.9f, 0.9f));
	// The second finger lands and lifts within one frame; neither event may move the cursor away
	// from the first finger or end its touch.
	feed(finger(SDL_FINGERUP, 2, 0.9f, 0.9f));
	frame();
	ASSERT_TRUE(mouse().primaryTouch.has_value());
	EXPECT_EQ(*mouse().primaryTouch, 1u);
	EXPECT_EQ(mouse().clientPos, (Point{ 64, 48 }));
}
