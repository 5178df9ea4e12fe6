#pragma once
#include "EngineFwd.hpp"

namespace tvl
{
	// Bits of the pending exit-event word.
	namespace ExitEvent
	{
		inline constexpr uint32 CloseButton = 0x1;
		inline constexpr uint32 EscapeKey = 0x2;
		inline constexpr uint32 LeftClick = 0x4;
		inline constexpr uint32 RightClick = 0x8;
		inline constexpr uint32 Unfocus = 0x10;
		inline constexpr uint32 AnyKey = 0x20;
		inline constexpr uint32 Exit = 0x10000000;
	}

	class ITovelSystem
	{
	public:
		static ITovelSystem* Create();

		virtual ~ITovelSystem() = default;
		virtual bool init() = 0;
		virtual void exit() = 0;
		virtual bool update() = 0;
		virtual void reportExitEvent(uint32 bits) = 0;
		virtual void setExitEvents(uint32 mask) = 0;
		virtual uint32 getPreviousEvents() const = 0;
		virtual void closeWindow() = 0;
		virtual uint32 getFrameCount() const = 0;
	};

	namespace System
	{
		// Ends the frame; false means the application must leave its frame loop.
		bool Update();

		// Makes the next Update return false.
		void Exit();

		void SetExitEvents(uint32 mask);
		uint32 GetPreviousEvents();
		uint32 FrameCount();
	}
}
