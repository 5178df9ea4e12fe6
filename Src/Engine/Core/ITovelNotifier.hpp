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

	// The one-slot mailbox between the requesting thread and the window thread.
	class ITovelNotifier
	{
	public:
		static ITovelNotifier* Create();

		virtual ~ITovelNotifier() = default;
		virtual void request(int32 code) = 0;
		virtual int32 getRequest() = 0;
		virtual void complete(int32 result) = 0;
		virtual std::optional<int32> tryGetResult() = 0;
	};

	// The window thread's step: serves at most one pending request.
	void ServiceNotifierRequest();
}
