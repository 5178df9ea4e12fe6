#pragma once
#include <atomic>
#include "ITovelWindow.hpp"

namespace tvl
{
	// A plain window on the platform layer; geometry, styles and full screen come with the window Parts.
	class CWindow final : public ITovelWindow
	{
	public:
		~CWindow() override;
		bool init() override;
		void show() override;
		bool update() override;
		int32 updateTaskbar() override;
		const WindowState& getState() const override;
		void setTitle(const String& title) override;
		bool setIcon(const Image& image) override;
		void setPos(const Point& pos) override;
		WindowHandle getHandle() const override;
		Point screenToClient(const Point& pos) const override;
		void minimize() override;
		void restore() override;
		void maximize() override;
		void setStyle(WindowType type) override;
		void resize(const Size& size) override;
		bool setFullscreen(bool fullscreen, const Size& size) override;
		void onResize() override;
		void onDisplayChange() override;
		void destroy() override;

	private:
		WindowHandle m_window = nullptr;
		WindowState m_state;
		String m_title = u"Tovel App";
		std::atomic<bool> m_resizePending{ false };
		std::atomic<bool> m_displayChangePending{ false };
	};
}
