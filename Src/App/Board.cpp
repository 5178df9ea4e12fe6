/*
 * Holds the rules of a disc-flipping game in which discs carry points. ListCandidates tries the
 * cells through EvaluateMove, BestCandidate picks from that list and ApplyMove carries a move out;
 * evaluation and execution both find the flipped cells through ScanDirection. A flip moves a
 * disc's points into the mover's bank, and IncrementValues, called after the move, adds new ones.
 * The state lives in the caller's Board and effect queue.
 */
#include "Board.hpp"
#include <Engine/Foundation/ITovelRandom.hpp>

namespace tvl::flipdisc
{
	int32 DrawFromDefaultEngine()
	{
		return Random(0, 5);
	}

	void ResetBoard(Board& board)
	{
		board = Board{};
		board.at({ 3, 3 }) = Cell{ Human, 1 };
		board.at({ 4, 3 }) = Cell{ Computer, 1 };
		board.at({ 3, 4 }) = Cell{ Computer, 1 };
		board.at({ 4, 4 }) = Cell{ Human, 1 };
	}

	void ScanDirection(const Board& board, const Point& cell, const Point& direction, int32 side, std::vector<Point>& flips)
	{
		const std::size_t start = flips.size();
		for (Point p{ cell.x + direction.x, cell.y + direction.y }; OnBoard(p); p = Point{ p.x + direction.x, p.y + direction.y })
		{
			const int32 owner = board.at(p).owner;
			if (owner == side)
				return;
			if (owner == 0)
				break;
			flips.push_back(p);
		}
		// The edge or an empty cell ended the walk: nothing of it flips.
		flips.resize(start);
	}

	namespace
	{
		std::vector<Point> Flips(const Board& board, const Point& cell, int32 side)
		{
			std::vector<Point> flips;
			for (const Point& d : Directions)
				ScanDirection(board, cell, d, side, flips);
			return flips;
		}

		bool IsCorner(const Point& p)
		{
			return (p.x == 0 || p.x == BoardCells - 1) && (p.y == 0 || p.y == BoardCells - 1);
		}

		bool TouchesCorner(const Point& p)
		{
			for (const Point corner : { Point{ 0, 0 }, Point{ 7, 0 }, Point{ 0, 7 }, Point{ 7, 7 } })
			{
				// Squared distance: the corner itself gives 0, its side neighbours 1 and its
				// diagonal neighbour 2, while two cells away gives 4.
				const int32 dx = p.x - corner.x, dy = p.y - corner.y;
				if (dx * dx + dy * dy <= 2)
					return true;
			}
			return false;
		}
	}

	bool EvaluateMove(const Board& board, const Point& cell, int32 side, int32& gain, int32& score, const RandomDraw& draw)
	{
		// OnBoard has to come first: at() doesn't check its index, and { 8, 0 } would read cell {
		// 0, 1 }.
		if (!OnBoard(cell) || board.at(cell).owner != 0)
			return false;
		const std::vector<Point> flips = Flips(board, cell, side);
		// gain is added to, not set, so the caller must pass it in as 0.
		for (const Point& p : flips)
			gain += board.at(p).value;
		score = gain + draw();
		if (IsCorner(cell))
			score += 1000;
		else if (TouchesCorner(cell))
			score -= 10;
		return !flips.empty();
	}

	bool ApplyMove(Board& board, const Point& cell, int32 side, std::deque<FlipEffect>& effects)
	{
		// A move that flips nothing still passes this test, so legality must be settled with
		// EvaluateMove beforehand.
		if (!OnBoard(cell) || board.at(cell).owner != 0)
			return false;
		const Point centre = CellCenter(cell);
		effects.push_back(FlipEffect{ centre.x, centre.y, 0, 0, true });
		board.at(cell).owner = side;
		for (const Point& p : Flips(board, cell, side))
		{
			Cell& c = board.at(p);
			const Point at = CellCenter(p);
			c.owner = side;
			// The effect and the bank take the value before it is cleared; IncrementValues then
			// brings the flipped disc to 1.
			effects.push_back(FlipEffect{ at.x, at.y, 0, c.value, false });
			board.bankOf(side) += c.value;
			c.value = 0;
		}
		return true;
	}

	void IncrementValues(Board& board)
	{
		for (Cell& c : board.cells)
			if (c.owner != 0)
				++c.value;
	}

	std::vector<MoveCandidate> ListCandidates(const Board& board, int32 side, const RandomDraw& draw)
	{
		std::vector<MoveCandidate> candidates;
		for (int32 y = 0; y < BoardCells; ++y)
			for (int32 x = 0; x < BoardCells; ++x)
			{
				int32 gain = 0, score = 0;
				if (EvaluateMove(board, { x, y }, side, gain, score, draw))
					candidates.push_back(MoveCandidate{ x, y, gain, score });
			}
		return candidates;
	}

	const MoveCandidate* BestCandidate(const std::vector<MoveCandidate>& candidates)
	{
		// Starting from null rather than from a score of 0 matters: next to a corner, gain 1 and
		// draw 2 give -7. The result points into candidates, so it is invalid once that vector
		// changes.
		const MoveCandidate* best = nullptr;
		for (const MoveCandidate& c : candidates)
			if (!best || c.score > best->score)
				best = &c;
		return best;
	}

	int32 OnBoardSum(const Board& board, int32 side)
	{
		int32 sum = 0;
		for (const Cell& c : board.cells)
			if (c.owner == side)
				sum += c.value;
		return sum;
	}

	int32 Total(const Board& board, int32 side)
	{
		return board.bankOf(side) + OnBoardSum(board, side);
	}

	void AgeEffects(std::deque<FlipEffect>& effects)
	{
		// Removal comes before ageing: an effect at 60 stays for this call as 61 and goes on the
		// next.
		std::erase_if(effects, [](const FlipEffect& e) { return e.age > EffectFrames; });
		for (FlipEffect& e : effects)
			++e.age;
	}
}
