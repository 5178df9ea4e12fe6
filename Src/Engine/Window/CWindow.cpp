/*
 * Runs the engine's main window: creates it from configured sizes, then moves, restyles and
 * resizes it and switches full screen. Changes to the live window are passed to RunOnWindowThread,
 * while its condition is read from the platform's window snapshot and copied into m_state by
 * refreshState. onResize and onDisplayChange only raise flags, which the next update consumes.
 * init has to succeed first, because the other operations work on the handle it creates. The
 * functions in the Window namespace reach the same object through TovelEngine.
 */
#include "CWindow.hpp"
#include <algorithm>
#include <chrono>
#include <thread>
#include "../Core/ITovelConfig.hpp"
#include "../Core/ITovelNotifier.hpp"
#include "../Core/ITovelSplash.hpp"
#include "../Core/Log.hpp"
#include "../Core/StartupChecks.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/INIReader.hpp"
#include "../Graphics/ITovelGraphics.hpp"
#include "../Image/Image.hpp"
#include "WindowLayout.hpp"
#include "WindowProc.hpp"
#include "../../Platform/Thread/WindowCalls.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	namespace
	{
		void Sleep(int ms)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(ms));
		}

		uint32 ConfigDimension(const char16_t* key, uint32 fallback)
		{
			const Optional<String> text = TovelEngine::GetConfig()->getINI().getValue(StringView(key));
			return text ? WindowLayout::ParseDimension(*text, fallback) : fallback;
		}

		// The right and bottom edges are outside: with x 0 and w 640, 639 is in and 640 is not, so
		// an empty rectangle contains no point.
		bool Inside(const Point& p, const Rect& r)
		{
			return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
		}

		Rect ToRect(const platform::ScreenRect& r)
		{
			return Rect{ r.x, r.y, r.w, r.h };
		}
	}

	ITovelWindow* ITovelWindow::Create()
	{
		return new CWindow();
	}

	CWindow::~CWindow()
	{
		// destroy clears m_window, so this block is skipped after it. The display mode and cursor
		// clip are undone first because both calls need the live handle.
		if (m_window)
		{
			if (m_displayModeChanged)
				platform::SetWindowDisplayMode(m_window, 0, 0);
			platform::ClipCursorToWindow(m_window, false);
			platform::DestroyWindow(m_window);
			m_window = nullptr;
		}
		if (m_created)
			Log(LogLevel::Info, u"ウィンドウクラスの登録を解除しました。");
	}

	bool CWindow::init()
	{
		const uint32 width = ConfigDimension(u"Window.iWidth", 640);
		const uint32 height = ConfigDimension(u"Window.iHeight", 480);
		const bool fullscreen = ConfigBoolOr(u"Window.bFullscreen", false);

		m_className = FileSystem::ModulePath();
		platform::SetWindowProcedure(&WindowProc);
		// Registering the class stands for bringing up the video layer.
		if (!platform::InitVideo())
		{
			Log(LogLevel::Error, u"ウィンドウクラスの登録に失敗しました。");
			return false;
		}
		if (platform::IsAnotherInstanceRunning(Unicode::ToUTF8(m_className)))
			Log(LogLevel::Warning, u"アプリケーションを複数同時起動しています。");
		Log(LogLevel::Info, u"ウィンドウクラスを登録しました。");

		platform::RefreshWindowSnapshot();
		const platform::WindowSnapshot desktop = platform::GetWindowSnapshot();
		m_state = WindowState{};
		m_state.clientSize = Size{ int32(width), int32(height) };
		m_state.screenSize = Size{ desktop.screen.w, desktop.screen.h };
		m_state.fullscreen = fullscreen;
		m_state.style = fullscreen ? WindowType::NoFrame : WindowType::Fixed;
		m_styleWord = fullscreen ? StyleWord{ false, false } : StyleWord{ true, false };
		m_title = u"Tovel App";

		// The frame is measured once the window exists; until then the outer size is the client size.
		m_state.windowSize = m_state.clientSize;
		// Centred on the whole screen for now: 640x480 on 1920x1080 gives (640, 300). MoveToCenter
		// places it again below, with the measured frame and the taskbar.
		m_state.windowPos = Point{ (m_state.screenSize.width - m_state.windowSize.width) / 2,
			(m_state.screenSize.height - m_state.windowSize.height) / 2 };

		m_window = platform::CreateMainWindow(Unicode::ToUTF8(m_title), m_state.windowPos.x, m_state.windowPos.y,
			m_state.clientSize.width, m_state.clientSize.height, m_styleWord.frame, m_styleWord.sizeable);
		if (!m_window)
		{
			Log(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。");
			return false;
		}
		m_created = true;
		updateFrameMetrics();
		m_state.windowSize = outerSize();

		updateTaskbar();
		// MoveToCenter finds the window through TovelEngine::GetWindow, so that must already
		// return this object while init runs.
		Window::MoveToCenter();
		return true;
	}

	void CWindow::updateFrameMetrics()
	{
		const platform::WindowSnapshot s = platform::GetWindowSnapshot();
		m_state.frameSize = Size{ s.borderLeft, s.borderBottom };
		m_state.titleBarHeight = s.borderTop;
	}

	// Adds the current borders to the recorded client size, not the snapshot's, so resize can use
	// it before the window has changed. With a top border of 31 and the others 8, 640x480 becomes
	// 656x519.
	Size CWindow::outerSize() const
	{
		const platform::WindowSnapshot s = platform::GetWindowSnapshot();
		return Size{ m_state.clientSize.width + s.borderLeft + s.borderRight, m_state.clientSize.height + s.borderTop + s.borderBottom };
	}

	void CWindow::show()
	{
		platform::RunOnWindowThread([this] { platform::ShowWindow(m_window); });
	}

	// Each flag is read and cleared in one step, so several events since the last call count as
	// one. False means the new resolution could not be set.
	bool CWindow::update()
	{
		if (m_resizePending.exchange(false))
			m_resizeToApply = true;
		m_state.displayChanged = m_displayChangePending.exchange(false);
		return refreshState();
	}

	// Copies the snapshot into m_state, and applies a resize only when update has latched one.
	// setStyle and setFullscreen call it too, but m_resizeToApply is false then, so a resize event
	// raised meanwhile waits for the next update.
	bool CWindow::refreshState()
	{
		const platform::WindowSnapshot s = platform::GetWindowSnapshot();
		m_state.minimized = s.minimized;
		m_state.maximized = s.maximized;
		m_state.screenSize = Size{ s.screen.w, s.screen.h };
		m_state.focused = s.focused;
		// The outer corner is the client corner less the left and top borders, the reverse of the
		// sum in setPos; without a window the old position stays.
		if (s.exists)
			m_state.windowPos = Point{ s.client.x - s.borderLeft, s.client.y - s.borderTop };

		const Point cursor{ s.cursorX, s.cursorY };
		const Rect windowRect{ m_state.windowPos.x, m_state.windowPos.y, s.client.w + s.borderLeft + s.borderRight,
			s.client.h + s.borderTop + s.borderBottom };
		m_state.cursorInWindow = s.exists && Inside(cursor, windowRect);
		m_state.cursorInClient = s.exists && Inside(screenToClient(cursor), Rect{ 0, 0, m_state.clientSize.width, m_state.clientSize.height });

		if (m_resizeToApply && !m_state.fullscreen && s.exists)
		{
			// The client area is measured directly; the frame is whatever the window manager draws.
			m_state.clientSize = Size{ s.client.w, s.client.h };
			m_state.windowSize = windowRect.w > 0 ? Size{ windowRect.w, windowRect.h } : m_state.clientSize;
			m_state.frameSize = Size{ s.borderLeft, s.borderBottom };
			m_state.titleBarHeight = s.borderTop;
			if (!TovelEngine::GetGraphics()->setResolution(m_state.clientSize))
			{
				Log(LogLevel::Error, u"TovelEngine::GetGraphics()->resizeBuffers");
				m_resizeToApply = false;
				return false;
			}
		}
		// Cleared even when nothing was applied, so a resize taken by update in full screen is
		// dropped instead of taking effect after leaving it.
		m_resizeToApply = false;
		return true;
	}

	int32 CWindow::updateTaskbar()
	{
		const platform::WindowSnapshot s = platform::GetWindowSnapshot();
		m_state.taskbarRect = WindowLayout::TaskbarFromBounds(ToRect(s.screen), ToRect(s.usable));
		m_state.taskbarPosition = WindowLayout::TaskbarPosition(m_state.taskbarRect, Size{ s.screen.w, s.screen.h });
		return m_state.taskbarPosition;
	}

	const WindowState& CWindow::getState() const
	{
		return m_state;
	}

	void CWindow::setTitle(const String& title)
	{
		if (title == m_title)
			return;
		m_title = title;
		const std::string utf8 = Unicode::ToUTF8(title);
		// The lambda holds utf8 by reference, so this relies on RunOnWindowThread returning only
		// after the lambda has run.
		platform::RunOnWindowThread([this, &utf8] { platform::SetWindowTitle(m_window, utf8); });
	}

	bool CWindow::setIcon(const Image& image)
	{
		if (image.isEmpty())
			return false;
		const Image icon = image.scaled(32, 32);
		// The buffer is handed over as 32 by 32 pixels, so a scaled image of another size must not
		// get through.
		if (icon.width() != 32 || icon.height() != 32)
			return false;
		bool ok = false;
		// The platform takes straight alpha; it blends the picture itself.
		platform::RunOnWindowThread([&] { ok = platform::SetWindowIcon(m_window, icon.dataAsUint8(), 32, 32); });
		if (!ok)
		{
			Log(LogLevel::Error, u"アイコンの作成に失敗しました。");
			return false;
		}
		m_customIcon = true;
		return true;
	}

	// pos is the outer corner, frame included. With a left border of 8 and a top border of 31,
	// (100, 100) puts the client area at (108, 131). m_state is updated at once, so a second call
	// with the same position returns early.
	void CWindow::setPos(const Point& pos)
	{
		if (m_state.fullscreen || pos == m_state.windowPos)
			return;
		m_state.windowPos = pos;
		platform::RunOnWindowThread([this, pos] {
			// The platform places the client area; the frame sits around it.
			const platform::WindowSnapshot s = platform::GetWindowSnapshot();
			platform::SetWindowPosition(m_window, pos.x + s.borderLeft, pos.y + s.borderTop);
		});
	}

	WindowHandle CWindow::getHandle() const
	{
		return m_window;
	}

	Point CWindow::screenToClient(const Point& pos) const
	{
		const platform::WindowSnapshot s = platform::GetWindowSnapshot();
		return Point{ pos.x - s.client.x, pos.y - s.client.y };
	}

	void CWindow::minimize()
	{
		if (m_state.fullscreen)
			return;
		platform::RunOnWindowThread([this] { platform::MinimizeWindow(m_window); });
	}

	void CWindow::restore()
	{
		if (m_state.fullscreen)
			return;
		platform::RunOnWindowThread([this] { platform::RestoreWindow(m_window); });
	}

	void CWindow::maximize()
	{
		if (!m_state.fullscreen && m_state.style == WindowType::Sizeable)
		{
			platform::RunOnWindowThread([this] { platform::MaximizeWindow(m_window); });
			return;
		}
		Log(LogLevel::Fail, u"ウィンドウを最大化するには、ウィドウタイプが WindowType::Sizeable でなければいけません。");
	}

	// Ignored in full screen, so setFullscreen calls it before the flag is set on entering and
	// after it is cleared on leaving. A type outside the three cases keeps the frame but is still
	// recorded as the style.
	void CWindow::setStyle(WindowType type)
	{
		if (type == m_state.style || m_state.fullscreen)
			return;
		refreshState();
		updateTaskbar();

		// A maximised window is restored before its frame changes. The snapshot may lag behind the
		// request, so it is polled up to 20 times at 40 ms, 800 ms in all; then the change goes
		// ahead anyway.
		if (m_state.maximized)
		{
			platform::RunOnWindowThread([this] { platform::RestoreWindow(m_window); });
			for (int i = 0; i < 20; ++i)
			{
				Sleep(40);
				if (!platform::GetWindowSnapshot().maximized)
					break;
			}
		}

		switch (type)
		{
		case WindowType::NoFrame: m_styleWord = StyleWord{ false, false }; break;
		case WindowType::Fixed: m_styleWord = StyleWord{ true, false }; break;
		case WindowType::Sizeable: m_styleWord = StyleWord{ true, true }; break;
		default: break;
		}
		m_state.style = type;

		const StyleWord word = m_styleWord;
		platform::RunOnWindowThread([this, word] {
			platform::ShowWindow(m_window);
			platform::SetWindowFrame(m_window, word.frame, word.sizeable);
		});
		updateFrameMetrics();
		m_state.windowSize = outerSize();
		Sleep(250);
		refreshState();
	}

	void CWindow::resize(const Size& size)
	{
		if (m_state.fullscreen)
		{
			Log(LogLevel::Fail, u"フルスクリーンモードでは解像度を変更できません。");
			return;
		}
		if (size == m_state.clientSize)
			return;
		// The sizes are recorded before the window is changed: outerSize builds on clientSize, and
		// MoveToCenter needs the new windowSize to centre correctly.
		m_state.clientSize = size;
		m_state.windowSize = outerSize();
		platform::RunOnWindowThread([this, size] { platform::SetWindowClientSize(m_window, size.width, size.height); });
		Window::MoveToCenter();
	}

	bool CWindow::setFullscreen(bool fullscreen, const Size& size)
	{
		if (fullscreen == m_state.fullscreen && size == m_state.clientSize)
			return true;

		ITovelGraphics* graphics = TovelEngine::GetGraphics();
		if (fullscreen)
		{
			const std::vector<Size> modes = graphics->getFullscreenResolutions();
			if (std::find(modes.begin(), modes.end(), size) == modes.end())
			{
				Log(LogLevel::Fail, u"スクリーンモードの切り替えに対応していない解像度です。: ", size.width, u"x", size.height);
				return false;
			}
		}

		// On the window thread the splash is closed directly, since waiting there for a request
		// that the same thread has to serve would not end.
		if (platform::IsWindowThread())
			TovelEngine::GetSplash()->close(true);
		else
			RequestAndWait(NotifierRequest::HideSplash, NotifierPollInterval::SplashBeforeFullScreen);

		platform::RunOnWindowThread([this] { platform::ShowWindow(m_window); });
		// Has to come before m_state.fullscreen is set, because setStyle does nothing in full
		// screen.
		if (fullscreen)
			setStyle(WindowType::NoFrame);
		Sleep(150);

		if (!graphics->setFullscreen(fullscreen, size))
		{
			Log(LogLevel::Error, u"TovelEngine::GetGraphics()->changeScreenMode()");
			return false;
		}

		const bool wasFullscreen = m_state.fullscreen;
		// Recorded only after graphics has switched, so a failure leaves the old mode and size
		// here. On leaving full screen, setStyle and MoveToCenter below also need the flag to be
		// false already.
		m_state.fullscreen = fullscreen;
		m_state.clientSize = size;

		if (fullscreen)
		{
			bool clipped = false;
			platform::RunOnWindowThread([&] { clipped = platform::ClipCursorToWindow(m_window, true); });
			if (!clipped)
				Log(LogLevel::Fail, u"ClipCursor failed");
		}
		else if (wasFullscreen)
		{
			platform::RunOnWindowThread([this] { platform::ClipCursorToWindow(m_window, false); });
			setStyle(WindowType::Fixed);
			refreshState();
			Window::MoveToCenter();
		}
		else
		{
			refreshState();
			Window::MoveToCenter();
		}
		return true;
	}

	void CWindow::onResize()
	{
		m_resizePending.store(true);
	}

	void CWindow::onDisplayChange()
	{
		m_displayChangePending.store(true);
	}

	void CWindow::destroy()
	{
		if (!m_window)
			return;
		// The handle is copied and the member cleared first, so the destructor finds nothing left
		// to destroy.
		SDL_Window* window = m_window;
		m_window = nullptr;
		platform::RunOnWindowThread([window] { platform::DestroyWindow(window); });
	}

	// A size sets the mode, and an empty value undoes it with 0, 0. m_displayModeChanged is set
	// only on success, so a reset runs only when there is a mode to undo.
	bool CWindow::setDisplayResolution(const Optional<Size>& size)
	{
		// The desktop keeps its mode here: the request becomes the mode the window takes in full screen.
		if (size)
		{
			bool ok = false;
			platform::RunOnWindowThread([&] { ok = platform::SetWindowDisplayMode(m_window, size->width, size->height); });
			if (!ok)
				return false;
			m_displayModeChanged = true;
			return true;
		}
		if (m_displayModeChanged)
		{
			platform::RunOnWindowThread([this] { platform::SetWindowDisplayMode(m_window, 0, 0); });
			m_displayModeChanged = false;
		}
		return true;
	}

	namespace Window
	{
		Point Center()
		{
			const tvl::Size s = GetState().clientSize;
			return Point{ s.width / 2, s.height / 2 };
		}

		void MoveToCenter()
		{
			ITovelWindow* window = TovelEngine::GetWindow();
			const WindowState& s = window->getState();
			if (s.fullscreen)
				return;
			window->setPos(WindowLayout::CenteredPosition(s.screenSize, s.taskbarRect, s.taskbarPosition, s.windowSize));
		}

		bool Focused() { return GetState().focused; }
		// The style is tested as bits, 2 for a frame and 4 for sizeable, so a value of 6 would
		// have both.
		bool HasFrame() { return (uint32(GetState().style) & 2) != 0; }
		bool IsSizeable() { return (uint32(GetState().style) & 4) != 0; }
		const WindowState& GetState() { return TovelEngine::GetWindow()->getState(); }
		int32 Width() { return GetState().clientSize.width; }
		int32 Height() { return GetState().clientSize.height; }
		tvl::Size Size() { return GetState().clientSize; }
		bool Maximized() { return GetState().maximized; }
		bool IsWindowed() { return !GetState().fullscreen; }
		void Resize(const tvl::Size& size) { TovelEngine::GetWindow()->resize(size); }
		void Resize(int32 width, int32 height) { Resize(tvl::Size{ width, height }); }
		void SetPos(const Point& pos) { TovelEngine::GetWindow()->setPos(pos); }
		void SetPos(int32 x, int32 y) { SetPos(Point{ x, y }); }
		void SetTitle(const String& title) { TovelEngine::GetWindow()->setTitle(title); }
	}
}
