#include "CNotifier.hpp"
#include <atomic>
#include "ITovelSplash.hpp"
#include "TovelEngine.hpp"

namespace tvl
{
	namespace
	{
		// One mailbox for the process.
		std::atomic<bool> g_pending{ false };
		std::atomic<int32> g_request{ 0 };
		std::atomic<int32> g_result{ 0 };
	}

	ITovelNotifier* ITovelNotifier::Create()
	{
		return new CNotifier();
	}

	void CNotifier::request(int32 code)
	{
		g_result.exchange(0);
		g_request.exchange(code);
		// Raised last, so the window thread never sees a code that is not stored yet.
		g_pending.exchange(true);
	}

	int32 CNotifier::getRequest()
	{
		return g_pending.load() ? g_request.load() : 0;
	}

	void CNotifier::complete(int32 result)
	{
		g_request.exchange(0);
		g_result.exchange(result);
		g_pending.exchange(false);
	}

	std::optional<int32> CNotifier::tryGetResult()
	{
		if (g_pending.load())
			return std::nullopt;
		return g_result.load();
	}

	void ServiceNotifierRequest()
	{
		ITovelNotifier* notifier = TovelEngine::GetNotifier();
		const int32 code = notifier->getRequest();
		if (code == 0)
			return;
		int32 result = 0;
		switch (static_cast<NotifierRequest>(code))
		{
		case NotifierRequest::HideSplash:
			TovelEngine::GetSplash()->close(true);
			break;
		default:
			// Dialogs, the webcam probe and message boxes are served once their components exist.
			break;
		}
		notifier->complete(result);
	}
}
