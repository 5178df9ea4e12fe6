#pragma once
#include <memory>
#include "GUIStyle.hpp"

namespace tvl
{
	// What a GUI tells each of its widgets every frame.
	struct WidgetContext
	{
		// Absolute top-left corner of the widget's outer box.
		Point pos;
		// The GUI's content area.
		Size size;
		bool showBoxModel = false;
		bool enabled = true;
	};

	// A widget's outer box (what the layout uses), frame box and content box.
	struct WidgetBoxes
	{
		Rect outer, frame, content;

		// pos is the outer box's top-left corner.
		static WidgetBoxes Of(const WidgetStyle& style, const Point& pos, const Size& content);
		// Red, green and blue outlines just inside each box.
		void drawOutlines() const;
	};

	// Shared between the application and the GUI that lists it.
	class IWidget
	{
	public:
		virtual ~IWidget() = default;
		virtual const String& getTypeName() const = 0;
		// The outer box.
		virtual Size getSize() const = 0;
		virtual bool forceNewLineBefore() const = 0;
		virtual bool forceNewLineAfter() const = 0;
		virtual void update(const WidgetContext& context) = 0;
		virtual void draw(const WidgetContext& context) = 0;
	};

	// Ends a row; as tall as a line of its style's font, with no margins.
	class GUINewLine final : public IWidget
	{
	public:
		static const String& TypeName();

		const String& getTypeName() const override { return TypeName(); }
		Size getSize() const override;
		bool forceNewLineBefore() const override { return false; }
		bool forceNewLineAfter() const override { return true; }
		void update(const WidgetContext&) override {}
		void draw(const WidgetContext&) override {}

		WidgetStyle style;
	};

	// A line of text.
	class GUIText final : public IWidget
	{
	public:
		static const String& TypeName();
		static std::shared_ptr<GUIText> Create(const String& text, const WidgetStyle& style = WidgetStyle());

		const String& getTypeName() const override { return TypeName(); }
		Size getSize() const override;
		bool forceNewLineBefore() const override { return false; }
		bool forceNewLineAfter() const override { return false; }
		void update(const WidgetContext&) override {}
		void draw(const WidgetContext& context) override;

		// The text's region, with the style's width when it has one.
		Size contentSize() const;

		WidgetStyle style;
		String text;
	};

	// A push button with a highlight that follows the mouse.
	class GUIButton final : public IWidget
	{
	public:
		static const String& TypeName();
		static std::shared_ptr<GUIButton> Create(const String& label, const WidgetStyle& style = WidgetStyle());

		const String& getTypeName() const override { return TypeName(); }
		Size getSize() const override;
		bool forceNewLineBefore() const override { return false; }
		bool forceNewLineAfter() const override { return false; }
		void update(const WidgetContext& context) override;
		void draw(const WidgetContext& context) override;

		Size contentSize() const;
		Size contentSize(const Rect& labelRegion) const;

		WidgetStyle style;
		// 0..1, animated every frame.
		double level = 0.0;
		// The left button went down on the button and is still held.
		bool armed = false;
		bool hover = false;
		// Only in the frame of a release over the button after a press on it.
		bool pushed = false;
		bool enabled = true;
		String label;
	};

	// A button found by name, with its fields to change in place.
	struct GUIButtonRef
	{
		explicit GUIButtonRef(std::shared_ptr<GUIButton> b) : button(std::move(b)), enabled(button->enabled), label(button->label), style(button->style) {}

		bool pushed() const { return button->pushed; }

		std::shared_ptr<GUIButton> button;
		bool& enabled;
		String& label;
		WidgetStyle& style;
	};
}
