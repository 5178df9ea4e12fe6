/*
 * Draws the game in fixed 1024 x 640 pixel coordinates and supplies its fonts, music and move
 * sound. GameScreen owns the board view, the two score panels and the sound, and passes its calls
 * on to them or to the free drawing functions, which keep no state. Fonts are looked up by name,
 * so RegisterFonts has to run before the first draw. What is drawn later covers what came before,
 * so the order of calls is part of the picture.
 */
#include "BoardView.hpp"
#include <Engine/Core/FontAsset.hpp>
#include <Engine/Foundation/Palette.hpp>

namespace tvl::flipdisc
{
	namespace
	{
		const String Typeface = u"M+ 1p bold";
		const Color Untinted(255, 255, 255);
		constexpr double DiscRadius = 30.0;
		constexpr Vec2 ShadowOffset{ 2, 3 };

		// A lone "1" looks off-centre by its narrow glyph: it is nudged left.
		Vec2 NumberCentre(const Point& centre, int32 number)
		{
			// Only the number 1 itself shifts: in column 0 the centre x 267 becomes 264, while 10
			// and 11 stay put.
			return Vec2{ double(centre.x - (number == 1 ? 3 : 0)), double(centre.y) };
		}

		void DrawCircleWithShadow(const Vec2& at, const Color& shadow, const Color& disc)
		{
			Circle{ at + ShadowOffset, DiscRadius }.draw(shadow);
			Circle{ at, DiscRadius }.draw(disc);
		}

		Vec2 ToVec(const Point& p)
		{
			return Vec2{ double(p.x), double(p.y) };
		}
	}

	bool RegisterFonts()
	{
		// &= doesn't short-circuit, so after a failed registration the remaining fonts are still
		// tried.
		bool ok = true;
		ok &= FontAsset::Register(u"Font.BigScore", 44, Typeface);
		ok &= FontAsset::Register(u"Font.SmallScore", 20, Typeface);
		ok &= FontAsset::Register(u"Font.Property", 28, Typeface);
		ok &= FontAsset::Register(u"Font.Plus", 20, Typeface);
		return ok;
	}

	Sound StartMusic()
	{
		const Sound music(u"data/Flipdisc+/chess.mp3", SoundLoop(false), 0, 2.0);
		music.setVolume(0.35);
		music.setLoop(true);
		music.play(0);
		return music;
	}

	BoardView::BoardView()
		: m_background(u"data/Flipdisc+/back.jpg"), m_board(u"data/Flipdisc+/board.png")
	{
	}

	void BoardView::draw() const
	{
		m_background.draw(Vec2{ 0, 0 }, Untinted);
		rect(m_board).draw(Untinted);
		// Widest frame first: each narrower one covers the inner part of the one before, leaving
		// bands from 0 to 5, 5 to 15 and 15 to 20 pixels outside the board.
		rect.drawFrame(0, 20, ColorF(0, 0, 0, 1).toColor());
		rect.drawFrame(0, 15, ColorF(0.1, 0.1, 0.1, 1).toColor());
		rect.drawFrame(0, 5, ColorF(0.2, 0.2, 0.2, 1).toColor());
		// Only the 7 inner lines are drawn, at y 110 to 530; the frames already mark the outer
		// edges.
		for (int32 k = 1; k < BoardCells; ++k)
		{
			const double y = rect.y + CellSize * k;
			Line{ Vec2{ double(rect.x), y }, Vec2{ double(rect.x + rect.w), y } }.draw(2, Palette::Black);
		}
		for (int32 k = 1; k < BoardCells; ++k)
		{
			const double x = rect.x + CellSize * k;
			Line{ Vec2{ x, double(rect.y) }, Vec2{ x, double(rect.y + rect.h) } }.draw(2, Palette::Black);
		}
	}

	ScorePanel::ScorePanel(int32 x, int32 y) : x(x), y(y), m_texture(u"data/Flipdisc+/score.png")
	{
	}

