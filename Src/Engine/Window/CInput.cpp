/*
 * Gathers mouse, touch, wheel, keyboard and text input and turns it into one snapshot per update
 * call. Event methods such as onWheel, onTouch and onChar store into atomics or lock-guarded
 * buffers; update takes from these, and the Key and Mouse helpers read the result through
 * TovelEngine. Current and previous values are kept side by side, so clicks and releases come from
 * comparing them. init has to run before update, as it seeds the positions and the transform and
 * starts the devices.
 */
#include "CInput.hpp"
#include <cmath>
#include <cstring>
#include <limits>
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "ITovelWindow.hpp"
#include "Key.hpp"
#include "../Render3D/Camera.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	namespace
	{
		// These counters belong to the process, not to one object. They are emptied with exchange,
		// so an event that arrives during an update is counted either in this frame or in the
		// next, but not lost.
		std::atomic<uint32> g_deviceChanges{ 0 };
		std::atomic<int32> g_wheel{ 0 };
		std::atomic<int32> g_wheelH{ 0 };

		// Truncated toward zero and kept in range, so that a far-off point never overflows.
		int32 ToCoordinate(double v)
		{
			// Only NaN differs from itself. It would pass both range tests below, and converting
			// it to an integer is undefined.
			if (!(v == v))
				return 0;
			constexpr double lo = double(std::numeric_limits<int32>::min());
			constexpr double hi = double(std::numeric_limits<int32>::max());
			return int32(std::trunc(v < lo ? lo : v > hi ? hi : v));
		}

		Point Apply(const Mat3x2& m, const Point& p)
		{
			const double x = p.x, y = p.y;
			// The point is a row vector and _31, _32 are the translation: with an identity matrix
			// whose _31 is 10, (5, 7) becomes (15, 7).
			return Point{ ToCoordinate(x * m._11 + y * m._21 + m._31), ToCoordinate(x * m._12 + y * m._22 + m._32) };
		}

		// For example, 3 and 4 give 3, while -3 and -4 give -3.
		Point Midpoint(const Point& a, const Point& b)
		{
			// Summed in 64 bits, halved toward zero.
			return Point{ int32((int64(a.x) + b.x) / 2), int32((int64(a.y) + b.y) / 2) };
		}

		Point ScreenToClient(const Point& p)
		{
			return TovelEngine::GetWindow()->screenToClient(p);
		}

		// Returns the running total including this step, since fetch_add yields the value before
		// it. A step other than 1 or -1 is not counted and gives 1.
		int32 Step(std::atomic<int32>& counter, int32 step)
		{
			if (step != 1 && step != -1)
				return 1;
			return counter.fetch_add(step) + step;
		}
	}

	ITovelInput* ITovelInput::Create()
	{
		return new CInput();
	}

	CInput::CInput()
		: m_mouse(std::make_unique<MouseState>()), m_keyboard(std::make_unique<KeyboardState>()),
		  m_pen(std::make_unique<PenState>()), m_xinput(std::make_unique<XInputState>())
	{
	}

	CInput::~CInput()
	{
		stopDevices();
	}

	bool CInput::init(WindowHandle window)
	{
		m_window = window;
		MouseState& mouse = *m_mouse;
		const platform::WindowSnapshot snapshot = platform::GetWindowSnapshot();
		// Current and previous start out equal, so the first frame does not show a jump from the
		// origin.
		mouse.screenPos = mouse.previousScreenPos = Point{ snapshot.cursorX, snapshot.cursorY };
		mouse.clientPos = mouse.previousClientPos = ScreenToClient(mouse.screenPos);
		mouse.transform = mouse.inverse = Mat3x2::Identity();
		mouse.ray = Ray{};
		// Needs the inverse and the client positions set above.
		mapPositions();
		startPen();
		startJoysticks();
		startXInput();

		if (platform::HasTouchDevice())
		{
			LogMessage(LogLevel::Info, 115);
			mouse.touchAvailable = true;
		}
		else
		{
			LogMessage(LogLevel::Info, 116);
		}
		// A missing pen, joystick or pad is only logged by its start method and does not make init
		// fail.
		return true;
	}

	void CInput::update()
	{
		// The key states are kept process-wide by the platform layer, so no thread input has to be attached.
		m_deviceChanged = g_deviceChanges.exchange(0) != 0;
		updateKeyboard();
		{
			// Takes the characters gathered since the last update. The clear leaves the moved-from
			// buffer surely empty, so none is reported twice.
			std::lock_guard lock(m_textLock);
			m_lastText = std::move(m_typed);
			m_typed.clear();
		}
		updatePen(m_deviceChanged);
		updateJoysticks(m_deviceChanged);
		updateXInput(m_deviceChanged);
		updateMouse();
		// Has to follow updateKeyboard, which clears the down array. The next frame copies this
		// value to previous, so a tap shows up as a click and later as a release of that key.
		if (m_mouse->primaryTouch)
			m_keyboard->down[MouseL.code] = 1;
	}

	void CInput::updateKeyboard()
	{
		KeyboardState& k = *m_keyboard;
		// Saved before the array is cleared, because clicked and released compare the two.
		std::memcpy(k.previous, k.down, sizeof(k.down));
		std::memset(k.down, 0, sizeof(k.down));

		// Without focus the down array stays at zero, so keys held when the focus went away count
		// as released in that frame.
		if (TovelEngine::GetWindow()->getState().focused)
		{
			uint8 bytes[256];
			platform::GetKeyboardState(bytes);
			for (int i = 0; i < 256; ++i)
			{
				// Only the top bit means that the key is down: 0x80 and 0x81 give 1, while 0x01
				// gives 0.
				k.down[i] = (bytes[i] & 0x80) ? 1 : 0;
				UpdateHoldTime(k.down[i], k.previous[i], k.holdMs[i], k.holdWatch[i]);
			}
		}

		k.activeKeys.clear();
		k.anyClicked = k.anyPressed = k.anyReleased = false;
		for (const uint8 code : KeyActivityScanList)
		{
			const bool down = k.down[code] != 0;
			const bool before = k.previous[code] != 0;
			// Only keys that are up in both frames are skipped; one released just now is still
			// listed in activeKeys for this frame.
			if (!down && !before)
				continue;
			k.activeKeys.push_back(code);
			k.anyClicked |= down && !before;
			k.anyPressed |= down;
			k.anyReleased |= before && !down;
		}
	}

	// While a primary touch is tracked, its contact stands in for the cursor; otherwise the cursor
	// position is read from the platform. The previous positions are saved first, before either
	// path overwrites them.
	void CInput::updateMouse()
	{
		MouseState& m = *m_mouse;
		m.wheel = g_wheel.exchange(0);
		m.wheelH = g_wheelH.exchange(0);
		m.previousScreenPos = m.screenPos;
		m.previousClientPos = m.clientPos;
		// Set aside so that each contact below can look up its own last position by id.
		std::vector<Touch> oldTouches = std::move(m.touches);
		m.touches.clear();

		bool touched = false;
		{
			std::lock_guard lock(m.lock);
			if (m.primaryTouch)
			{
				touched = true;
				const uint32 primary = *m.primaryTouch;
				for (const TouchPoint& p : m.touchPoints)
				{
					if (p.id == primary)
					{
						m.screenPos = p.screenPos;
						m.clientPos = p.clientPos;
					}
					// A contact without a match in the former list keeps none as its previous
					// positions, which marks it as new.
					Touch t{ p.clientPos, p.screenPos, none, none, p.id };
					for (const Touch& old : oldTouches)
					{
						if (old.id == p.id)
						{
							t.previousClientPos = old.clientPos;
							t.previousScreenPos = old.screenPos;
							break;
						}
					}
					m.touches.push_back(t);
				}
			}
		}

		if (touched)
		{
			// A move from (100, 40) to (110, 50) gives (105, 45).
			m.subFramePos = Midpoint(m.clientPos, m.previousClientPos);
		}
		else
		{
			const platform::WindowSnapshot snapshot = platform::GetWindowSnapshot();
			m.screenPos = Point{ snapshot.cursorX, snapshot.cursorY };
			m.clientPos = ScreenToClient(m.screenPos);
			platform::MovePoint history[2];
			// The second history entry serves as the point between two frames. If it equals last
			// frame's position, subFramePos keeps its value; with fewer than two entries the
			// midpoint is used instead.
			if (platform::GetMouseMovePoints(m.screenPos.x, m.screenPos.y, history, 2) == 2)
			{
				const Point older = ScreenToClient(Point{ history[1].x, history[1].y });
				if (older != m.previousClientPos)
					m.subFramePos = older;
			}
			else
			{
				m.subFramePos = Midpoint(m.clientPos, m.previousClientPos);
			}
		}

		mapPositions();
		// Takes the client position before the mouse transform, so setMouseTransform does not bend
		// the ray.
		m.ray = ScreenToRay(Vec2{ double(m.subFramePos.x), double(m.subFramePos.y) });
	}

	// Has to run after each change of the client positions or of the inverse. The inverse leads
	// from client coordinates back to those the transform starts from: with a scale of 2, client
	// (200, 100) becomes (100, 50).
	void CInput::mapPositions()
	{
		MouseState& m = *m_mouse;
		m.pos = Apply(m.inverse, m.clientPos);
		m.previousPos = Apply(m.inverse, m.previousClientPos);
		m.subFramePosT = Apply(m.inverse, m.subFramePos);
	}

	const MouseState& CInput::getMouse() const
	{
		return *m_mouse;
	}

	const KeyboardState& CInput::getKeyboard() const
	{
		return *m_keyboard;
	}

	void CInput::setMouseTransform(const Mat3x2& t)
	{
		MouseState& m = *m_mouse;
		// Compares bytes, so 0.0 and -0.0 count as different; that costs only a needless
		// recalculation.
		if (std::memcmp(&t, &m.transform, sizeof(Mat3x2)) == 0)
			return;
		m.transform = t;
		// Inverts the affine matrix directly. A scale of 2 with translation (10, 20) has
		// determinant 4 and gives a scale of 0.5 with translation (-5, -10).
		const float det = t._11 * t._22 - t._12 * t._21;
		m.inverse = Mat3x2{ t._22 / det, -t._12 / det, -t._21 / det, t._11 / det,
			(t._32 * t._21 - t._31 * t._22) / det, (t._31 * t._12 - t._32 * t._11) / det };
		// Done at once, so that Mouse::Pos fits the new transform without waiting for the next
		// update.
		mapPositions();
	}

	void CInput::onCameraChange()
	{
	}

	int32 CInput::onWheel(int32 step)
	{
		return Step(g_wheel, step);
	}

	int32 CInput::onWheelH(int32 step)
	{
		return Step(g_wheelH, step);
	}

	void CInput::onTouch(const TouchInput* inputs, int32 count)
	{
		MouseState& m = *m_mouse;
		std::lock_guard lock(m.lock);
		// Every event brings a whole new list of contacts. A null or empty one drops the points
		// but leaves primaryTouch alone, since only an up event ends tracking.
		m.touchPoints.clear();
		if (!inputs || count <= 0)
			return;

		// Tracking ends with the up event of the tracked contact itself; then the first contact
		// that is not lifting takes over.
		if (m.primaryTouch)
		{
			for (int32 i = 0; i < count; ++i)
			{
				if (inputs[i].id == *m.primaryTouch && (inputs[i].flags & platform::TOUCHEVENTF_UP))
				{
					m.primaryTouch.reset();
					break;
				}
			}
		}
		// If contact 7 was tracked and lifts while 8 still touches, 8 becomes the primary in the
		// same event.
		if (!m.primaryTouch)
		{
			for (int32 i = 0; i < count; ++i)
			{
				if (!(inputs[i].flags & platform::TOUCHEVENTF_UP))
				{
					m.primaryTouch = inputs[i].id;
					break;
				}
			}
		}

		for (int32 i = 0; i < count; ++i)
		{
			// Touch positions come in hundredths of a pixel: 12345 becomes 123.
			const Point screen{ inputs[i].x / 100, inputs[i].y / 100 };
			m.touchPoints.push_back(TouchPoint{ ScreenToClient(screen), screen, inputs[i].id });
		}
	}

	void CInput::onDeviceChange()
	{
		g_deviceChanges.fetch_add(1);
	}

	void CInput::onChar(char16_t c)
	{
		std::lock_guard lock(m_textLock);
		m_typed.push_back(c);
	}

	String CInput::getText()
	{
		// The text stays the same until the next update, however often it is read.
		return m_lastText;
	}

	namespace
	{
		// Whether the key is down in this frame and whether it was in the previous one.
		struct KeyStates
		{
			bool now = false;
			bool before = false;
		};

		// Looks the key up in the state of its device. A slot that does not exist gives false for
		// both frames, so such a key is neither pressed, clicked nor released.
		KeyStates StatesOf(const Key& key)
		{
			const ITovelInput* input = TovelEngine::GetInput();
			switch (key.device)
			{
			case KeyDevice::Keyboard:
			{
				const KeyboardState& k = input->getKeyboard();
				return { k.down[key.code] != 0, k.previous[key.code] != 0 };
			}
			case KeyDevice::Joystick:
			{
				const std::vector<JoystickState>& list = input->getJoysticks();
				if (key.userIndex == 255 || key.userIndex >= list.size())
					return {};
				const JoystickState& j = list[key.userIndex];
				// With the top bit set, the low two bits choose a hat direction: 0x82 reads
				// pov[2]. Otherwise the low five bits are a button number: 5 tests mask 0x20.
				if (key.code & 0x80)
					return { j.pov[key.code & 3], j.povPrevious[key.code & 3] };
				const uint32 bit = 1u << (key.code & 31);
				return { (j.info.dwButtons & bit) != 0, (j.previousButtons & bit) != 0 };
			}
			case KeyDevice::XInput:
			{
				if (key.userIndex >= 4)
					return {};
				const XInputController& c = input->getXInput().controllers[key.userIndex];
				// The code is a bit number, not a mask: 12 tests 0x1000.
				const uint32 bit = 1u << (key.code & 31);
				return { (c.state.Gamepad.wButtons & bit) != 0, (c.previousButtons & bit) != 0 };
			}
			}
			return {};
		}
	}

	bool Key::pressed() const
	{
		return StatesOf(*this).now;
	}

	bool Key::clicked() const
	{
		const KeyStates s = StatesOf(*this);
		return s.now && !s.before;
	}

	bool Key::released() const
	{
		const KeyStates s = StatesOf(*this);
		return s.before && !s.now;
	}

	bool KeyCombination::clicked() const
	{
		// The order matters: first may have been held for long, but second must go down in this
		// very frame. Pressing first while second is already held gives false.
		return first.pressed() && second.clicked();
	}

	namespace Mouse
	{
		Point Pos()
		{
			return TovelEngine::GetInput()->getMouse().pos;
		}

		Mat3x2 GetTransform()
		{
			return TovelEngine::GetInput()->getMouse().transform;
		}

		void SetTransform(const Mat3x2& transform)
		{
			TovelEngine::GetInput()->setMouseTransform(transform);
		}
	}
}
