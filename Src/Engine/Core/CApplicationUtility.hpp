/*
 * Declares the on-screen text store: finished lines, the line still being filled and texts placed
 * for the next draw.
 */
#pragma once
#include <deque>
#include <vector>
#include "ITovelApplicationUtility.hpp"
#include "../Graphics/Font.hpp"

namespace tvl
{
	class CApplicationUtility final : public ITovelApplicationUtility
	{
	public:
		// Counts finished lines only; the partial line comes on top.
		static constexpr std::size_t MaxLines = 100;

		void addText(const String& text, const Vec2& position, bool centred) override;
		void print(const String& text) override;
		void draw() override;
		void clearPrint() override;

		const std::deque<String>& lines() const { return m_lines; }
		const String& partialLine() const { return m_partial; }
		// Empty until something is drawn.
		const Font& font() const { return m_font; }

	private:
		struct PlacedText
		{
			bool centred = false;
			Vec2 position;
			String text;
		};

		void endLine();

		std::deque<String> m_lines;
		String m_partial;
		std::vector<PlacedText> m_texts;
		String m_drawn;
		Font m_font;
		// Set after the first attempt to make the font, whether or not it gave a usable one.
		bool m_fontMade = false;
	};
}