	void ScorePanel::draw(int32 banked, int32 onBoard) const
	{
		const Rect area{ x, y, Width, Height };
		area(m_texture).draw(Untinted);
		area.drawFrame(1.5, 0, Palette::Black);
		FontAsset(u"Font.BigScore").drawCenter(Format(banked + onBoard), Vec2{ double(x + 100), double(y + 50) }, Palette::Black);
		FontAsset(u"Font.SmallScore").drawCenter(Format(banked) + u" | " + Format(onBoard), Vec2{ double(x + 100), double(y + 120) }, Palette::Black);
	}

	void DrawMoveHints(const std::vector<MoveCandidate>& candidates, int32 side)
	{
		const Color fill = side == Human ? ColorF(1, 1, 1, 0.3).toColor() : ColorF(0, 0, 0, 0.5).toColor();
		const Color text = side == Human ? Palette::Black : Palette::Gray;
		const FontAsset font(u"Font.Property");
		for (const MoveCandidate& c : candidates)
		{
			Rect{ BoardLeft + CellSize * c.x, BoardTop + CellSize * c.y, CellSize, CellSize }.draw(fill);
			// The number is the gain, the points the move would bank, without the random and
			// corner terms of the score.
			font.drawCenter(Format(c.gain), NumberCentre(CellCenter({ c.x, c.y }), c.gain), text);
		}
	}

	void DrawDisc(const Point& cell, const Cell& disc)
	{
		if (disc.owner == 0)
			return;
		const Point centre = CellCenter(cell);
		const bool human = disc.owner == Human;
		DrawCircleWithShadow(ToVec(centre), human ? Palette::Black : Palette::Gray, human ? Palette::White : Palette::Black);
		FontAsset(u"Font.Property").drawCenter(Format(disc.value), NumberCentre(centre, disc.value), human ? Palette::Black : Palette::White);
	}

	void DrawEffects(const std::deque<FlipEffect>& effects)
	{
		const FontAsset plus(u"Font.Plus");
		for (const FlipEffect& e : effects)
		{
			const Vec2 centre{ double(e.x), double(e.y) };
			// At age 30 the ring has radius 65 and half its opacity.
			const double alpha = 1.0 - e.age / double(EffectFrames);
			Circle{ centre, 20 + 1.5 * e.age }.drawFrame(1, e.placed ? 10 : 1, ColorF(1, 1, 0.2, alpha).toColor());
			// Only flips that banked points carry a number, which rises one pixel per frame.
			if (e.value != 0)
				plus.draw(u"+" + Format(e.value), Vec2{ centre.x + 20, centre.y - 15 - e.age }, Palette::Orange);
		}
	}

	GameScreen::GameScreen() : m_moveSound(u"data/Flipdisc+/reverse.wav", SoundLoop(false), 0, 2.0)
	{
	}

	void GameScreen::drawTable(const Board& board, const std::vector<MoveCandidate>& hints, int32 side, const std::deque<FlipEffect>& effects)
	{
		// Hints go under the discs and effects over them, so a growing ring stays visible across
		// neighbouring discs.
		m_view.draw();
		DrawMoveHints(hints, side);
		for (int32 y = 0; y < BoardCells; ++y)
			for (int32 x = 0; x < BoardCells; ++x)
				DrawDisc({ x, y }, board.at({ x, y }));
		DrawEffects(effects);
	}

	void GameScreen::drawThinkingDisc(const Vec2& pos)
	{
		DrawCircleWithShadow(pos, Palette::Gray, Palette::Black);
	}

	void GameScreen::drawPanels(const Board& board)
	{
		m_computer.draw(board.bankOf(Computer), OnBoardSum(board, Computer));
		m_human.draw(board.bankOf(Human), OnBoardSum(board, Human));
	}

	void GameScreen::drawResult(const String& text)
	{
		// Centred in the window: 312 + 200 = 512 and 220 + 100 = 320, the point the text is
		// centred on.
		const Rect overlay{ 312, 220, 400, 200 };
		overlay.draw(ColorF(0.6, 0.3, 0.1, 0.95).toColor());
		FontAsset(u"Font.BigScore").drawCenter(text, Vec2{ 512, 320 }, Palette::White);
	}

	void GameScreen::drawCursorDisc(const Point& pos)
	{
		DrawCircleWithShadow(ToVec(pos), Palette::Black, Palette::White);
	}

	void GameScreen::playMoveSound()
	{
		m_moveSound.playMulti(1.0);
	}
}
