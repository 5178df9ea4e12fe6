/*
 * Starts the engine's services in a fixed order, then drives the application's frame loop and
 * decides when it ends. The first update after init only begins a frame; each later one first
 * finishes the frame the application has drawn, through endFrame, and then begins the next through
 * advanceFrame. Exit events collect in one atomic word, which is examined once per frame against a
 * mask. A false from init or update means that the application should stop.
 */
#include "CSystem.hpp"
#include <chrono>
#include <thread>
#include "Log.hpp"
#include "StartupChecks.hpp"
#include "StartupTimeline.hpp"
#include "TovelEngine.hpp"
#include "ITovelConfig.hpp"
#include "ITovelSplash.hpp"
#include "ITovelSIMD.hpp"
#include "ITovelProfiler.hpp"
#include "ITovelNotifier.hpp"
#include "ITovelAsset.hpp"
#include "ITovelApplicationUtility.hpp"
#include "ITovelAddon.hpp"
#include "../Foundation/ITovelCompression.hpp"
#include "../Window/ITovelWindow.hpp"
#include "../Window/ITovelClipboard.hpp"
#include "../Window/ITovelDragdrop.hpp"
#include "../Window/ITovelDialog.hpp"
#include "../Window/ITovelIME.hpp"
#include "../Window/ITovelInput.hpp"
#include "../Window/ITovelCursor.hpp"
#include "../Image/ITovelGDIPlus.hpp"
#include "../Vision/ITovelQR.hpp"
#include "../Vision/ITovelKinectV1.hpp"
#include "../Vision/ITovelKinectV2.hpp"
#include "../Vision/ITovelTobiiEyeX.hpp"
#include "../Vision/ITovelWebcam.hpp"
#include "../Audio/ITovelWave.hpp"
#include "../Audio/ITovelMF.hpp"
#include "../Audio/ITovelMP3.hpp"
#include "../Audio/ITovelFFT.hpp"
#include "../Audio/ITovelSound.hpp"
#include "../Audio/ITovelMediaPlayer.hpp"
#include "../Graphics/ITovelGraphics.hpp"
#include "../Graphics/RenderState2D.hpp"
#include "../Graphics/ITovelFont.hpp"
#include "../Graphics/ITovelGUI.hpp"
#include "../Graphics/ITovelEffect.hpp"
#include "../../Platform/Memory/Heap.hpp"

namespace tvl
{
	// A local static is created on first use, so the word is ready whoever asks for it first.
	std::atomic<uint32>& PendingExitEvents()
	{
		static std::atomic<uint32> word{ 0 };
		return word;
	}

	ITovelSystem* ITovelSystem::Create()
	{
		return new CSystem();
	}

	CSystem::~CSystem()
	{
		Log(LogLevel::Info, u"エンジンを終了しました。");
		// An exception that left a destructor would end the process, so a failure to build the
		// time's text is caught here.
		try
		{
			Log(LogLevel::Info, CurrentDateTimeText());
		}
		catch (const std::exception&)
		{
			// No memory for the time's text: the log goes without it.
		}
	}

