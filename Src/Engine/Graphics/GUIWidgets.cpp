/*
 * Measures, updates and draws the text, button and row-break widgets of a GUI. WidgetBoxes::Of is
 * the one source of geometry: getSize returns its outer box, while drawing and the button's hit
 * test rebuild the same boxes from the position in WidgetContext. No box is cached, so a changed
 * text, label or style counts from the next call. A button's update turns mouse state into armed
 * and level, which its draw reads, so update has to run before draw in a frame.
 */
#include <algorithm>
#include "GUIWidget.hpp"
#include "ITovelGUI.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Window/Key.hpp"

namespace tvl
{
	namespace
	{
		const Color Black(0, 0, 0, 255);

		// A style may be built before the engine or its GUI component exists; it then gets a
		// default-constructed Font instead of a null pointer being followed.
		Font DefaultGUIFont()
		{
			ITovelGUI* gui = TovelEngine::Exists() ? TovelEngine::GetGUI() : nullptr;
			return gui ? gui->getDefaultFont() : Font();
		}

		Size SizeOf(const Rect& r)
		{
			return Size{ r.w, r.h };
		}
	}

	GUIStyle::GUIStyle() : font(DefaultGUIFont())
	{
		background.color = Color(242, 242, 242, 255);
	}

	WidgetStyle::WidgetStyle() : font(DefaultGUIFont()) {}

	// Adds padding and then margins around the content. With the default margins of 5, paddings of
	// 3 and 40x20 content at (100, 50), outer is 56x36 at (100, 50), frame is 46x26 at (105, 55)
	// and content starts at (108, 58). Clamping the padding keeps the content inside the frame;
	// margins are not clamped, so negative ones can make outer smaller than frame.
	WidgetBoxes WidgetBoxes::Of(const WidgetStyle& s, const Point& pos, const Size& content)
	{
		const int32 pl = std::max(0, s.paddingLeft), pr = std::max(0, s.paddingRight);
		const int32 pt = std::max(0, s.paddingTop), pb = std::max(0, s.paddingBottom);
		WidgetBoxes b;
		b.outer = Rect{ pos.x, pos.y, pl + pr + s.marginLeft + s.marginRight + content.width, pt + pb + s.marginTop + s.marginBottom + content.height };
		b.frame = Rect{ pos.x + s.marginLeft, pos.y + s.marginTop, pl + pr + content.width, pt + pb + content.height };
		b.content = Rect{ b.frame.x + pl, b.frame.y + pt, content.width, content.height };
		return b;
	}

	void WidgetBoxes::drawOutlines() const
	{
		outer.drawFrame(1, 0, Color(255, 0, 0, 255));
		frame.drawFrame(1, 0, Color(0, 127, 0, 255));
		content.drawFrame(1, 0, Color(0, 0, 127, 255));
	}

	// ---- GUINewLine ----

	const String& GUINewLine::TypeName()
	{
		static const String name(u"NewLine");
		return name;
	}

	Size GUINewLine::getSize() const
	{
		return Size{ 0, style.font.height() };
	}

	// ---- GUIText ----

	const String& GUIText::TypeName()
	{
		static const String name(u"Text");
		return name;
	}

	std::shared_ptr<GUIText> GUIText::Create(const String& text, const WidgetStyle& style)
	{
		auto widget = std::make_shared<GUIText>();
		widget->style = style;
		widget->text = text;
		return widget;
	}

	Size GUIText::contentSize() const
	{
		const Rect r = style.font.region(text);
		return Size{ style.width.value_or(r.w), r.h };
	}

	Size GUIText::getSize() const
	{
		// The position shifts the boxes without changing their size, so the origin serves here.
		return SizeOf(WidgetBoxes::Of(style, Point{}, contentSize()).outer);
	}

	void GUIText::draw(const WidgetContext& context)
	{
		// Measured here rather than through contentSize(), which would hide the text's real width
		// behind a fixed one; the alignment needs both.
		const Rect region = style.font.region(text);
		const WidgetBoxes boxes = WidgetBoxes::Of(style, context.pos, Size{ style.width.value_or(region.w), region.h });
		const Rect& cb = boxes.content;
		// Only a fixed width leaves room to align in.
		const int32 align = style.align.value_or(0);
		// In a width of 100, a text 60 wide starts at 20 when centred and at 40 when
		// right-aligned. A text wider than the box gives a negative offset and starts to the left
		// of it.
		const int32 offset = align == 2 ? (cb.w - region.w) / 2 : align == 1 ? cb.w - region.w : 0;
		if (style.background.color)
			cb.draw(*style.background.color);
		style.font.draw(text, Vec2{ double(cb.x + offset), double(cb.y) }, style.textColor.value_or(Black));
		if (context.showBoxModel)
			boxes.drawOutlines();
	}

