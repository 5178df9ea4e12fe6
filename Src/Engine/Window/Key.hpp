/*
 * Represents a key of the keyboard, mouse, joystick or pad as a four-byte value that holds no
 * state of its own. Asking a Key whether it is pressed, clicked or released looks at the frame's
 * input snapshot, so the same constant can be used anywhere and copied freely. The named constants
 * cover keyboard and mouse codes only; joystick and pad keys are built from a device, an index and
 * a button number. The scan list at the end repeats the keyboard codes for the snapshot's list of
 * active keys and has to be kept in step by hand.
 */
#pragma once
#include "../Foundation/Types.hpp"

namespace tvl
{
	// The one-byte underlying type is what lets Key stay at four bytes.
	enum class KeyDevice : uint8
	{
		Keyboard = 0,
		Joystick = 1,
		XInput = 2,
	};

	// A key of some device: keyboard keys and mouse buttons by virtual-key code, joystick and pad buttons by number.
	struct Key
	{
		// A default Key is keyboard code 0, which none of the constants below uses, so it can
		// stand for no key.
		KeyDevice device = KeyDevice::Keyboard;
		// Joystick id or pad 0..3; 255 means none. Ignored for the keyboard.
		uint8 userIndex = 0;
		// Virtual-key code, or button 0..31; for a joystick bit 7 marks a POV direction (code & 3: up, right, down, left).
		uint8 code = 0;
		// Takes part in operator==, so keep it 0: two keys that differ only here compare unequal.
		uint8 spare = 0;

		// The state of the input snapshot of this frame.
		bool pressed() const;
		bool clicked() const;
		bool released() const;

		// Compares all four bytes. That includes userIndex even for the keyboard, where it is
		// otherwise ignored, so the same key with index 0 and index 1 is not equal.
		constexpr bool operator==(const Key&) const = default;
	};
	// Four one-byte members leave no padding; adding a field or widening one stops the build here.
	static_assert(sizeof(Key) == 4);

	// The order matters: { KeyControl, KeyC } fires when C goes down while Control is held, not
	// the other way round.
	struct KeyCombination
	{
		Key first;
		Key second;

		// The first key held while the second goes down.
		bool clicked() const;
	};

	// Fixes userIndex and spare at 0, so that equal codes give equal keys: KeyboardKey(0x41) ==
	// KeyA.
	constexpr Key KeyboardKey(uint8 code) { return Key{ KeyDevice::Keyboard, 0, code, 0 }; }

