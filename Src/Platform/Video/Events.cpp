/*
 * Turns SDL events into window messages of the Win32 kind and tracks the input state behind them.
 * TranslateEvent is the way in: for each event it updates the key table, pointer history, touch
 * contacts or dropped files, and writes the messages that follow. Touch and drop messages carry
 * only a handle, with which the reader fetches the recorded data afterwards. Key states are
 * atomics, while the history and the touch and drop records each have their own mutex.
 */
#include <SDL.h>
#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <utility>
#include "Video.hpp"
#include "VideoInternal.hpp"

namespace tvl::platform
{
	namespace
	{
		// Written by the window thread, read by the main thread's per-frame snapshot.
		std::array<std::atomic<std::uint8_t>, 256> g_keys{};
		// Presses not yet seen by a read: a tap shorter than a frame still shows for one frame.
		std::array<std::atomic<std::uint8_t>, 256> g_latched{};

		std::mutex g_historyMutex;
		// Screen positions, newest first, with no two equal neighbours.
		std::deque<MovePoint> g_history;
		constexpr std::size_t HistoryLength = 64;

		// Touch and drop records live on the window thread; the lock only makes tests safe.
		std::mutex g_recordMutex;
		// The contacts now down, by finger id; an entry goes once its up message has been built.
		std::vector<std::pair<std::uint32_t, MovePoint>> g_fingers; // hundredths of a screen pixel
		std::vector<TouchInput> g_touchMessage;
		// Counts up with each touch message; only the latest value opens the record, and 0 never
		// does.
		std::int64_t g_touchHandle = 0;
		// Paths gather here between the begin and complete events, so g_dropFiles holds only
		// finished drops.
		std::vector<std::string> g_dropCollecting;
		std::vector<std::string> g_dropFiles;
		std::int64_t g_dropHandle = 0;
		int g_dropX = 0, g_dropY = 0;
		// True while an IME composition has text, so that its start is announced once.
		bool g_composing = false;

		// Stores a key or mouse button as 0x80 or 0 and latches a press until GetKeyboardState
		// reads it. Code 0, which MouseButtonKey gives for an unknown button, is ignored.
		void SetKey(std::uint32_t vk, bool down)
		{
			if (vk == 0 || vk > 255)
				return;
			g_keys[vk].store(down ? 0x80 : 0);
			if (down)
				g_latched[vk].store(0x80);
			// The generic modifier codes follow either side.
			const auto either = [](std::uint32_t a, std::uint32_t b) { return std::uint8_t(g_keys[a].load() | g_keys[b].load()); };
			// Worked out from both sides on each change: with both Shift keys held, releasing the
			// left one leaves VK_SHIFT at 0x80 until the right one goes up too.
			g_keys[VK_SHIFT].store(either(VK_LSHIFT, VK_RSHIFT));
			g_keys[VK_CONTROL].store(either(VK_LCONTROL, VK_RCONTROL));
			g_keys[VK_MENU].store(either(VK_LMENU, VK_RMENU));
		}

		// The code a key message carries: modifiers by their generic code, as the original platform sends them.
		std::uint32_t MessageKeyCode(std::uint32_t vk)
		{
			switch (vk)
			{
			case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
			case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
			case VK_LMENU: case VK_RMENU: return VK_MENU;
			default: return vk;
			}
		}

		// The control character that typing the key produces, which SDL's text input leaves out.
		std::uint16_t ControlCharacter(int scancode)
		{
			switch (scancode)
			{
			case SDL_SCANCODE_BACKSPACE: return 8;
			case SDL_SCANCODE_TAB: return 9;
			case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 13;
			case SDL_SCANCODE_ESCAPE: return 27;
			default: return 0;
			}
		}

