/*
 * Keeps GUI windows and their widgets in a handle table, lays them out in rows, and updates and
 * draws them once per pass. Both passes walk a list sorted by style order that shares ownership of
 * the records, so a GUI released by one of its own widgets lives until the pass ends. update
 * recomputes the layout and handles title bar dragging before it calls the widgets, while draw
 * relies on the positions left by the last layout. The GUI class at the end is a thin handle that
 * forwards to this module and does little or nothing without an engine.
 */
#include "CGUI.hpp"
#include <algorithm>
#include <new>
#include "GUI.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Window/ITovelInput.hpp"
#include "../Window/ITovelWindow.hpp"
#include "../Window/Key.hpp"

namespace tvl
{
	namespace
	{
		bool IsControl(char16_t c)
		{
			return c < 32 || (c >= 127 && c <= 159);
		}

		RectF ToRectF(const Rect& r)
		{
			return RectF{ double(r.x), double(r.y), double(r.w), double(r.h) };
		}

		// The texture's source size in pixels and the size it is drawn at, by mode.
		void DrawBackgroundTexture(const Texture& texture, TextureMode mode, const Rect& r)
		{
			const int32 tw = texture.width(), th = texture.height();
			if (tw <= 0 || th <= 0)
				return;
			const int32 cw = std::min(r.w, tw), ch = std::min(r.h, th);
			struct Sizes { int32 sw, sh, dw, dh; };
			// Starts out as Tile, whose source is as large as the target and so repeats a smaller
			// texture if the sampler wraps. For a 64 x 64 texture on a 200 x 100 rectangle, TileX
			// reads 200 x 64 and draws it unscaled, while StretchX reads 64 x 64 and draws it 200
			// wide.
			Sizes s{ r.w, r.h, r.w, r.h };
			switch (mode)
			{
			case TextureMode::Clip: s = { cw, ch, cw, ch }; break;
			case TextureMode::StretchX: s = { tw, ch, r.w, ch }; break;
			case TextureMode::StretchY: s = { cw, th, cw, r.h }; break;
			case TextureMode::Stretch: s = { tw, th, r.w, r.h }; break;
			case TextureMode::TileX: s = { r.w, ch, r.w, ch }; break;
			case TextureMode::TileY: s = { cw, r.h, cw, r.h }; break;
			default: break;  // Tile
			}
			TextureRegion region = texture(0, 0, s.sw, s.sh);
			region.size = Vec2{ double(s.dw), double(s.dh) };
			region.draw(Vec2{ double(r.x), double(r.y) }, Color(255, 255, 255, 255));
		}
	}

	ITovelGUI* ITovelGUI::Create()
	{
		return new CGUI();
	}

	CGUI::~CGUI()
	{
		// The GUIs go after the table is empty: a widget holding a GUI releases it into an empty table.
		auto guis = m_table.takeAll();
		// The pass list shares ownership too, so it has to be emptied for the records to go with
		// the next line.
		m_stacked.clear();
		guis.clear();
		m_detached.reset();
		m_defaultFont = Font();
	}

	bool CGUI::init()
	{
		m_defaultFont = Font(11, u"M+ 1p medium", FontStyle::Regular);
		std::shared_ptr<GUIData> null = TryMakeRecord<GUIData>();
		if (!null)
		{
			Log(LogLevel::Fail, u"CGUI: Null GUI の作成に失敗しました。");
			return false;
		}
		m_table.setNullData(std::move(null));
		return true;
	}

	Font& CGUI::getDefaultFont()
	{
		return m_defaultFont;
	}

	uint32 CGUI::create()
	{
		std::shared_ptr<GUIData> gui = TryMakeRecord<GUIData>();
		if (!gui)
		{
			Log(LogLevel::Fail, u"CGUI: GUI の作成に失敗しました。");
			return 0;
		}
		try
		{
			return m_table.add(std::move(gui));
		}
		catch (const std::bad_alloc&)
		{
			Log(LogLevel::Fail, u"CGUI: GUI を作成できませんでした (", OutOfMemoryReason, u")");
			return 0;
		}
	}

	void CGUI::release(uint32 id)
	{
		m_table.release(id);
	}

	GUIData& CGUI::data(uint32 id)
	{
		if (std::shared_ptr<GUIData> gui = m_table.get(id))
			return *gui;
		if (!m_detached)
			m_detached = std::make_shared<GUIData>();
		return *m_detached;
	}

	// For the setters: null for id 0 and for ids not in the table, so a call on an empty handle
	// changes nothing.
	GUIData* CGUI::changeable(uint32 id)
	{
		if (id == 0)
			return nullptr;
		auto it = m_table.find(id);
		return it ? (*it)->second.get() : nullptr;
	}

