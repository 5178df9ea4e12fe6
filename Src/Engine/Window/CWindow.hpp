/*
 * Couples one native window to the recorded m_state that callers read through getState. The event
 * handlers onResize and onDisplayChange write only the two atomic flags, and update moves them
 * into plain members. init comes before the rest, and destroy may end the window ahead of the
 * destructor.
 */
#pragma once
#include <atomic>
#include "ITovelWindow.hpp"

namespace tvl
{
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
		bool setDisplayResolution(const Optional<Size>& size) override;

	private:
		// The frame a window type gets; other values keep the current one.
		struct StyleWord
		{
			bool frame = true;
			bool sizeable = false;
		};

		bool refreshState();
		void updateFrameMetrics();
		Size outerSize() const;

		WindowHandle m_window = nullptr;
		bool m_created = false;
		bool m_customIcon = false;
		String m_className;
		String m_title = u"Tovel App";
		StyleWord m_styleWord;
		WindowState m_state;
		std::atomic<bool> m_resizePending{ false };
		std::atomic<bool> m_displayChangePending{ false };
		// Set by update and cleared by refreshState within the same call.
		bool m_resizeToApply = false;
		// True while a display mode is set that the destructor must undo.
		bool m_displayModeChanged = false;
	};
}
