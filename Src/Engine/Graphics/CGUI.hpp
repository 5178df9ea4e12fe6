#pragma once
#include <vector>
#include "../Core/HandleManager.hpp"
#include "ITovelGUI.hpp"

namespace tvl
{
	struct GUIData
	{
		struct Entry
		{
			String name;
			// From the GUI's content origin, set by the layout.
			Point pos;
			std::shared_ptr<IWidget> widget;
		};

		GUIStyle style;
		std::vector<Entry> widgets;
		String title;
		// The mouse from the GUI's top-left corner while it is dragged.
		Optional<Point> dragOffset;
		Point pos;
		// The layout's next free position and the extent of all widgets.
		Point cursor;
		Size contentSize;
	};

	class CGUI final : public ITovelGUI
	{
	public:
		~CGUI() override;

		bool init() override;
		Font& getDefaultFont() override;
		void update() override;
		void draw() override;
		uint32 create() override;
		void release(uint32 id) override;
		std::shared_ptr<IWidget> getWidget(uint32 id, const String& typeName, const String& name) override;
		void addWidget(uint32 id, const String& name, const std::shared_ptr<IWidget>& widget) override;
		String getTitle(uint32 id) override;
		void setTitle(uint32 id, const String& text) override;
		Point getPos(uint32 id) override;
		void setPos(uint32 id, const Point& pos) override;
		Rect getRect(uint32 id) override;
		GUIStyle& getStyle(uint32 id) override;

		HandleManager<GUIData>& table() { return m_table; }

		static int32 TitleHeight(const GUIData& gui);
		static Rect RectOf(const GUIData& gui);
		// The widgets' common area: the fixed inner width or the content width, and the content height.
		static Size ContentArea(const GUIData& gui);
		// The title as drawn in a bar of that width: leading characters and "..." when it does not fit.
		static String FittedTitle(const String& title, const Font& font, int32 barWidth, int32 titleHeight);

	private:
		struct Stacked
		{
			int32 order;
			uint32 id;
			std::shared_ptr<GUIData> gui;
		};

		// The GUI, the Null GUI for an unknown ID, or a detached one before init.
		GUIData& data(uint32 id);
		// Non-null only for a GUI of the table other than the Null GUI.
		GUIData* changeable(uint32 id);
		// Every GUI in stacking order; reuses its storage from frame to frame.
		const std::vector<Stacked>& stacked();
		static void layoutStep(GUIData& gui, GUIData::Entry& entry);
		static void layout(GUIData& gui);
		// Each widget with its context, in the order they were added.
		template <class Call>
		static void ForEachWidget(const GUIData& gui, int32 titleHeight, Call call);
		static void updateOne(GUIData& gui);
		static void drawOne(const GUIData& gui);

		HandleManager<GUIData> m_table{ u"GUI" };
		Font m_defaultFont;
		std::vector<Stacked> m_stacked;
		std::shared_ptr<GUIData> m_detached;
	};
}
