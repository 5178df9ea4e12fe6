/*
 * Runs the game one frame at a time: frame draws the table, lets the side to move act, handles
 * passes and the end, then draws the panels and the result. A successful move goes through moved,
 * which grows the discs, hands over the turn and rebuilds m_candidates. That list must match
 * m_board and m_side, since the hints, the computer's choice and the detection of a pass rely on
 * it.
 */
#include "Game.hpp"

namespace tvl::flipdisc
{
	Optional<Point> CellAt(const Point& mouse)
	{
		// Half-open on both axes: a position left of or above the board must not divide towards cell 0.
		if (mouse.x < BoardLeft || mouse.x >= BoardLeft + BoardPixels || mouse.y < BoardTop || mouse.y >= BoardTop + BoardPixels)
			return none;
		// x 301 gives (301 - 232) / 70 = 0, and x 302 is the first pixel of column 1.
		return Point{ (mouse.x - BoardLeft) / CellSize, (mouse.y - BoardTop) / CellSize };
	}

	String ResultText(const Board& board)
	{
		const int32 human = Total(board, Human), computer = Total(board, Computer);
		if (human == computer)
			return u"Draw";
		return human > computer ? u"You win!" : u"You lose...";
	}

	Game::Game(RandomDraw draw) : m_draw(std::move(draw))
	{
		restart();
	}

	void Game::setBoard(const Board& board)
	{
		m_board = board;
		m_candidates = ListCandidates(m_board, m_side, m_draw);
	}

	void Game::restart()
	{
		m_think.rearm();
		m_pass.rearm();
		m_gameOver.rearm();
		ResetBoard(m_board);
		m_over = false;
		m_side = Human;
		m_candidates = ListCandidates(m_board, m_side, m_draw);
		m_passes = 0;
	}

	void Game::moved(int32 nextSide)
	{
		// Discs grow before the list is rebuilt, so that the new gains count the grown values.
		IncrementValues(m_board);
		m_side = nextSide;
		m_think.rearm();
		// Only two passes in a row end the game, so a move starts the count again.
		m_passes = 0;
		m_candidates = ListCandidates(m_board, m_side, m_draw);
	}

	void Game::computerTurn(const FrameInput& input, IGameScreen& screen)
	{
		m_think.startIfArmed(input.now);
		// The random scores were fixed when the list was built, so the target stays the same
		// throughout the disc's flight.
		const MoveCandidate* best = BestCandidate(m_candidates);
		if (!best)
			return;
		const uint32 elapsed = m_think.running ? input.now - m_think.start : 0;
		const Point target = CellCenter({ best->x, best->y });
		if (elapsed <= ThinkMs)
		{
			const double t = elapsed / double(ThinkMs);
			screen.drawThinkingDisc(Vec2{ ThinkingFrom.x + (target.x - ThinkingFrom.x) * t, ThinkingFrom.y + (target.y - ThinkingFrom.y) * t });
			return;
		}
		screen.playMoveSound();
		if (ApplyMove(m_board, { best->x, best->y }, Computer, m_effects))
			moved(Human);
	}

	void Game::humanTurn(const FrameInput& input, IGameScreen& screen)
	{
		if (!input.clicked)
			return;
		const Optional<Point> cell = CellAt(input.mouse);
		if (!cell)
			return;
		int32 gain = 0, score = 0;
		// ApplyMove would accept an empty cell that flips nothing, so the legality test has to be
		// made here.
		if (!EvaluateMove(m_board, *cell, Human, gain, score, m_draw))
			return;
		screen.playMoveSound();
		if (ApplyMove(m_board, *cell, Human, m_effects))
			moved(Computer);
	}

	void Game::frame(const FrameInput& input, IGameScreen& screen)
	{
		// Effects queued by this frame's move wait at age 0 and are first drawn in the next frame,
		// at age 1.
		AgeEffects(m_effects);
		screen.drawTable(m_board, m_candidates, m_side, m_effects);

		if (m_side == Computer)
			computerTurn(input, screen);
		else
			humanTurn(input, screen);

		if (!m_over)
		{
			if (m_candidates.empty())
				m_pass.startIfArmed(input.now);
			if (m_pass.secondsPassed(input.now, PassSeconds))
			{
				m_pass.rearm();
				m_side = Opponent(m_side);
				m_candidates = ListCandidates(m_board, m_side, m_draw);
				++m_passes;
			}
		}
		if (m_passes >= 2)
			m_over = true;

		screen.drawPanels(m_board);

		if (m_over)
		{
			m_gameOver.startIfArmed(input.now);
			screen.drawResult(ResultText(m_board));
			// humanTurn has already run in this frame, so the restarting click can't also place a
			// disc on the new board.
			if (m_gameOver.secondsPassed(input.now, RestartSeconds) && input.clicked)
				restart();
		}

		if (m_side == Human)
			screen.drawCursorDisc(input.mouse);
	}
}
