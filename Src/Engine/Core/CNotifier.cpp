#include "CNotifier.hpp"
#include <atomic>
#include <chrono>
#include <thread>
#include "ITovelSplash.hpp"
#include "TovelEngine.hpp"
#include "../Vision/ITovelWebcam.hpp"
#include "../Window/ITovelDialog.hpp"
#include "../Window/ITovelMessageBox.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	namespace
	{
		// One mailbox for the process.
		std::atomic<bool> g_pending{ false };
		std::atomic<int32> g_request{ 0 };
		std::atomic<int32> g_result{ 0 };

		void Sleep(uint32 ms)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(ms));
		}
	}

	ITovelNotifier* ITovelNotifier::Create()
	{
		return new CNotifier();
	}

	void CNotifier::request(int32 code)
	{
		// All requests come from one thread, so once the slot is free it stays free until the exchanges below.
		while (g_pending.load())
			Sleep(1);
		g_result.exchange(0);
		g_request.exchange(code);
		// Raised last, so the window thread never sees a code that is not stored yet.
		g_pending.exchange(true);
		platform::WakeWindowThread();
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

	int32 RequestAndWait(NotifierRequest code, uint32 intervalMs)
	{
		ITovelNotifier* notifier = TovelEngine::GetNotifier();
		notifier->request(static_cast<int32>(code));
		for (;;)
		{
			if (const auto result = notifier->tryGetResult())
				return *result;
			Sleep(intervalMs);
		}
	}

	void ServiceNotifierRequest()
	{
		ITovelNotifier* notifier = TovelEngine::GetNotifier();
		const int32 code = notifier->getRequest();
		if (code == 0)
			return;
		int32 result = 0;
		// The requester waits for a result: it gets one even when serving the request failed.
		platform::RunGuarded(platform::WindowThreadName, [&] {
			switch (static_cast<NotifierRequest>(code))
			{
			case NotifierRequest::HideSplash: TovelEngine::GetSplash()->close(true); break;
			case NotifierRequest::OpenFileDialog: TovelEngine::GetDialog()->showOpenFile(); break;
			case NotifierRequest::SaveFileDialog: TovelEngine::GetDialog()->showSaveFile(); break;
			case NotifierRequest::ColorDialog: TovelEngine::GetDialog()->showColor(); break;
			case NotifierRequest::FolderDialog: TovelEngine::GetDialog()->showFolder(); break;
			case NotifierRequest::FontDialog: TovelEngine::GetDialog()->showFont(); break;
			case NotifierRequest::MessageBox: result = TovelEngine::GetMessageBox()->showOnUIThread(); break;
			case NotifierRequest::WebcamInit: result = TovelEngine::GetWebcam()->probe() ? 1 : 0; break;
			default:
				// Codes outside 1..8 do nothing.
				break;
			}
		});
		notifier->complete(result);
	}
}