		std::uint32_t MouseButtonKey(std::uint8_t button)
		{
			switch (button)
			{
			case SDL_BUTTON_LEFT: return VK_LBUTTON;
			case SDL_BUTTON_RIGHT: return VK_RBUTTON;
			case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
			case SDL_BUTTON_X1: return VK_XBUTTON1;
			case SDL_BUTTON_X2: return VK_XBUTTON2;
			default: return 0;
			}
		}

		// UTF-8 to UTF-16 code units; a malformed sequence becomes U+FFFD.
		template <class Emit>
		void DecodeUTF8(const char* text, Emit&& emit)
		{
			// Unsigned bytes are needed for the range tests: where char is signed, a lead byte of
			// 0xE3 would be negative and pass as ASCII.
			const auto* s = reinterpret_cast<const unsigned char*>(text);
			while (*s)
			{
				std::uint32_t cp = 0xFFFD;
				int extra = 0;
				const unsigned char lead = *s++;
				if (lead < 0x80) { cp = lead; }
				else if ((lead & 0xE0) == 0xC0) { cp = lead & 0x1F; extra = 1; }
				else if ((lead & 0xF0) == 0xE0) { cp = lead & 0x0F; extra = 2; }
				else if ((lead & 0xF8) == 0xF0) { cp = lead & 0x07; extra = 3; }
				else { emit(0xFFFD); continue; }
				bool ok = true;
				for (int i = 0; i < extra; ++i)
				{
					// The closing NUL is no continuation byte, so a sequence cut off by the end of
					// the text stops here and is not read past. The byte that breaks a sequence is
					// not consumed; the next round reads it as a lead byte.
					if ((*s & 0xC0) != 0x80) { ok = false; break; }
					cp = (cp << 6) | (*s++ & 0x3F);
				}
				// The smallest code point allowed for each number of continuation bytes, which
				// refuses overlong forms: C0 80 decodes to 0, below 0x80, and becomes U+FFFD.
				static constexpr std::uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };
				if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
				{
					emit(0xFFFD);
					continue;
				}
				if (cp >= 0x10000)
				{
					// Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and
					// then 0xDE00.
					cp -= 0x10000;
					emit(std::uint16_t(0xD800 + (cp >> 10)));
					emit(std::uint16_t(0xDC00 + (cp & 0x3FF)));
				}
				else
				{
					emit(std::uint16_t(cp));
				}
			}
		}

		// Only the direction counts, not the amount: 3 steps give 120, and 0 steps with a precise
		// value of -0.25 give -120. A flipped wheel turns the sign round, and no movement gives 0,
		// for which the caller sends nothing.
		int WheelDeltaOf(int steps, float precise, bool flipped)
		{
			int sign = steps > 0 ? 1 : steps < 0 ? -1 : 0;
			if (sign == 0)
				sign = precise > 0.0f ? 1 : precise < 0.0f ? -1 : 0;
			return (flipped ? -sign : sign) * 120;
		}

		// Adds a point at the front unless it repeats the newest one, and drops the oldest beyond
		// HistoryLength. GetMouseMovePoints relies on the front being the latest position.
		void NoteHistory(int x, int y)
		{
			std::lock_guard lock(g_historyMutex);
			if (!g_history.empty() && g_history.front().x == x && g_history.front().y == y)
				return;
			g_history.push_front(MovePoint{ x, y });
			if (g_history.size() > HistoryLength)
				g_history.pop_back();
		}

