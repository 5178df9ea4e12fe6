/*
 * Gathers text from print and addText and paints it in draw, each piece over a dark copy shifted
 * by one pixel. Printed lines stay until newer ones push them out or clearPrint empties them,
 * while placed texts are painted by the next draw and then dropped.
 */
#include "CApplicationUtility.hpp"
#include <algorithm>
#include "../Window/ITovelWindow.hpp"

namespace tvl
{
	namespace
	{
		const Color Shadow(0, 0, 0, 255);
		const Color Text(255, 255, 255, 255);
	}

	ITovelApplicationUtility* ITovelApplicationUtility::Create()
	{
		return new CApplicationUtility();
	}

	void CApplicationUtility::addText(const String& text, const Vec2& position, bool centred)
	{
		m_texts.push_back(PlacedText{ centred, position, text });
	}

	void CApplicationUtility::print(const String& text)
	{
		// Wrapping counts characters, not measured widths: a window width of 640 gives 40
		// characters a line, and a narrow window still gets 10.
		const std::size_t limit = std::size_t(std::max(Window::Width() / 16, 10));
		for (const char16_t c : text)
		{
			if (c == u'\n')
			{
				endLine();
				continue;
			}
			m_partial.push_back(c);
			// A line that reaches the limit ends at once, so a newline straight after it adds an
			// empty line.
			if (m_partial.size() >= limit)
				endLine();
		}
	}

	void CApplicationUtility::endLine()
	{
		if (m_lines.size() >= MaxLines)
			m_lines.pop_front();
		m_lines.push_back(std::move(m_partial));
		// A moved-from string has no guaranteed content, so it is emptied before the next line
		// starts.
		m_partial.clear();
	}

	void CApplicationUtility::draw()
	{
		if (m_lines.empty() && m_partial.empty() && m_texts.empty())
			return;
		// Made once: a font that cannot be made is not asked for again every frame.
		if (!m_fontMade)
		{
			m_font = Font(11, u"Meiryo");
			m_fontMade = true;
		}

		for (const PlacedText& t : m_texts)
		{
			if (t.centred)
			{
				m_font.drawCenter(t.text, t.position + Vec2{ 1, 1 }, Shadow);
				m_font.drawCenter(t.text, t.position, Text);
			}
			else
			{
				m_font.draw(t.text, t.position + Vec2{ 1, 1 }, Shadow);
				m_font.draw(t.text, t.position, Text);
			}
		}
		m_texts.clear();

		// Without a font component there is no line height: the minimum still shows.
		const int32 lineHeight = m_font.height();
		const int32 visible = std::max(lineHeight > 0 ? (Window::Height() - 30) / lineHeight : 0, 5);
		m_drawn.clear();
		// With 100 lines and 30 visible the walk starts at 70; the min keeps the unsigned
		// subtraction from wrapping when there are fewer lines.
		const std::size_t first = m_lines.size() - std::min(m_lines.size(), std::size_t(visible));
		for (std::size_t i = first; i < m_lines.size(); ++i)
		{
			m_drawn += m_lines[i];
			m_drawn += u'\n';
		}
		m_drawn += m_partial;
		if (m_drawn.empty())
			return;
		m_font.draw(m_drawn, Vec2{ 11, 11 }, Shadow);
		m_font.draw(m_drawn, Vec2{ 10, 10 }, Text);
	}

	void CApplicationUtility::clearPrint()
	{
		m_lines.clear();
		m_partial.clear();
	}
}
