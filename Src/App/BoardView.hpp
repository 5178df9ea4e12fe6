#pragma once
#include <Engine/Audio/Sound.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Graphics/TexturedQuad.hpp>
#include "Game.hpp"

namespace tvl::flipdisc
{
	// Registers the four fonts the drawing takes by name.
	bool RegisterFonts();

	// The background music, playing at once: the whole sound on a loop at volume 0.35.
	Sound StartMusic();

	// The table, the board with its frames and grid.
	class BoardView
	{
	public:
		BoardView();
		void draw() const;

		Rect rect{ BoardLeft, BoardTop, BoardPixels, BoardPixels };

	private:
		Texture m_background;
		Texture m_board;
	};

	class ScorePanel
	{
	public:
		ScorePanel(int32 x, int32 y);
		void draw(int32 banked, int32 onBoard) const;

		static constexpr int32 Width = 200, Height = 160;
		int32 x = 0, y = 0;

	private:
		Texture m_texture;
	};

	void DrawMoveHints(const std::vector<MoveCandidate>& candidates, int32 side);
	void DrawDisc(const Point& cell, const Cell& disc);
	void DrawEffects(const std::deque<FlipEffect>& effects);

	// The game's screen on the engine's 2D renderer, with the move sound.
	class GameScreen final : public IGameScreen
	{
	public:
		GameScreen();

		void drawTable(const Board& board, const std::vector<MoveCandidate>& hints, int32 side, const std::deque<FlipEffect>& effects) override;
		void drawThinkingDisc(const Vec2& pos) override;
		void drawPanels(const Board& board) override;
		void drawResult(const String& text) override;
		void drawCursorDisc(const Point& pos) override;
		void playMoveSound() override;

	private:
		BoardView m_view;
		ScorePanel m_computer{ 0, 0 };
		ScorePanel m_human{ 1024 - ScorePanel::Width, 640 - ScorePanel::Height };
		Sound m_moveSound;
	};
}
