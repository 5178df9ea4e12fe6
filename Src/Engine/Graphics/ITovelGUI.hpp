#pragma once
#include <memory>
#include "../Core/EngineFwd.hpp"
#include "GUIWidget.hpp"

namespace tvl
{
	// Floating panels of widgets. GUIs update and draw in ascending order of their style's order; GUIs of
	// equal order go in the order they were made (ascending ID). An ID that is not in the table acts on
	// the Null GUI, which has no widgets and does nothing.
	class ITovelGUI
	{
	public:
		static ITovelGUI* Create();

		virtual ~ITovelGUI() = default;
		virtual bool init() = 0;
		// The font that GUIStyle and WidgetStyle start with.
		virtual Font& getDefaultFont() = 0;
		virtual void update() = 0;
		virtual void draw() = 0;
		// 0 on failure.
		virtual uint32 create() = 0;
		virtual void release(uint32 id) = 0;
		// The first widget of that type and name, in the order they were added; empty when none.
		virtual std::shared_ptr<IWidget> getWidget(uint32 id, const String& typeName, const String& name) = 0;
		virtual void addWidget(uint32 id, const String& name, const std::shared_ptr<IWidget>& widget) = 0;
		virtual String getTitle(uint32 id) = 0;
		// Control characters are left out; the GUI gets a title bar.
		virtual void setTitle(uint32 id, const String& text) = 0;
		virtual Point getPos(uint32 id) = 0;
		virtual void setPos(uint32 id, const Point& pos) = 0;
		// All zero while the GUI has no widget.
		virtual Rect getRect(uint32 id) = 0;
		// Changes apply from the next frame's layout.
		virtual GUIStyle& getStyle(uint32 id) = 0;
	};
}
