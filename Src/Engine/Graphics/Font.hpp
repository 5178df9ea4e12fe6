#pragma once
#include "ITovelFont.hpp"
#include "../Core/TovelHandle.hpp"
#include "../Foundation/Format.hpp"

namespace tvl
{
	struct FontHandle
	{
		static void Release(uint32 id);
	};

	class DrawableString;

	// A font of the font component; copies share it. Font() is the Null font.
	class Font : public HandleHolder<FontHandle>
	{
	public:
		using Handle = FontHandle;
		Font() = default;
		Font(int32 size, const String& name, FontStyle style = FontStyle::Regular);

		// tmHeight (for an Outline font, of its four times larger rasterisation).
		int32 height() const;

		DrawableString operator()(const String& text) const;
		// The values' texts joined with nothing between them.
		template <class... Args>
		requires (sizeof...(Args) != 1 || !(std::is_convertible_v<const Args&, const String&> && ...))
		DrawableString operator()(const Args&... values) const;

		RectF draw(const String& text, const Vec2& pos = {}, const Color& color = Color(255, 255, 255), double lineSpacing = 1.0) const;
		RectF drawCenter(const String& text, const Vec2& center, const Color& color = Color(255, 255, 255), double lineSpacing = 1.0) const;
		Rect region(const String& text, const Point& pos = {}, double lineSpacing = 1.0) const;
		int32 fitCount(const String& text, double width) const;
	};

	class DrawableString
	{
	public:
		DrawableString(Font font, String text) : font(std::move(font)), text(std::move(text)) {}

		RectF draw(const Vec2& pos = {}, const Color& color = Color(255, 255, 255), double lineSpacing = 1.0) const;
		// Centred with integer halves of the region.
		RectF drawCenter(const Vec2& center, const Color& color = Color(255, 255, 255), double lineSpacing = 1.0) const;
		Rect region(const Point& pos = {}, double lineSpacing = 1.0) const;

		Font font;
		String text;
	};

	template <class... Args>
	requires (sizeof...(Args) != 1 || !(std::is_convertible_v<const Args&, const String&> && ...))
	DrawableString Font::operator()(const Args&... values) const
	{
		return DrawableString(*this, Format(values...));
	}
}