		// Builds the touch message of every current contact, the changed one with its own flag.
		void RecordFinger(const SDL_TouchFingerEvent& finger, std::uint32_t flag, std::int64_t& handle, int& count)
		{
			const WindowSnapshot window = GetWindowSnapshot();
			// SDL gives a finger's place as a fraction of the window. With the client area at x
			// 100 and 800 wide, 0.5 becomes (100 + 400) * 100 = 50000, which is pixel 500.
			// Rounding down keeps the steps even for negative screen positions too.
			const std::uint32_t id = static_cast<std::uint32_t>(finger.fingerId);
			const MovePoint pos{ int(std::floor((window.client.x + double(finger.x) * window.client.w) * 100.0)),
				int(std::floor((window.client.y + double(finger.y) * window.client.h) * 100.0)) };

			std::lock_guard lock(g_recordMutex);
			auto it = g_fingers.begin();
			while (it != g_fingers.end() && it->first != id)
				++it;
			// An unknown id is added whatever the event is, so a contact first seen through a
			// motion or an up event still appears in the message.
			if (it == g_fingers.end())
			{
				g_fingers.emplace_back(id, pos);
				it = g_fingers.end() - 1;
			}
			else
			{
				it->second = pos;
			}
			g_touchMessage.clear();
			for (const auto& [fingerId, p] : g_fingers)
				g_touchMessage.push_back(TouchInput{ p.x, p.y, fingerId, fingerId == id ? flag : TOUCHEVENTF_MOVE });
			// Erased only after the message is built, so the lifted contact is listed a last time
			// with its up flag. The iterator is still valid because g_fingers has not changed
			// since it was found.
			if (flag == TOUCHEVENTF_UP)
				g_fingers.erase(it);
			handle = ++g_touchHandle;
			count = int(g_touchMessage.size());
		}
	}

	// Maps a key's physical position to a virtual-key code. Runs that are consecutive on both
	// sides are computed, so SDL_SCANCODE_C gives 0x41 + 2 = 0x43; the rest goes through the
	// switch.
	std::uint32_t VirtualKeyFromScancode(int scancode)
	{
		if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
			return 0x41 + (scancode - SDL_SCANCODE_A);
		if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
			return 0x31 + (scancode - SDL_SCANCODE_1);
		if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
			return 0x70 + (scancode - SDL_SCANCODE_F1);
		// SDL does not number F13 straight after F12, so the upper function keys need a range of
		// their own.
		if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
			return 0x7C + (scancode - SDL_SCANCODE_F13);
		if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
			return 0x61 + (scancode - SDL_SCANCODE_KP_1);
		switch (scancode)
		{
		// SDL places 0 after 9, on the keypad as well, so neither zero fits the ranges above.
		case SDL_SCANCODE_0: return 0x30;
		case SDL_SCANCODE_CANCEL: return 0x03;
		case SDL_SCANCODE_BACKSPACE: return VK_BACK;
		case SDL_SCANCODE_TAB: return VK_TAB;
		case SDL_SCANCODE_CLEAR: return 0x0C;
		case SDL_SCANCODE_RETURN: return VK_RETURN;
		// The keypad's Enter is the same key code as the main Enter, as on the original platform.
		case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
		case SDL_SCANCODE_PAUSE: return 0x13;
		case SDL_SCANCODE_CAPSLOCK: return 0x14;
		case SDL_SCANCODE_LANG1: return 0x15;
		case SDL_SCANCODE_LANG2: return 0x19;
		case SDL_SCANCODE_INTERNATIONAL4: return 0x1C;
		case SDL_SCANCODE_INTERNATIONAL5: return 0x1D;
		case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
		case SDL_SCANCODE_SPACE: return 0x20;
		case SDL_SCANCODE_PAGEUP: return 0x21;
		case SDL_SCANCODE_PAGEDOWN: return 0x22;
		case SDL_SCANCODE_END: return 0x23;
		case SDL_SCANCODE_HOME: return 0x24;
		case SDL_SCANCODE_LEFT: return 0x25;
		case SDL_SCANCODE_UP: return 0x26;
		case SDL_SCANCODE_RIGHT: return 0x27;
		case SDL_SCANCODE_DOWN: return 0x28;
		case SDL_SCANCODE_SELECT: return 0x29;
		case SDL_SCANCODE_EXECUTE: return 0x2B;
		case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
		case SDL_SCANCODE_INSERT: return 0x2D;
		case SDL_SCANCODE_DELETE: return 0x2E;
		case SDL_SCANCODE_HELP: return 0x2F;
		case SDL_SCANCODE_LGUI: return 0x5B;
		case SDL_SCANCODE_RGUI: return 0x5C;
		case SDL_SCANCODE_APPLICATION: return 0x5D;
		case SDL_SCANCODE_SLEEP: return 0x5F;
		case SDL_SCANCODE_KP_0: return 0x60;
		case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
		case SDL_SCANCODE_KP_PLUS: return 0x6B;
		case SDL_SCANCODE_KP_MINUS: return 0x6D;
		case SDL_SCANCODE_KP_PERIOD: return 0x6E;
		case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
		case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
		case SDL_SCANCODE_SCROLLLOCK: return 0x91;
		// Left and right stay apart here: SetKey needs the side to work out the generic state, and
		// MessageKeyCode folds them only for messages.
		case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
		case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
		case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
		case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
		case SDL_SCANCODE_LALT: return VK_LMENU;
		case SDL_SCANCODE_RALT: return VK_RMENU;
		case SDL_SCANCODE_AUDIOMUTE: return 0xAD;
		case SDL_SCANCODE_VOLUMEDOWN: return 0xAE;
		case SDL_SCANCODE_VOLUMEUP: return 0xAF;
		case SDL_SCANCODE_AUDIONEXT: return 0xB0;
		case SDL_SCANCODE_AUDIOPREV: return 0xB1;
		case SDL_SCANCODE_AUDIOSTOP: return 0xB2;
		case SDL_SCANCODE_AUDIOPLAY: return 0xB3;
		// Punctuation by its position on a US keyboard.
		case SDL_SCANCODE_SEMICOLON: return 0xBA;
		case SDL_SCANCODE_EQUALS: return 0xBB;
		case SDL_SCANCODE_COMMA: return 0xBC;
		case SDL_SCANCODE_MINUS: return 0xBD;
		case SDL_SCANCODE_PERIOD: return 0xBE;
		case SDL_SCANCODE_SLASH: return 0xBF;
		case SDL_SCANCODE_GRAVE: return 0xC0;
		case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
		case SDL_SCANCODE_BACKSLASH: return 0xDC;
		// Several keys share one code, here and further down, so a code cannot be turned back into
		// a single scancode.
		case SDL_SCANCODE_NONUSHASH: return 0xDC;
		case SDL_SCANCODE_INTERNATIONAL3: return 0xDC;
		case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
		case SDL_SCANCODE_APOSTROPHE: return 0xDE;
		case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
		case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;
		// Japanese keys: Katakana/Hiragana is Kana, Zenkaku/Hankaku is Kanji.
		case SDL_SCANCODE_INTERNATIONAL2: return 0x15;
		case SDL_SCANCODE_LANG3: return 0x15;
		case SDL_SCANCODE_LANG4: return 0x15;
		case SDL_SCANCODE_LANG5: return 0x19;
		case SDL_SCANCODE_MODE: return 0x1F;
		case SDL_SCANCODE_PRIOR: return 0x21;
		case SDL_SCANCODE_RETURN2: return VK_RETURN;
		case SDL_SCANCODE_MENU: return 0x5D;
		case SDL_SCANCODE_KP_EQUALS: return 0x92;
		// Browser and media keys.
		case SDL_SCANCODE_AC_BACK: return 0xA6;
		case SDL_SCANCODE_AC_FORWARD: return 0xA7;
		case SDL_SCANCODE_AC_REFRESH: return 0xA8;
		case SDL_SCANCODE_STOP: return 0xA9;
		case SDL_SCANCODE_AC_STOP: return 0xA9;
		case SDL_SCANCODE_AC_SEARCH: return 0xAA;
		case SDL_SCANCODE_AC_BOOKMARKS: return 0xAB;
		case SDL_SCANCODE_AC_HOME: return 0xAC;
		case SDL_SCANCODE_WWW: return 0xAC;
		case SDL_SCANCODE_MUTE: return 0xAD;
		case SDL_SCANCODE_MAIL: return 0xB4;
		case SDL_SCANCODE_MEDIASELECT: return 0xB5;
		case SDL_SCANCODE_COMPUTER: return 0xB6;
		case SDL_SCANCODE_APP1: return 0xB6;
		case SDL_SCANCODE_CALCULATOR: return 0xB7;
		case SDL_SCANCODE_APP2: return 0xB7;
		case SDL_SCANCODE_CRSEL: return 0xF7;
		case SDL_SCANCODE_EXSEL: return 0xF8;
		// Every other key gets an OEM-specific code, so any key press is seen as one.
		default: return OemOtherKey;
		}
	}

	// Writes the messages for one event and returns how many there are, which may be none or
	// several: Enter gives WM_KEYDOWN and then WM_CHAR with 13. Events must come once each and in
	// order, because the tracked state changes along the way.
	int TranslateEvent(const SDL_Event& event, Message* out, int capacity)
	{
		int n = 0;
		// Messages beyond the capacity are dropped, while the tracked state still changes. Text
		// needs the most room, with one message for each UTF-16 unit.
		const auto emit = [&](std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
			if (n < capacity)
				out[n++] = Message{ message, wParam, lParam };
		};

		switch (event.type)
		{
		case SDL_QUIT:
			emit(WM_CLOSE);
			break;
		case SDL_WINDOWEVENT:
			switch (event.window.event)
			{
			case SDL_WINDOWEVENT_CLOSE: emit(WM_CLOSE); break;
			case SDL_WINDOWEVENT_FOCUS_LOST:
				// Presses made before the focus went must not show when it comes back.
				for (auto& latched : g_latched)
					latched.store(0);
				emit(WM_KILLFOCUS);
				break;
			case SDL_WINDOWEVENT_FOCUS_GAINED: emit(WM_SETFOCUS); break;
			case SDL_WINDOWEVENT_SIZE_CHANGED:
				emit(WM_SIZE, SIZE_RESTORED, MakePointLParam(event.window.data1, event.window.data2));
				break;
			// These three tell only the kind of change and leave lParam 0; the dimensions come
			// with the size-changed case above.
			case SDL_WINDOWEVENT_RESTORED: emit(WM_SIZE, SIZE_RESTORED); break;
			case SDL_WINDOWEVENT_MAXIMIZED: emit(WM_SIZE, SIZE_MAXIMIZED); break;
			case SDL_WINDOWEVENT_MINIMIZED: emit(WM_SIZE, SIZE_MINIMIZED); break;
			// The pointer entering the client area is where the cursor shape is applied.
			case SDL_WINDOWEVENT_ENTER: emit(WM_SETCURSOR, 0, std::int64_t(HTCLIENT)); break;
			default: break;
			}
			break;
		case SDL_DISPLAYEVENT:
			emit(WM_DISPLAYCHANGE);
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		{
			const int scancode = event.key.keysym.scancode;
			const std::uint32_t vk = VirtualKeyFromScancode(scancode);
			const bool down = event.type == SDL_KEYDOWN;
			// Takes the code with its side. The folded message code would be lost, since SetKey
			// overwrites VK_SHIFT and its like from the left and right entries.
			SetKey(vk, down);
			const std::uint32_t code = MessageKeyCode(vk);
			// Alt combinations (AltGr is Ctrl+Alt and types normally) and F10 are system keys.
			const Uint16 mod = event.key.keysym.mod;
			// Alt+A counts as a system key, Ctrl+Alt+A does not.
			const bool altHeld = (mod & KMOD_ALT) != 0 && (mod & KMOD_CTRL) == 0;
			const bool system = code == VK_MENU || code == VK_F10 || altHeld;
			if (down)
			{
				emit(system ? WM_SYSKEYDOWN : WM_KEYDOWN, code);
				if (!system)
				{
					// Follows the key-down message and is left out for system keys, so Alt+Enter
					// sends no character.
					if (const std::uint16_t c = ControlCharacter(scancode))
						emit(WM_CHAR, c);
				}
			}
			else
			{
				emit(system ? WM_SYSKEYUP : WM_KEYUP, code);
			}
			break;
		}
		case SDL_TEXTINPUT:
			// A character beyond U+FFFF arrives as two WM_CHAR messages, the high surrogate first.
			DecodeUTF8(event.text.text, [&](std::uint16_t unit) { emit(WM_CHAR, unit); });
			break;
		case SDL_TEXTEDITING:
			// Empty text means the composition is over and lets the next one announce itself;
			// further changes while composing send nothing.
			if (event.edit.text[0] == '\0')
			{
				g_composing = false;
			}
			else if (!g_composing)
			{
				g_composing = true;
				emit(WM_IME_STARTCOMPOSITION);
			}
			break;
		case SDL_MOUSEMOTION:
		{
			// SDL reports the position within the window. The cursor record and the history take
			// it as a screen position, while the message keeps client coordinates.
			const WindowSnapshot window = GetWindowSnapshot();
			const int sx = window.client.x + event.motion.x;
			const int sy = window.client.y + event.motion.y;
			detail::NoteCursorPosition(sx, sy);
			NoteHistory(sx, sy);
			emit(WM_MOUSEMOVE, 0, MakePointLParam(event.motion.x, event.motion.y));
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		{
			// Synthesised from touch: the touch messages carry those contacts.
			if (event.button.which == SDL_TOUCH_MOUSEID)
				break;
			const bool down = event.type == SDL_MOUSEBUTTONDOWN;
			// Buttons share the table with the keys, so GetKeyboardState reports them too, short
			// clicks included.
			SetKey(MouseButtonKey(event.button.button), down);
			const std::int64_t pos = MakePointLParam(event.button.x, event.button.y);
			switch (event.button.button)
			{
			case SDL_BUTTON_LEFT: emit(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, pos); break;
			case SDL_BUTTON_RIGHT: emit(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, pos); break;
			case SDL_BUTTON_MIDDLE: emit(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, pos); break;
			// The high word tells the two extra buttons apart: 0x10000 for the first, 0x20000 for
			// the second.
			case SDL_BUTTON_X1: emit(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, std::uint64_t(1) << 16, pos); break;
			case SDL_BUTTON_X2: emit(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, std::uint64_t(2) << 16, pos); break;
			default: break;
			}
			break;
		}
		case SDL_MOUSEWHEEL:
		{
			if (event.wheel.which == SDL_TOUCH_MOUSEID)
				break;
			const bool flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
			// One event can move both axes and then gives two messages, the vertical one first.
			if (const int delta = WheelDeltaOf(event.wheel.y, event.wheel.preciseY, flipped))
				emit(WM_MOUSEWHEEL, MakeWheelWParam(delta));
			if (const int delta = WheelDeltaOf(event.wheel.x, event.wheel.preciseX, flipped))
				emit(WM_MOUSEHWHEEL, MakeWheelWParam(delta));
			break;
		}
		case SDL_FINGERDOWN:
		case SDL_FINGERMOTION:
		case SDL_FINGERUP:
		{
			const std::uint32_t flag = event.type == SDL_FINGERDOWN ? TOUCHEVENTF_DOWN
				: event.type == SDL_FINGERUP ? TOUCHEVENTF_UP : TOUCHEVENTF_MOVE;
			std::int64_t handle = 0;
			int count = 0;
			// The handle stays good only until the next finger event, which rebuilds the record.
			RecordFinger(event.tfinger, flag, handle, count);
			emit(WM_TOUCH, std::uint64_t(count), handle);
			break;
		}
		case SDL_DROPBEGIN:
		{
			std::lock_guard lock(g_recordMutex);
			// Drops whatever a collection that never completed has left behind.
			g_dropCollecting.clear();
			break;
		}
		case SDL_DROPFILE:
		{
			std::lock_guard lock(g_recordMutex);
			if (event.drop.file)
				g_dropCollecting.emplace_back(event.drop.file);
			break;
		}
		case SDL_DROPCOMPLETE:
		{
			std::int64_t handle = 0;
			{
				std::lock_guard lock(g_recordMutex);
				// A drop that brought no files sends no message and leaves the previous drop and
				// its handle readable.
				if (g_dropCollecting.empty())
					break;
				g_dropFiles = std::move(g_dropCollecting);
				// A moved-from vector has no guaranteed content, so it is emptied explicitly
				// before the next drop.
				g_dropCollecting.clear();
				// No drop point comes with the event: the cursor's place stands in for it.
				const WindowSnapshot window = GetWindowSnapshot();
				// Taking the client origin off gives client coordinates, negative when the cursor
				// is left of or above the client area.
				g_dropX = window.cursorX - window.client.x;
				g_dropY = window.cursorY - window.client.y;
				handle = ++g_dropHandle;
			}
			emit(WM_DROPFILES, std::uint64_t(handle), handle);
			break;
		}
		case SDL_JOYDEVICEADDED:
		case SDL_JOYDEVICEREMOVED:
		case SDL_CONTROLLERDEVICEADDED:
		case SDL_CONTROLLERDEVICEREMOVED:
			emit(WM_DEVICECHANGE, 7);
			break;
		default:
			break;
		}
		return n;
	}

	// Reading uses up the latches: a key tapped since the last call shows 0x80 now and 0 next
	// time. A second reader would therefore take taps away from the first. The exchange reads and
	// clears in one step, so a press coming in between is kept for the next call.
	void GetKeyboardState(std::uint8_t out[256])
	{
		for (int i = 0; i < 256; ++i)
			out[i] = std::uint8_t(g_keys[i].load() | g_latched[i].exchange(0));
	}

	// Gives up to count points, newest first, but only when x and y match the newest one exactly;
	// otherwise it gives 0. The output needs room for count points.
	int GetMouseMovePoints(int x, int y, MovePoint* out, int count)
	{
		std::lock_guard lock(g_historyMutex);
		if (g_history.empty() || g_history.front().x != x || g_history.front().y != y)
			return 0;
		int written = 0;
		for (const MovePoint& p : g_history)
		{
			if (written == count)
				break;
			out[written++] = p;
		}
		return written;
	}

	// Copies the contacts of the latest touch message; an older handle or 0 fails and leaves the
	// output untouched.
	bool GetTouchInputInfo(std::int64_t handle, std::vector<TouchInput>& out)
	{
		std::lock_guard lock(g_recordMutex);
		if (handle != g_touchHandle || handle == 0)
			return false;
		out = g_touchMessage;
		return true;
	}

	// Reading does not use the drop up, so the same handle works again until another drop
	// completes or the tracking is reset.
	bool GetDroppedFiles(std::int64_t handle, std::vector<std::string>& utf8Paths, int& x, int& y)
	{
		std::lock_guard lock(g_recordMutex);
		if (handle != g_dropHandle || handle == 0)
			return false;
		utf8Paths = g_dropFiles;
		x = g_dropX;
		y = g_dropY;
		return true;
	}

	// Forgets held keys, latches, pointer history, contacts and drops. The handle counters run on,
	// so a later message never reuses a handle given out before.
	void ResetInputTracking()
	{
		for (auto& key : g_keys)
			key.store(0);
		for (auto& latched : g_latched)
			latched.store(0);
		{
			// The inner scope frees the history lock before the record lock is taken, so the two
			// are not held together.
			std::lock_guard lock(g_historyMutex);
			g_history.clear();
		}
		std::lock_guard lock(g_recordMutex);
		g_fingers.clear();
		g_touchMessage.clear();
		g_dropCollecting.clear();
		g_dropFiles.clear();
		g_composing = false;
	}
}
