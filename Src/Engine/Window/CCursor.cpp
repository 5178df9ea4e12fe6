/*
 * Controls the mouse pointer in two ways: system cursors are shown by a platform service on the
 * window thread, while a custom one is drawn as a texture by draw. init supplies the window and
 * the service.
 */
#include "CCursor.hpp"
#include "ITovelInput.hpp"
#include "ITovelWindow.hpp"
#include "../../Platform/Thread/WindowCalls.hpp"

namespace tvl
{
	ITovelCursor* ITovelCursor::Create()
	{
		return new CCursor();
	}

	CCursor::CCursor() = default;
	CCursor::~CCursor() = default;

	bool CCursor::init(WindowHandle window)
	{
		m_window = window;
		// A service handed over by setService is kept.
		if (!m_service)
			m_service = platform::CreateSDLCursorService();
		m_service->load();
		return true;
	}

	void CCursor::setPos(const Point& pos)
	{
		// Without focus the request is dropped, so the pointer is not pulled away from another
		// window.
		if (!m_window || !m_service || !Window::Focused())
			return;
		platform::RunOnWindowThread([&] { m_service->warp(m_window, pos.x, pos.y); });
	}

	const CursorState& CCursor::getStyle() const
	{
		return m_state;
	}

	void CCursor::setStyle(const CursorState& state)
	{
		// Stored even when the style is unchanged, since the image or the hotspot may differ.
		m_state = state;
		const int32 style = int32(state.style);
		// The platform asks for the cursor only when the pointer enters the window: a change is applied at once.
		if (m_style.exchange(style) != style && m_window)
			platform::RunOnWindowThread([this] { apply(); });
	}

	void CCursor::apply()
	{
		if (!m_service)
			return;
		switch (CursorStyle(m_style.load()))
		{
		case CursorStyle::Default: m_service->show(platform::SystemCursor::Arrow); break;
		case CursorStyle::Hand: m_service->show(platform::SystemCursor::Hand); break;
		// Custom ends here too: no system cursor is shown beneath the drawn one.
		default: m_service->show(std::nullopt); break;
		}
	}

	void CCursor::draw()
	{
		if (m_state.style != CursorStyle::Custom || m_state.image.texture.isEmpty())
			return;
		// With the mouse at (100, 50) and a hotspot of (8, 8), the image is drawn at (92, 42).
		const Point mouse = Mouse::Pos();
		m_state.image.draw(Vec2{ double(mouse.x - m_state.hotspot.x), double(mouse.y - m_state.hotspot.y) }, Color(255, 255, 255, 255));
	}
}