	// Name and type must both match. Names need not be unique, and the widget added first wins.
	std::shared_ptr<IWidget> CGUI::getWidget(uint32 id, const String& typeName, const String& name)
	{
		for (const GUIData::Entry& e : data(id).widgets)
		{
			if (e.name == name && e.widget->getTypeName() == typeName)
				return e.widget;
		}
		return nullptr;
	}

	void CGUI::addWidget(uint32 id, const String& name, const std::shared_ptr<IWidget>& widget)
	{
		GUIData* gui = changeable(id);
		if (!gui || !widget)
			return;
		gui->widgets.push_back(GUIData::Entry{ name, Point{}, widget });
		// Placed at once, so getRect and setCenter are right before the next update.
		layoutStep(*gui, gui->widgets.back());
	}

	String CGUI::getTitle(uint32 id)
	{
		return data(id).title;
	}

	// Also turns the title bar on, even for an empty text.
	void CGUI::setTitle(uint32 id, const String& text)
	{
		GUIData* gui = changeable(id);
		if (!gui)
			return;
		gui->title = text.removed_if(IsControl);
		gui->style.showTitle = true;
	}

	Point CGUI::getPos(uint32 id)
	{
		return data(id).pos;
	}

	void CGUI::setPos(uint32 id, const Point& pos)
	{
		if (GUIData* gui = changeable(id))
			gui->pos = pos;
	}

	Rect CGUI::getRect(uint32 id)
	{
		return RectOf(data(id));
	}

	GUIStyle& CGUI::getStyle(uint32 id)
	{
		return data(id).style;
	}

	// ---- Layout ----

	int32 CGUI::TitleHeight(const GUIData& gui)
	{
		// 0 when the bar is hidden, so other sums can add it without a test. A font height of 22
		// gives 28.6, cut to 28.
		return gui.style.showTitle ? int32(gui.style.font.height() * 1.3) : 0;
	}

	Rect CGUI::RectOf(const GUIData& gui)
	{
		if (gui.widgets.empty())
			return Rect{};
		const GUIStyle& s = gui.style;
		// A width set in the style includes the padding, and ContentArea takes it off again. With
		// a width of 300 and 10 on each side the GUI is 300 wide and its content 280.
		const int32 w = s.width ? *s.width : gui.contentSize.width + s.paddingLeft + s.paddingRight;
		return Rect{ gui.pos.x, gui.pos.y, w, s.paddingTop + gui.contentSize.height + s.paddingBottom + TitleHeight(gui) };
	}

	Size CGUI::ContentArea(const GUIData& gui)
	{
		if (gui.widgets.empty())
			return Size{};
		const GUIStyle& s = gui.style;
		const int32 w = s.width ? *s.width - std::max(0, s.paddingRight) - std::max(0, s.paddingLeft) : gui.contentSize.width;
		return Size{ w, gui.contentSize.height };
	}

	// Puts a widget at the cursor, widens the content to hold it and moves the cursor right.
	// Widgets of 50 x 20 and 30 x 40 land at x = 0 and 50 and make the content 80 x 40; a line
	// break then goes to (0, 40), below the tallest. The break after a widget must follow the
	// height update, or the next row would overlap it.
	void CGUI::layoutStep(GUIData& gui, GUIData::Entry& entry)
	{
		const IWidget& widget = *entry.widget;
		if (widget.forceNewLineBefore())
			gui.cursor = Point{ 0, gui.contentSize.height };
		entry.pos = gui.cursor;
		const Size s = widget.getSize();
		gui.contentSize.width = std::max(gui.contentSize.width, gui.cursor.x + s.width);
		gui.contentSize.height = std::max(gui.contentSize.height, gui.cursor.y + s.height);
		gui.cursor.x += s.width;
		if (widget.forceNewLineAfter())
			gui.cursor = Point{ 0, gui.contentSize.height };
	}

	// Starts from zero because layoutStep can only enlarge the content; a widget that shrank would
	// otherwise leave its old size behind.
	void CGUI::layout(GUIData& gui)
	{
		gui.cursor = Point{};
		gui.contentSize = Size{};
		for (GUIData::Entry& entry : gui.widgets)
			layoutStep(gui, entry);
	}

	// The title height is kept free as a margin. On a bar 200 wide and 28 high, a title up to 172
	// wide is returned whole; a longer one loses characters until it fits with the dots. If not
	// even the dots fit, they are returned alone.
	String CGUI::FittedTitle(const String& title, const Font& font, int32 barWidth, int32 titleHeight)
	{
		if (font.region(title).w <= barWidth - titleHeight)
			return title;
		const String dots(u"...");
		const int32 n = font.fitCount(title, barWidth - font.region(dots).w - titleHeight);
		return String(title.substr(0, std::size_t(std::max(0, n)))) + dots;
	}

