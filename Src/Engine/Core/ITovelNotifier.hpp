#pragma once
#include <optional>
#include "EngineFwd.hpp"

namespace tvl
{
	enum class NotifierRequest : int32
	{
		HideSplash = 1,
		OpenFileDialog = 2,
		SaveFileDialog = 3,
		ColorDialog = 4,
		FolderDialog = 5,
		FontDialog = 6,
		WebcamInit = 7,
		MessageBox = 8,
	};

	// How often a requester looks for its result, in milliseconds.
	namespace NotifierPollInterval
	{
		inline constexpr uint32 Dialog = 25;        // dialogs and message boxes
		inline constexpr uint32 SplashBeforeFullScreen = 10;
		inline constexpr uint32 WebcamProbe = 1;
	}

	// The one-slot mailbox between the requesting thread and the window thread.
	class ITovelNotifier
	{
	public:
		static ITovelNotifier* Create();

		virtual ~ITovelNotifier() = default;
		// Posts a request. While an earlier one (the unwaited HideSplash) is still pending, it waits
		// for the slot first, so no request is lost. Never call it on the window thread.
		virtual void request(int32 code) = 0;
		// The pending request's code, else 0 (window thread).
		virtual int32 getRequest() = 0;
		virtual void complete(int32 result) = 0;
		// Empty while a request is pending, else the last result.
		virtual std::optional<int32> tryGetResult() = 0;
	};

	// Posts the request and polls for its result at the interval.
	int32 RequestAndWait(NotifierRequest code, uint32 intervalMs);

	// The window thread's step: serves at most one pending request.
	void ServiceNotifierRequest();
}