	// The first required step that fails ends start-up with false, and the services started before
	// it are not undone here. Steps whose result is not tested, such as splash and SIMD, cannot
	// stop it.
	bool CSystem::init()
	{
		Log(LogLevel::Info, u"アプリケーションを開始します。");
		Log(LogLevel::Info, CurrentDateTimeText());
		Log(LogLevel::Info, u"エンジンを初期化します。");
		Log(LogLevel::Info, u"Tovel Engine version Kappa9");

		if (!CheckEngineFolder())
			return false;

		// Must come before the settings read below, such as Window.bDisplaySplash.
		if (!TovelEngine::GetConfig()->init())
			return false;
		MarkStartup("config");

		if (ConfigBoolOr(u"Window.bDisplaySplash", true))
			TovelEngine::GetSplash()->init();

		TovelEngine::GetSIMD()->init();

		if (!TovelEngine::GetCompression()->init())
			return false;

		// Does nothing when the splash is switched off or failed to load.
		TovelEngine::GetSplash()->present(0, 255);
		MarkStartup("splash, SIMD, compression");

		if (!TovelEngine::GetWindow()->init())
		{
			Log(LogLevel::Error, u"ウィンドウの初期化でエラーが発生しました。");
			return false;
		}
		MarkStartup("window");

		if (!TovelEngine::GetGDIPlus()->init())
			return false;

		if (!TovelEngine::GetQR()->init())
			return false;
		MarkStartup("image codecs, QR");

		if (!TovelEngine::GetWave()->init())
		{
			Log(LogLevel::Error, u"波形編集の初期化でエラーが発生しました。");
			Log(LogLevel::Error, u"PC を再起動すれば解決する可能性があります。");
			return false;
		}

		if (!TovelEngine::GetMF()->init())
		{
			Log(LogLevel::Warning, u"Media Foundation に対応していないため AAC / WMA オーディオファイルを読み込めません。");
			return false;
		}

		TovelEngine::GetMP3()->init();
		TovelEngine::GetFFT()->init();
		MarkStartup("audio codecs");

		// The handle is taken after the window's init; the services below that receive it depend
		// on that order.
		const WindowHandle window = TovelEngine::GetWindow()->getHandle();
		TovelEngine::GetClipboard()->setWindow(window);
		TovelEngine::GetDragdrop()->setWindow(window);
		TovelEngine::GetDialog()->setWindow(window);
		TovelEngine::GetIME()->setWindow(window);

		TovelEngine::GetProfiler()->init();

		TovelEngine::GetInput()->init(window);

		TovelEngine::GetKinectV1()->init();
		TovelEngine::GetKinectV2()->init();
		TovelEngine::GetTobiiEyeX()->init();
		MarkStartup("window services, input, sensors");

		// A failed sound start ends start-up unless Sound.bIgnoreError is true; the default is
		// false.
		const bool ignoreSoundError = ConfigBoolOr(u"Sound.bIgnoreError", false);
		if (!TovelEngine::GetSound()->init())
		{
			if (!ignoreSoundError)
				return false;
			Log(LogLevel::Warning, u"サウンドデバイスは使用できません。");
		}
		MarkStartup("sound");

		if (!TovelEngine::GetMediaPlayer()->init(window))
			return false;
		MarkStartup("media player");

		const WindowState& state = TovelEngine::GetWindow()->getState();
		if (!TovelEngine::GetGraphics()->init(window, state, !state.fullscreen))
			return false;
		MarkStartup("graphics");

		if (!TovelEngine::GetFont()->init(window))
			return false;
		MarkStartup("font");

		if (!TovelEngine::GetGUI()->init())
			return false;

		TovelEngine::GetCursor()->init(window);

		if (!TovelEngine::GetEffect()->init())
			return false;
		MarkStartup("GUI, cursor, effects");

		// Tells update that its next call is the first one and has no drawn frame to finish.
		m_updateState = 1;
		Log(LogLevel::Info, u"エンジンの初期化が完了しました。");
		return true;
	}

	void CSystem::exit()
	{
		// Only sets the bit: the current frame goes on, and the next checkExitEvents makes update
		// return false.
		PendingExitEvents().fetch_or(ExitEvent::Exit);
	}

	void CSystem::reportExitEvent(uint32 bits)
	{
		auto& word = PendingExitEvents();
		uint32 current = word.load();
		// Once Exit is set nothing else is recorded; the loop keeps the check and the OR one step.
		while (!(current & ExitEvent::Exit))
		{
			// A failed exchange loads the new value into current, so the loop tests for Exit again
			// before retrying.
			if (word.compare_exchange_weak(current, current | bits))
				break;
		}
	}

	void CSystem::setExitEvents(uint32 mask)
	{
		m_exitEventMask = mask;
	}

	uint32 CSystem::getPreviousEvents() const
	{
		return m_previousEvents;
	}

	uint32 CSystem::getFrameCount() const
	{
		return m_frameCount;
	}

	void CSystem::closeWindow()
	{
		TovelEngine::GetSplash()->close(true);
		TovelEngine::GetWindow()->destroy();
	}

	const char16_t* ExitEventLogText(uint32 pending, uint32 mask)
	{
		struct Line { uint32 bit; const char16_t* text; };
		static constexpr Line lines[] = {
			{ ExitEvent::CloseButton, u"System::Update() : ExitEvent CloseButton" },
			{ ExitEvent::EscapeKey, u"System::Update() : ExitEvent EscapeKey" },
			{ ExitEvent::LeftClick, u"System::Update() : ExitEvent LeftClick" },
			{ ExitEvent::RightClick, u"System::Update() : ExitEvent RightClick" },
			{ ExitEvent::Unfocus, u"System::Update() : ExitEvent Unfocus" },
			{ ExitEvent::AnyKey, u"System::Update() : ExitEvent AnyKey" },
			{ ExitEvent::Exit, u"System::Update() : ExitEvent System::Exit() called" },
		};
		// Exit counts whatever the mask says. With a mask of CloseButton, a pending LeftClick
		// gives no hit, while LeftClick and Exit together return the Exit line. Among several hits
		// the first in the table is returned.
		const uint32 hits = pending & (mask | ExitEvent::Exit);
		for (const Line& line : lines)
		{
			if (hits & line.bit)
				return line.text;
		}
		return nullptr;
	}

