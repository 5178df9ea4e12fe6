#pragma once
#include <Engine/Foundation/Optional.hpp>
#include <Engine/Foundation/String.hpp>
#include "Board.hpp"

namespace tvl::flipdisc
{
	// What one frame reads: the millisecond clock, the mouse in client pixels and a left click in this frame.
	struct FrameInput
	{
		uint32 now = 0;
		Point mouse;
		bool clicked = false;
	};

	// Where a frame goes: the drawing in its order and the move sound.
	class IGameScreen
	{
	public:
		virtual ~IGameScreen() = default;
		// Board, hints of the side to move, discs and the effects, aged for this frame.
		virtual void drawTable(const Board& board, const std::vector<MoveCandidate>& hints, int32 side, const std::deque<FlipEffect>& effects) = 0;
		virtual void drawThinkingDisc(const Vec2& pos) = 0;
		virtual void drawPanels(const Board& board) = 0;
		virtual void drawResult(const String& text) = 0;
		virtual void drawCursorDisc(const Point& pos) = 0;
		virtual void playMoveSound() = 0;
	};

	// A one-shot timer: armed until started, re-armed by a move or a restart.
	struct GameTimer
	{
		uint32 start = 0;
		bool running = false;
		bool armed = true;
		bool elapsed = false;

		void startIfArmed(uint32 now)
		{
			if (!running && armed)
			{
				start = now;
				running = true;
				armed = false;
			}
		}
		// Whether more than this many whole seconds passed since the start. Once they have, it stays so: measured
		// again, the span on the 32-bit tick would start over from 0 after 49.7 days.
		bool secondsPassed(uint32 now, uint32 seconds)
		{
			if (running && !elapsed && (now - start) / 1000 > seconds)
				elapsed = true;
			return running && elapsed;
		}
		void rearm() { running = false, armed = true, elapsed = false; }
	};

	inline constexpr uint32 ThinkMs = 980;
	inline constexpr uint32 PassSeconds = 1;     // more than this many whole seconds
	inline constexpr uint32 RestartSeconds = 2;  // more than this many whole seconds
	inline constexpr Vec2 ThinkingFrom{ 200, 200 };

	// The cell under a client position, inside the board's half-open pixel range only.
	Optional<Point> CellAt(const Point& mouse);

	// The result for the human: "Draw", "You win!" or "You lose...".
	String ResultText(const Board& board);

	// The game between the human (side 1) and the computer (side 2), one frame at a time.
	class Game
	{
	public:
		explicit Game(RandomDraw draw = DrawFromDefaultEngine);

		void frame(const FrameInput& input, IGameScreen& screen);

		const Board& board() const { return m_board; }
		int32 side() const { return m_side; }
		const std::vector<MoveCandidate>& candidates() const { return m_candidates; }
		const std::deque<FlipEffect>& effects() const { return m_effects; }
		int32 passes() const { return m_passes; }
		bool over() const { return m_over; }

		// For tests that set up a position; the side to move keeps its turn with fresh candidates.
		void setBoard(const Board& board);

	private:
		void restart();
		void moved(int32 nextSide);
		void computerTurn(const FrameInput& input, IGameScreen& screen);
		void humanTurn(const FrameInput& input, IGameScreen& screen);

		RandomDraw m_draw;
		Board m_board;
		int32 m_side = Human;
		std::vector<MoveCandidate> m_candidates;
		std::deque<FlipEffect> m_effects;
		GameTimer m_think, m_pass, m_gameOver;
		int32 m_passes = 0;
		bool m_over = false;
	};
}