	// ---- Frames ----

	const std::vector<CGUI::Stacked>& CGUI::stacked()
	{
		m_stacked.clear();
		for (const auto& [id, gui] : m_table.entries())
			m_stacked.push_back(Stacked{ gui->style.order, id, gui });
		// Higher orders come last and are drawn on top. Equal orders fall back to the id, which
		// gives the same sequence in every pass.
		std::sort(m_stacked.begin(), m_stacked.end(), [](const Stacked& a, const Stacked& b) {
			return a.order != b.order ? a.order < b.order : a.id < b.id;
		});
		return m_stacked;
	}

	void CGUI::update()
	{
		// Held for the pass: a widget may release its own GUI or make new ones.
		for (const Stacked& s : stacked())
			updateOne(*s.gui);
		m_stacked.clear();
	}

	void CGUI::draw()
	{
		for (const Stacked& s : stacked())
			drawOne(*s.gui);
		m_stacked.clear();
	}

	template <class Call>
	void CGUI::ForEachWidget(const GUIData& gui, int32 titleHeight, Call call)
	{
		const GUIStyle& s = gui.style;
		// The content size and flags are taken once, before the first widget, whereas the GUI's
		// position is read anew for each.
		WidgetContext context{ Point{}, ContentArea(gui), s.showBoxModel, s.enabled };
		// By index and by copy: a widget may add to its own GUI while it runs.
		for (std::size_t i = 0; i < gui.widgets.size(); ++i)
		{
			const std::shared_ptr<IWidget> widget = gui.widgets[i].widget;
			const Point at = gui.widgets[i].pos;
			context.pos = Point{ gui.pos.x + s.paddingLeft + at.x, gui.pos.y + titleHeight + s.paddingTop + at.y };
			call(*widget, context);
		}
	}

	void CGUI::updateOne(GUIData& gui)
	{
		// Comes first because the title bar and the widget positions below depend on the current
		// sizes.
		layout(gui);
		const GUIStyle& s = gui.style;
		const int32 titleHeight = TitleHeight(gui);
		if (s.movable && s.showTitle)
		{
			if (MouseL.released())
				gui.dragOffset.reset();
			const Point mouse = Mouse::Pos();
			// The offset is where the bar was gripped: clicked at x = 120 with the GUI at 100 it
			// is 20, so a mouse at 150 puts the GUI at 130.
			if (gui.dragOffset)
				gui.pos = Point{ mouse.x - gui.dragOffset->x, mouse.y - gui.dragOffset->y };
			const Rect r = RectOf(gui);
			// The title bar always stays reachable inside the client area.
			gui.pos.x = std::max(std::min(gui.pos.x, Window::Width() - r.w), 0);
			// In a client area 600 high with a 28 pixel bar, y ends between 0 and 572, and the
			// body may hang out below. The outer max wins, so an area too small for the bar gives
			// 0, not a negative position.
			gui.pos.y = std::max(std::min(gui.pos.y, Window::Height() - titleHeight), 0);
			const Rect bar{ gui.pos.x, gui.pos.y, r.w, titleHeight };
			if (bar.leftClicked())
				gui.dragOffset = Point{ mouse.x - bar.x, mouse.y - bar.y };
		}
		ForEachWidget(gui, titleHeight, [](IWidget& widget, const WidgetContext& context) { widget.update(context); });
	}

