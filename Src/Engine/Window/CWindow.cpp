#include "CWindow.hpp"
#include "../Core/Log.hpp"
#include "../../Platform/Thread/WindowCalls.hpp"
#include "../../Platform/Video/Video.hpp"
#include "WindowProc.hpp"

namespace tvl
{
	ITovelWindow* ITovelWindow::Create()
	{
		return new CWindow();
	}

	CWindow::~CWindow()
	{
		if (m_window)
		{
			platform::DestroyWindow(m_window);
			m_window = nullptr;
		}
	}

	bool CWindow::init()
	{
		platform::SetWindowProcedure(&WindowProc);
		if (!platform::InitVideo())
		{
			Log(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。");
			return false;
		}
		m_state.clientSize = { 640, 480 };
		m_state.style = WindowType::Fixed;
		m_window = platform::CreateMainWindow(Unicode::ToUTF8(m_title), m_state.clientSize.width, m_state.clientSize.height);
		if (!m_window)
		{
			Log(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。");
			return false;
		}
		m_state.windowSize = m_state.clientSize;
		return true;
	}

	void CWindow::show()
	{
		platform::RunOnWindowThread([this] { platform::ShowWindow(m_window); });
	}

	bool CWindow::update()
	{
		m_resizePending.exchange(false);
		m_state.displayChanged = m_displayChangePending.exchange(false);
		return true;
	}

	int32 CWindow::updateTaskbar()
	{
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
		platform::RunOnWindowThread([this, &utf8] { platform::SetWindowTitle(m_window, utf8); });
	}

	bool CWindow::setIcon(const Image&)
	{
		return false;
	}

	void CWindow::setPos(const Point&) {}

	WindowHandle CWindow::getHandle() const
	{
		return m_window;
	}

	Point CWindow::screenToClient(const Point& pos) const
	{
		return pos;
	}

	void CWindow::minimize() {}
	void CWindow::restore() {}
	void CWindow::maximize() {}
	void CWindow::setStyle(WindowType) {}
	void CWindow::resize(const Size&) {}

	bool CWindow::setFullscreen(bool, const Size&)
	{
		return false;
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
		platform::DestroyWindow(m_window);
		m_window = nullptr;
	}
}
