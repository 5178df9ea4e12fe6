#pragma once
#include "GUIWidget.hpp"
#include "../Core/TovelHandle.hpp"

namespace tvl
{
	struct GUIHandle
	{
		static void Release(uint32 id);
	};

	// A GUI of the GUI component; copies share it. GUI() is the Null GUI.
	class GUI : public HandleHolder<GUIHandle>
	{
	public:
		using Handle = GUIHandle;
		GUI() = default;
		explicit GUI(const GUIStyle& style);

		GUIStyle& style() const;
		void add(const String& name, const std::shared_ptr<IWidget>& widget) const;
		// The widget, then a row break.
		void addln(const String& name, const std::shared_ptr<IWidget>& widget) const;
		void addln(const std::shared_ptr<IWidget>& widget) const;
		std::shared_ptr<IWidget> widget(const String& typeName, const String& name) const;
		void setTitle(const String& title) const;
		// Halves truncated toward zero.
		void setCenter(const Point& center) const;
		// A button that belongs to no GUI, and is never pushed, when the GUI has no button of that name.
		GUIButtonRef button(const String& name) const;
	};
}
