/*
 * Declares the window as an abstract interface, with free functions in tvl::Window as a shorter
 * way to its geometry and title. WindowProc calls onResize and onDisplayChange when the matching
 * messages come in; a close message only reports an exit event and leaves the window standing.
 */
#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"
#include "WindowState.hpp"

namespace tvl
{
	class Image;

	class ITovelWindow
	{
	public:
		static ITovelWindow* Create();

		// Virtual, so deleting through an ITovelWindow pointer runs the implementing class's
		// destructor.
		virtual ~ITovelWindow() = default;
		virtual bool init() = 0;
		virtual void show() = 0;
		virtual bool update() = 0;
		virtual int32 updateTaskbar() = 0;
		virtual const WindowState& getState() const = 0;
		virtual void setTitle(const String& title) = 0;
		virtual bool setIcon(const Image& image) = 0;
		virtual void setPos(const Point& pos) = 0;
		virtual WindowHandle getHandle() const = 0;
		virtual Point screenToClient(const Point& pos) const = 0;
		virtual void minimize() = 0;
		virtual void restore() = 0;
		virtual void maximize() = 0;
		virtual void setStyle(WindowType type) = 0;
		virtual void resize(const Size& size) = 0;
		virtual bool setFullscreen(bool fullscreen, const Size& size) = 0;
		// A minimize does not arrive here: WindowProc forwards WM_SIZE only for restored and
		// maximized.
		virtual void onResize() = 0;
		virtual void onDisplayChange() = 0;
		virtual void destroy() = 0;
		virtual bool setDisplayResolution(const Optional<Size>& size) = 0;
	};

	namespace Window
	{
		// Half the client size.
		Point Center();
		// Centres the window in the screen area beside the taskbar.
		void MoveToCenter();
		bool Focused();
		bool HasFrame();
		bool IsSizeable();
		const WindowState& GetState();
		int32 Width();
		int32 Height();
		// This function hides the type of the same name inside the namespace, hence the tvl::
		// prefix.
		tvl::Size Size();
		bool Maximized();
		bool IsWindowed();
		void Resize(const tvl::Size& size);
		void Resize(int32 width, int32 height);
		void SetPos(const Point& pos);
		void SetPos(int32 x, int32 y);
		void SetTitle(const String& title);
	}
}
