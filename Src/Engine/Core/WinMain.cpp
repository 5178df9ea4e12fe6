#include "WinMain.hpp"
#include <atomic>
#include <clocale>
#include <cstdio>
#include <locale>
#include <system_error>
#include <thread>
#include "CSystem.hpp"
#include "ITovelSystem.hpp"
#include "ITovelLogger.hpp"
#include "ITovelNotifier.hpp"
#include "Log.hpp"
#include "StartupChecks.hpp"
#include "StartupTimeline.hpp"
#include "TovelEngine.hpp"
#include "../Window/WindowProc.hpp"
#include "../../Platform/File/Path.hpp"
#include "../../Platform/Gpu/GLDevice.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"
#include "../../Platform/Thread/WindowCalls.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	namespace
	{
		std::atomic<bool> g_mainThreadEnded{ false };
		constexpr int WindowTurnTimeoutMs = 15;

		void MainThread()
		{
			// The window's GL context was made on the window thread; it renders here.
			gpu::AttachToThread();
			Log(LogLevel::Info, u"メインスレッドを開始しました。");
			LogRaw(u"<hr width=\"76%\">");
			platform::RunGuarded("メインスレッド", [] { Main(); });
			gpu::DetachFromThread();
			g_mainThreadEnded.store(true);
			platform::WakeWindowThread();
		}

		void PrepareProcess()
		{
			// Number texts keep the point; no Japanese locale exists here and ANSI text goes through iconv.
			std::setlocale(LC_ALL, "C");
			std::locale::global(std::locale::classic());

			if (!platform::IsFile(platform::ResolvePath("Engine/TovelVersion")))
				platform::ChangeDirectory(platform::ExecutableDirectory());
		}
	}

	void LogEscapedException(const char* thread, const char* type, const char* what) noexcept
	{
		// The frame loop ends at its next check, whichever thread failed.
		PendingExitEvents().fetch_or(ExitEvent::Exit);
		const bool said = what && *what;
		try
		{
			String text = Unicode::FromUTF8(thread) + u"で例外 " + Unicode::FromUTF8(type) + u" が捕捉されませんでした";
			if (said)
				text += u" (" + Unicode::FromUTF8(what) + u")";
			text += u"。アプリケーションを終了します。";
			if (TovelEngine::Exists() && TovelEngine::GetLogger()->passes(LogLevel::Error))
				LogText(LogLevel::Error, text);
			else
				std::fputs(("[error]" + Unicode::ToUTF8(text) + "\n").c_str(), stderr);
		}
		catch (const std::exception&)
		{
			// Without memory for the line it is written from its pieces; it still says what happened.
			std::fprintf(stderr, "[error]%sで例外 %s が捕捉されませんでした%s%s%s。アプリケーションを終了します。\n", thread, type,
				said ? " (" : "", said ? what : "", said ? ")" : "");
		}
	}

	int PumpMessages()
	{
		// Calls from the main thread are served first, as sent messages are.
		platform::ServeWindowCalls();
		platform::Message message;
		switch (platform::PeekMessage(message))
		{
		case platform::PeekResult::Empty:
			return 2;
		case platform::PeekResult::Quit:
			return 0;
		case platform::PeekResult::Message:
			break;
		}
		WindowProc(message);
		return 1;
	}

	int PumpUntilQuit(int (*pump)())
	{
		int calls = 0;
		while (calls < 16 && pump() != 0)
		{
			Log(LogLevel::Info, u".");
			++calls;
		}
		return calls;
	}

	int WinMain()
	{
		PrepareProcess();
		platform::SetWindowThread();
		platform::InstallSignalHandlers();
		platform::SetEscapedExceptionHandler(&LogEscapedException);

		TovelEngine engine;
		MarkStartup("engine objects");

		// The logger's message table is in the engine folder: without the folder it would fail first and
		// the user would not learn why.
		if (!CheckEngineFolderExists())
			return -1;
		if (!TovelEngine::GetLogger()->init())
			return -1;
		MarkStartup("log");

		if (!TovelEngine::GetSystem()->init())
		{
			Log(LogLevel::Error, u"エンジンの初期化に失敗したため、アプリケーションを終了します。");
			ShowStartupError(u"エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。", u"Tovel 初期化エラー");
			return -1;
		}

		std::thread mainThread;
		try
		{
			g_mainThreadEnded.store(false);
			gpu::DetachFromThread();
			mainThread = std::thread(MainThread);
		}
		catch (const std::exception&)
		{
			Log(LogLevel::Error, u"メインスレッドの作成に失敗したため、アプリケーションを終了します。");
			ShowStartupError(u"メインスレッドの作成に失敗したため、アプリケーションを終了します。", u"Tovel 初期化エラー");
			return -1;
		}

		for (;;)
		{
			ServiceNotifierRequest();
			if (g_mainThreadEnded.load())
				break;
			// The loop goes on after a failed turn: the engine is taken down only once the main thread has ended.
			platform::RunGuarded(platform::WindowThreadName, [] {
				for (int i = 0; i < 100; ++i)
				{
					const int result = PumpMessages();
					if (result == 2)
						break;
					if (result == 0)
					{
						// A quit while the application still runs must not take the engine from under it.
						TovelEngine::GetSystem()->reportExitEvent(ExitEvent::CloseButton);
						break;
					}
				}
			});
			// Requests, window calls and the main thread's end wake the wait, as events do; the timeout keeps
			// the turn's own polling (cursor, desktop mode, clipboard) at about the rate of a 1 ms sleep on a
			// default system timer.
			platform::WaitForWindowWork(WindowTurnTimeoutMs);
		}
		mainThread.join();

		LogRaw(u"<hr width=\"76%\">");
		LogMessage(LogLevel::Info, 2);
		platform::RunGuarded(platform::WindowThreadName, [] { TovelEngine::GetSystem()->closeWindow(); });
		Log(LogLevel::Info, u"ウィンドウメッセージの終了を待機中です。");
		platform::RunGuarded(platform::WindowThreadName, [] { PumpUntilQuit(&PumpMessages); });
		Log(LogLevel::Info, u"ウィンドウ表示を終了しました。");
		if (platform::ExceptionEscaped())
		{
			ShowStartupError(u"予期しないエラーが発生したため、アプリケーションを終了します。詳細は生成されたログファイルを確認してください。", u"Tovel エラー");
			return -1;
		}
		return 0;
	}
}
