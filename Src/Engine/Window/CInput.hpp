/*
 * Declares the component that keeps mouse, keyboard, pen, joystick and pad state behind one
 * interface. init starts the devices, update refreshes all states once per frame, and the getters
 * hand out const references to them. The on methods feed in events between updates, and the
 * destructor releases the devices through stopDevices.
 */
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include "ITovelInput.hpp"

namespace tvl
{
	class CInput final : public ITovelInput
	{
	public:
		CInput();
		~CInput() override;
		bool init(WindowHandle window) override;
		void update() override;
		const MouseState& getMouse() const override;
		const KeyboardState& getKeyboard() const override;
		const PenState& getPen() const override;
		const std::vector<JoystickState>& getJoysticks() const override;
		const XInputState& getXInput() const override;
		void setMouseTransform(const Mat3x2& transform) override;
		void onCameraChange() override;
		int32 onWheel(int32 step) override;
		int32 onWheelH(int32 step) override;
		void onTouch(const TouchInput* inputs, int32 count) override;
		void onDeviceChange() override;
		void onChar(char16_t c) override;
		String getText() override;
		void setVibration(uint32 userIndex, uint16 leftMotor, uint16 rightMotor) override;
		void setDeadZone(uint32 userIndex, uint32 which, const DeadZone& deadZone) override;

	private:
		void updateKeyboard();
		void updateMouse();
		void mapPositions();
		// The pen, joysticks and pads (their own file).
		void startPen();
		void updatePen(bool deviceChanged);
		void startJoysticks();
		void updateJoysticks(bool deviceChanged);
		void startXInput();
		void updateXInput(bool deviceChanged);
		void stopDevices();

		WindowHandle m_window = nullptr;
		// Both records are large (256 stopwatches) or hold a mutex: kept off the object's own storage.
		std::unique_ptr<MouseState> m_mouse;
		std::unique_ptr<KeyboardState> m_keyboard;
		std::unique_ptr<PenState> m_pen;
		// One entry per joystick slot, indexed by slot number. Without joystick support it stays
		// empty, and updateJoysticks has nothing to loop over.
		std::vector<JoystickState> m_joysticks;
		std::unique_ptr<XInputState> m_xinput;
		// Characters gather here under m_textLock until update moves them to m_lastText.
		String m_typed;
		String m_lastText;
		std::mutex m_textLock;
		// Set anew by each update: true if at least one device event came since the one before.
		bool m_deviceChanged = false;
	};
}