	// Paints from back to front: shadow, background colour, texture, frame, title bar, then the
	// widgets. A GUI that is hidden or has no widgets draws nothing, though its update still runs.
	void CGUI::drawOne(const GUIData& gui)
	{
		const GUIStyle& s = gui.style;
		if (gui.widgets.empty() || !s.visible)
			return;
		const Rect r = RectOf(gui);
		const bool rounded = s.borderRadius > 0;
		if (s.shadowColor)
			Rect{ r.x, r.y + 2, r.w + 1, r.h - 1 }.drawShadow(Vec2{ 0, 5 }, 20, 2, s.shadowColor->toColor());
		if (s.background.color && s.background.color->a != 0)
		{
			if (rounded)
				RoundRect{ ToRectF(r), s.borderRadius }.draw(*s.background.color);
			else
				r.draw(*s.background.color);
		}
		if (s.background.texture)
			DrawBackgroundTexture(*s.background.texture, s.background.textureMode.value_or(TextureMode::Tile), r);
		if (s.frameColor)
		{
			if (rounded)
				RoundRect{ ToRectF(r), s.borderRadius }.drawFrame(0, 1, *s.frameColor);
			else
				r.drawFrame(0, 1, *s.frameColor);
		}
		const int32 titleHeight = TitleHeight(gui);
		if (s.showTitle)
		{
			const Rect b{ r.x, r.y, r.w, titleHeight };
			if (rounded)
				RoundRect{ ToRectF(b), s.borderRadius }.drawTopRounded(Color(226, 226, 226, 255));
			else
				b.draw(Color(226, 226, 226, 255));
			// A faint vertical gradient; bars of tiny fonts are too low for it.
			if (b.h > 7)
			{
				const Color clear(0, 0, 0, 0), dark(0, 0, 0, 16);
				Rect{ b.x, b.y + 7, b.w, b.h - 7 }.draw(clear, clear, dark, dark);
			}
			s.font.drawCenter(FittedTitle(gui.title, s.font, b.w, titleHeight), Vec2{ double(b.x + b.w / 2), double(b.y + b.h / 2) }, Color(0, 0, 0, 255));
			// The half pixel puts the line through the centres of the bar's bottom pixel row.
			Line{ Vec2{ b.x + b.w - 0.5, b.y + b.h - 0.5 }, Vec2{ b.x + 0.5, b.y + b.h - 0.5 } }.draw(1, Color(160, 160, 160, 255));
		}
		ForEachWidget(gui, titleHeight, [](IWidget& widget, const WidgetContext& context) { widget.draw(context); });
	}

	// ---- GUI ----

	namespace
	{
		ITovelGUI* GUIs()
		{
			return TovelEngine::Exists() ? TovelEngine::GetGUI() : nullptr;
		}
	}

	void GUIHandle::Release(uint32 id)
	{
		if (ITovelGUI* guis = GUIs())
			guis->release(id);
	}

	GUI::GUI(const GUIStyle& style)
	{
		ITovelGUI* guis = GUIs();
		if (!guis)
			return;
		// Without memory for it the GUI is the Null GUI.
		try
		{
			if (!adopt(guis->create()))
				throw std::bad_alloc();
			// An empty handle must not write its style, as getStyle would then reach a record
			// shared with others.
			if (!isEmpty())
				guis->getStyle(id()) = style;
		}
		catch (const std::bad_alloc&)
		{
			// Copying the style can run out of memory after the GUI was adopted, so the handle
			// gives it back here.
			release();
			Log(LogLevel::Fail, u"CGUI: GUI を作成できませんでした (", OutOfMemoryReason, u")");
		}
	}

	GUIStyle& GUI::style() const
	{
		if (ITovelGUI* guis = GUIs())
			return guis->getStyle(id());
		// One style shared by all calls made without an engine; changes to it persist but reach no
		// GUI.
		static GUIStyle detached;
		return detached;
	}

	void GUI::add(const String& name, const std::shared_ptr<IWidget>& widget) const
	{
		if (ITovelGUI* guis = GUIs())
			guis->addWidget(id(), name, widget);
	}

	void GUI::addln(const String& name, const std::shared_ptr<IWidget>& widget) const
	{
		add(name, widget);
		// The line break is a widget entry of its own, with an empty name.
		add(String(), std::make_shared<GUINewLine>());
	}

	void GUI::addln(const std::shared_ptr<IWidget>& widget) const
	{
		addln(String(), widget);
	}

	std::shared_ptr<IWidget> GUI::widget(const String& typeName, const String& name) const
	{
		ITovelGUI* guis = GUIs();
		return guis ? guis->getWidget(id(), typeName, name) : nullptr;
	}

	void GUI::setTitle(const String& title) const
	{
		if (ITovelGUI* guis = GUIs())
			guis->setTitle(id(), title);
	}

	// Uses the size of the current layout, so it belongs after the widgets are added; later growth
	// does not centre the GUI again.
	void GUI::setCenter(const Point& center) const
	{
		ITovelGUI* guis = GUIs();
		if (!guis)
			return;
		const Rect r = guis->getRect(id());
		guis->setPos(id(), Point{ center.x - r.w / 2, center.y - r.h / 2 });
	}

	GUIButtonRef GUI::button(const String& name) const
	{
		std::shared_ptr<GUIButton> button = std::dynamic_pointer_cast<GUIButton>(widget(GUIButton::TypeName(), name));
		// When no such button exists, a new one that belongs to no GUI is returned, so the caller
		// can use the reference without a test and its changes show nowhere.
		return GUIButtonRef(button ? std::move(button) : GUIButton::Create(String()));
	}
}