	bool CSystem::checkExitEvents()
	{
		auto& word = PendingExitEvents();
		const uint32 pending = word.load();
		// Kept even for events outside the mask, so the application can read during this frame
		// what the check is about to clear.
		m_previousEvents = pending;
		if (const char16_t* text = ExitEventLogText(pending, m_exitEventMask))
		{
			// The word is left as it is, so every later check fails too.
			Log(LogLevel::Info, text);
			return false;
		}
		// Only the bits that were read are cleared: a report arriving after the read waits for the next frame.
		word.fetch_and(~pending);
		return true;
	}

	bool CSystem::endFrame()
	{
		// The engine's own overlays are drawn with the default state; the application's comes back after them.
		ITovelSprite& sprite = *TovelEngine::GetSprite();
		// Nothing may return between here and the restoring calls below, or the application would
		// go on with the default state and mouse transform.
		const RenderState2D saved = RenderState2D::Read(sprite);
		const Mat3x2 mouseTransform = Mouse::GetTransform();
		RenderState2D::Default().apply(sprite);
		// Nor do they go through a pixel shader the application left active.
		sprite.resetCustomPixelShader();
		TovelEngine::GetInput()->setMouseTransform(Mat3x2::Identity());

		TovelEngine::GetGUI()->update();
		TovelEngine::GetGUI()->draw();
		TovelEngine::GetCursor()->draw();
		TovelEngine::GetApplicationUtility()->draw();

		saved.apply(sprite);
		TovelEngine::GetInput()->setMouseTransform(mouseTransform);

		if (!TovelEngine::GetGraphics()->render())
			return false;

		// Closes the statistics after render, so draws counted during it still belong to this
		// frame.
		TovelEngine::GetProfiler()->endFrame();

		// While a video is active, a round without a new picture sleeps 13 ms; otherwise the loop
		// would spin with no present to slow it.
		if (TovelEngine::GetMediaPlayer()->isVideoActive())
		{
			// The video presents itself when it has a new picture; the loop does not present the frame alone.
			if (!TovelEngine::GetMediaPlayer()->presentFrame())
				std::this_thread::sleep_for(std::chrono::milliseconds(13));
		}
		else if (!TovelEngine::GetGraphics()->present())
		{
			return false;
		}
		// The first frame ends start-up: the GL driver has compiled its first shaders by now.
		if (m_frameCount == 1)
		{
			// endFrame first runs in the second update, when the count is still 1, because
			// advanceFrame raises it afterwards.
			MarkStartup("first frame presented");
			platform::ReleaseStartupHeap();
			MarkStartup("start-up heap given back");
		}
		return true;
	}

	bool CSystem::advanceFrame()
	{
		TovelEngine::GetProfiler()->countFrame();
		// Raised before the checks, so a frame that ends the loop is counted too.
		++m_frameCount;

		if (!checkExitEvents())
			return false;

		TovelEngine::GetWebcam()->update();
		TovelEngine::GetAsset()->update();

		if (!TovelEngine::GetWindow()->update())
			return false;

		// Called once per frame, since each passing call moves the histories on by one slot.
		if (!TovelEngine::GetProfiler()->checkAssetChurn())
			return false;

		TovelEngine::GetGraphics()->clearTargets();

		if (!TovelEngine::GetMediaPlayer()->update())
			return false;

		if (!TovelEngine::GetAddon()->update())
			return false;

		TovelEngine::GetKinectV1()->update();
		TovelEngine::GetKinectV2()->update();
		TovelEngine::GetTobiiEyeX()->update();
		TovelEngine::GetInput()->update();
		return true;
	}

	bool CSystem::update()
	{
		if (m_updateState == 1)
		{
			// Not waited for: the window thread closes the splash on its next turn. A full-screen start
			// closes it too: the splash is a window of its own here and would stay above the game.
			TovelEngine::GetNotifier()->request(static_cast<int32>(NotifierRequest::HideSplash));
			if (!TovelEngine::GetWindow()->getState().fullscreen)
				TovelEngine::GetWindow()->show();
			m_updateState = 2;
		}
		else if (!endFrame())
		{
			return false;
		}
		return advanceFrame();
	}

	namespace System
	{
		bool Update()
		{
			return TovelEngine::GetSystem()->update();
		}

		void Exit()
		{
			TovelEngine::GetSystem()->exit();
		}

		void SetExitEvents(uint32 mask)
		{
			TovelEngine::GetSystem()->setExitEvents(mask);
		}

		uint32 GetPreviousEvents()
		{
			return TovelEngine::GetSystem()->getPreviousEvents();
		}

		// Gives 1 after the first Update that follows a successful init.
		uint32 FrameCount()
		{
			return TovelEngine::GetSystem()->getFrameCount();
		}
	}
}
