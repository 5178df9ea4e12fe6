#pragma once
#include <atomic>
#include "ITovelSystem.hpp"

namespace tvl
{
	class CSystem final : public ITovelSystem
	{
	public:
		~CSystem() override;
		bool init() override;
		void exit() override;
		bool update() override;
		void reportExitEvent(uint32 bits) override;
		void setExitEvents(uint32 mask) override;
		uint32 getPreviousEvents() const override;
		void closeWindow() override;
		uint32 getFrameCount() const override;

		// The per-frame exit check; false when a pending event is in the mask.
		bool checkExitEvents();

		int32 getUpdateState() const { return m_updateState; }
		void setUpdateState(int32 state) { m_updateState = state; }

	private:
		bool endFrame();
		bool advanceFrame();

		uint32 m_exitEventMask = ExitEvent::CloseButton | ExitEvent::EscapeKey;
		uint32 m_previousEvents = 0;
		uint32 m_frameCount = 0;
		int32 m_updateState = 0;
	};

	// The pending exit-event word of the process.
	std::atomic<uint32>& PendingExitEvents();

	// The line the exit check logs for the pending events under the mask, or null when none is a hit.
	const char16_t* ExitEventLogText(uint32 pending, uint32 mask);
}