	// Being inline, the namespace lets code in tvl write KeyA directly, while KeyConstants::KeyA
	// works too.
	inline namespace KeyConstants
	{
		// Mouse buttons share the virtual-key numbering with the keyboard and so count as
		// KeyDevice::Keyboard. None of these five codes is in KeyActivityScanList.
		inline constexpr Key MouseL = KeyboardKey(0x01);
		inline constexpr Key MouseR = KeyboardKey(0x02);
		inline constexpr Key MouseM = KeyboardKey(0x04);
		inline constexpr Key MouseX1 = KeyboardKey(0x05);
		inline constexpr Key MouseX2 = KeyboardKey(0x06);

		// Sits among the mouse codes but is a keyboard key. WindowProc reports ExitEvent::AnyKey
		// only for codes from 8 up, so this key does not raise it, while KeyBackspace at 0x08
		// does.
		inline constexpr Key KeyCancel = KeyboardKey(0x03);
		inline constexpr Key KeyBackspace = KeyboardKey(0x08);
		inline constexpr Key KeyTab = KeyboardKey(0x09);
		inline constexpr Key KeyClear = KeyboardKey(0x0C);
		inline constexpr Key KeyEnter = KeyboardKey(0x0D);

		// In the Windows numbering these three stand for either side; the KeyL and KeyR variants
		// further down tell left from right.
		inline constexpr Key KeyShift = KeyboardKey(0x10);
		inline constexpr Key KeyControl = KeyboardKey(0x11);
		inline constexpr Key KeyAlt = KeyboardKey(0x12);
		inline constexpr Key KeyPause = KeyboardKey(0x13);
		inline constexpr Key KeyEscape = KeyboardKey(0x1B);
		inline constexpr Key KeySpace = KeyboardKey(0x20);

		inline constexpr Key KeyPageUp = KeyboardKey(0x21);
		inline constexpr Key KeyPageDown = KeyboardKey(0x22);
		inline constexpr Key KeyEnd = KeyboardKey(0x23);
		inline constexpr Key KeyHome = KeyboardKey(0x24);
		inline constexpr Key KeyLeft = KeyboardKey(0x25);
		inline constexpr Key KeyUp = KeyboardKey(0x26);
		inline constexpr Key KeyRight = KeyboardKey(0x27);
		inline constexpr Key KeyDown = KeyboardKey(0x28);

		// 0x2C is not in KeyActivityScanList, so this key does not show up among the snapshot's
		// active keys.
		inline constexpr Key KeyPrintScreen = KeyboardKey(0x2C);
		inline constexpr Key KeyInsert = KeyboardKey(0x2D);
		inline constexpr Key KeyDelete = KeyboardKey(0x2E);

		inline constexpr Key KeyLShift = KeyboardKey(0xA0);
		inline constexpr Key KeyRShift = KeyboardKey(0xA1);
		inline constexpr Key KeyLControl = KeyboardKey(0xA2);
		inline constexpr Key KeyRControl = KeyboardKey(0xA3);
		inline constexpr Key KeyLAlt = KeyboardKey(0xA4);
		inline constexpr Key KeyRAlt = KeyboardKey(0xA5);

		// Digit codes equal their ASCII characters: '7' is 0x37.
		inline constexpr Key Key0 = KeyboardKey(0x30);
		inline constexpr Key Key1 = KeyboardKey(0x31);
		inline constexpr Key Key2 = KeyboardKey(0x32);
		inline constexpr Key Key3 = KeyboardKey(0x33);
		inline constexpr Key Key4 = KeyboardKey(0x34);
		inline constexpr Key Key5 = KeyboardKey(0x35);
		inline constexpr Key Key6 = KeyboardKey(0x36);
		inline constexpr Key Key7 = KeyboardKey(0x37);
		inline constexpr Key Key8 = KeyboardKey(0x38);
		inline constexpr Key Key9 = KeyboardKey(0x39);

		// Letter codes equal the upper-case ASCII letters whatever the Shift state. A lower-case
		// character must not be used as a code: 'a' is 0x61, which is KeyNum1.
		inline constexpr Key KeyA = KeyboardKey(0x41);
		inline constexpr Key KeyB = KeyboardKey(0x42);
		inline constexpr Key KeyC = KeyboardKey(0x43);
		inline constexpr Key KeyD = KeyboardKey(0x44);
		inline constexpr Key KeyE = KeyboardKey(0x45);
		inline constexpr Key KeyF = KeyboardKey(0x46);
		inline constexpr Key KeyG = KeyboardKey(0x47);
		inline constexpr Key KeyH = KeyboardKey(0x48);
		inline constexpr Key KeyI = KeyboardKey(0x49);
		inline constexpr Key KeyJ = KeyboardKey(0x4A);
		inline constexpr Key KeyK = KeyboardKey(0x4B);
		inline constexpr Key KeyL = KeyboardKey(0x4C);
		inline constexpr Key KeyM = KeyboardKey(0x4D);
		inline constexpr Key KeyN = KeyboardKey(0x4E);
		inline constexpr Key KeyO = KeyboardKey(0x4F);
		inline constexpr Key KeyP = KeyboardKey(0x50);
		inline constexpr Key KeyQ = KeyboardKey(0x51);
		inline constexpr Key KeyR = KeyboardKey(0x52);
		inline constexpr Key KeyS = KeyboardKey(0x53);
		inline constexpr Key KeyT = KeyboardKey(0x54);
		inline constexpr Key KeyU = KeyboardKey(0x55);
		inline constexpr Key KeyV = KeyboardKey(0x56);
		inline constexpr Key KeyW = KeyboardKey(0x57);
		inline constexpr Key KeyX = KeyboardKey(0x58);
		inline constexpr Key KeyY = KeyboardKey(0x59);
		inline constexpr Key KeyZ = KeyboardKey(0x5A);

		// The keypad digits are 0x60 plus the digit, apart from the digits of the main row, so a
		// binding to Key1 does not answer to KeyNum1.
		inline constexpr Key KeyNum0 = KeyboardKey(0x60);
		inline constexpr Key KeyNum1 = KeyboardKey(0x61);
		inline constexpr Key KeyNum2 = KeyboardKey(0x62);
		inline constexpr Key KeyNum3 = KeyboardKey(0x63);
		inline constexpr Key KeyNum4 = KeyboardKey(0x64);
		inline constexpr Key KeyNum5 = KeyboardKey(0x65);
		inline constexpr Key KeyNum6 = KeyboardKey(0x66);
		inline constexpr Key KeyNum7 = KeyboardKey(0x67);
		inline constexpr Key KeyNum8 = KeyboardKey(0x68);
		inline constexpr Key KeyNum9 = KeyboardKey(0x69);
		inline constexpr Key KeyNumMultiply = KeyboardKey(0x6A);
		inline constexpr Key KeyNumAdd = KeyboardKey(0x6B);
		inline constexpr Key KeyNumEnter = KeyboardKey(0x6C);
		inline constexpr Key KeyNumSubtract = KeyboardKey(0x6D);
		inline constexpr Key KeyNumDecimal = KeyboardKey(0x6E);
		inline constexpr Key KeyNumDivide = KeyboardKey(0x6F);
		inline constexpr Key KeyNumLock = KeyboardKey(0x90);

		// The code is 0x6F plus the key's number, counted in hexadecimal: F10 is 0x6F + 10 = 0x79.
		inline constexpr Key KeyF1 = KeyboardKey(0x70);
		inline constexpr Key KeyF2 = KeyboardKey(0x71);
		inline constexpr Key KeyF3 = KeyboardKey(0x72);
		inline constexpr Key KeyF4 = KeyboardKey(0x73);
		inline constexpr Key KeyF5 = KeyboardKey(0x74);
		inline constexpr Key KeyF6 = KeyboardKey(0x75);
		inline constexpr Key KeyF7 = KeyboardKey(0x76);
		inline constexpr Key KeyF8 = KeyboardKey(0x77);
		inline constexpr Key KeyF9 = KeyboardKey(0x78);
		inline constexpr Key KeyF10 = KeyboardKey(0x79);
		inline constexpr Key KeyF11 = KeyboardKey(0x7A);
		inline constexpr Key KeyF12 = KeyboardKey(0x7B);

		// Which character the numbered OEM keys type depends on the keyboard layout, so they carry
		// numbers rather than characters.
		inline constexpr Key KeyOem1 = KeyboardKey(0xBA);
		inline constexpr Key KeyOemPlus = KeyboardKey(0xBB);
		inline constexpr Key KeyOemComma = KeyboardKey(0xBC);
		inline constexpr Key KeyOemMinus = KeyboardKey(0xBD);
		inline constexpr Key KeyOemPeriod = KeyboardKey(0xBE);
		inline constexpr Key KeyOem2 = KeyboardKey(0xBF);
		inline constexpr Key KeyOem3 = KeyboardKey(0xC0);
		inline constexpr Key KeyOem4 = KeyboardKey(0xDB);
		inline constexpr Key KeyOem6 = KeyboardKey(0xDD);
		inline constexpr Key KeyOem5 = KeyboardKey(0xDC);
		inline constexpr Key KeyOem7 = KeyboardKey(0xDE);
		inline constexpr Key KeyOem102 = KeyboardKey(0xE2);

		inline constexpr Key KeyMediaNextTrack = KeyboardKey(0xB0);
		inline constexpr Key KeyMediaPrevTrack = KeyboardKey(0xB1);
		inline constexpr Key KeyMediaStop = KeyboardKey(0xB2);
		inline constexpr Key KeyMediaPlayPause = KeyboardKey(0xB3);
	}

	// The keyboard codes whose activity the snapshot lists: the constants' codes in order, with the
	// Print key (0x2A) in place of PrintScreen and the OEM group in code order.
	inline constexpr uint8 KeyActivityScanList[] = {
		0x03, 0x08, 0x09, 0x0C, 0x0D,
		0x10, 0x11, 0x12, 0x13, 0x1B, 0x20,
		0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
		0x2A, 0x2D, 0x2E,
		0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
		0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
		0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,
		0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
		0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
		0x90,
		0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
		0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0,
		0xDB, 0xDC, 0xDD, 0xDE, 0xE2,
		0xB0, 0xB1, 0xB2, 0xB3,
	};
	// Elements are one byte, so sizeof counts the entries. It checks the list alone: a new
	// constant whose code is not added above still compiles, but is left out of the active keys.
	static_assert(sizeof(KeyActivityScanList) == 109);
}