	// ---- GUIButton ----

	const String& GUIButton::TypeName()
	{
		static const String name(u"Button");
		return name;
	}

	std::shared_ptr<GUIButton> GUIButton::Create(const String& label, const WidgetStyle& style)
	{
		auto widget = std::make_shared<GUIButton>();
		widget->style = style;
		widget->label = label;
		return widget;
	}

	Size GUIButton::contentSize() const
	{
		return contentSize(style.font.region(label));
	}

	Size GUIButton::contentSize(const Rect& labelRegion) const
	{
		// A font height of 20 and a 30x20 label give 20 * 2.5 + 30 = 80 by 24, with fractions cut
		// off. A fixed width replaces the 80 and leaves the height alone.
		const int32 width = style.width ? *style.width : int32(style.font.height() * 2.5 + labelRegion.w);
		return Size{ width, int32(labelRegion.h * 1.2) };
	}

	Size GUIButton::getSize() const
	{
		return SizeOf(WidgetBoxes::Of(style, Point{}, contentSize()).outer);
	}

	void GUIButton::update(const WidgetContext& context)
	{
		// Only the content box reacts to the mouse, not the padding or margins.
		const Rect cb = WidgetBoxes::Of(style, context.pos, contentSize()).content;
		const bool G = context.enabled, E = enabled;
		const bool over = cb.mouseOver();
		const bool held = MouseL.pressed();
		hover = G && E && over;
		// armed is still the previous frame's here.
		pushed = G && E && armed && MouseL.released() && over;
		// Arming needs a click that starts on the button, so dragging in from outside and
		// releasing pushes nothing. Once armed, it survives leaving the button while the mouse is
		// held. This must stay after pushed, because a release clears armed here.
		if (E && MouseL.clicked() && over)
			armed = true;
		else
			armed = armed && G && E && held;

		// The first match wins, so a held press must be tested before plain hover. From 0 it
		// climbs to 1.0 in four updates; dragged off, it sinks by 0.1 an update to 0.4. Hover caps
		// at 0.2, so a release over the button drops from 1.0 to 0.2 at once.
		if (!(G && E))
			level = 0.0;
		else if (armed && held && over)
			level = std::min(level + 0.25, 1.0);
		else if (hover)
			level = std::min(level + 0.04, 0.2);
		else if (armed)
			level = std::max(level - 0.1, 0.4);
		else
			level = std::max(level - 0.08, 0.0);
	}

	void GUIButton::draw(const WidgetContext& context)
	{
		const Rect labelRegion = style.font.region(label);
		const WidgetBoxes boxes = WidgetBoxes::Of(style, context.pos, contentSize(labelRegion));
		const Rect& cb = boxes.content;
		const int32 dx = (cb.w - labelRegion.w) / 2, dy = (cb.h - labelRegion.h) / 2;
		const RoundRect shape{ RectF{ double(cb.x), double(cb.y), double(cb.w), double(cb.h) }, 7.0 };
		Color textColor;
		if (enabled)
		{
			// Level 0 is a white face; level 1 is (0.4, 0.7, 0.95), a light blue.
			const Color face = ColorF(1 - 0.6 * level, 1 - 0.3 * level, 1 - 0.05 * level, 1).toColor();
			const Color edge = ColorF(0.66 - 0.15 * level, 0.66 + 0.15 * level, 0.66 + 0.3 * level, 1).toColor();
			textColor = style.textColor.value_or(Black);
			// Pressed buttons lose their shadow.
			if (!armed)
				Rect{ cb.x + 1, cb.y, cb.w - 2, cb.h }.drawShadow(Vec2{ 0, 3.2 }, 7, -2, ColorF(0, 0, 0, 0.5).toColor());
			// Drawn after the shadow, so that the face covers its inner part.
			shape.draw(face);
			shape.drawFrame(0.5, 0.5, edge);
		}
		else
		{
			shape.draw(Color(255, 255, 255, 255));
			shape.drawFrame(0.5, 0.5, Color(192, 192, 192, 255));
			textColor = Color(216, 216, 216, 255);
		}
		style.font.draw(label, Vec2{ double(cb.x + dx), double(cb.y + dy) }, textColor);
		if (context.showBoxModel)
			boxes.drawOutlines();
	}
}
