#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Graphics/Texture.hpp"

namespace tvl
{
	// Any other value shows no cursor at all.
	enum class CursorStyle : int32
	{
		Default = 0,  // the system arrow
		Hand = 1,     // the system hand
		Custom = 2,   // a picture the engine draws at the mouse position
	};

	struct CursorState
	{
		CursorStyle style = CursorStyle::Default;
		TextureRegion image;
		// The pixel of the image that sits on the mouse position.
		Point hotspot;
	};

	class ITovelCursor
	{
	public:
		static ITovelCursor* Create();

		virtual ~ITovelCursor() = default;
		virtual bool init(WindowHandle window) = 0;
		// Client coordinates; only while the window has the focus.
		virtual void setPos(const Point& pos) = 0;
		virtual const CursorState& getStyle() const = 0;
		virtual void setStyle(const CursorState& state) = 0;
		// Sets the system cursor for the style (window thread).
		virtual void apply() = 0;
		// The custom picture at the mouse position (main thread, once a frame).
		virtual void draw() = 0;
	};
}
