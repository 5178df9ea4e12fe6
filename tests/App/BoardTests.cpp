/*
 * Checks the board rules as plain functions on a Board value: scanning a line, evaluating and
 * applying a move, listing and choosing candidates, growing the values and ageing the effects. The
 * random draw is passed in, so a constant one makes scores exact and its calls countable. The
 * playout test joins the steps in the order of a turn, ListCandidates, ApplyMove, then
 * IncrementValues, and checks that no value is lost.
 */
#include <gtest/gtest.h>
#include <random>
#include <App/Board.hpp>

namespace tvl::flipdisc
{
	namespace
	{
		// A fixed draw that counts its calls.
		struct CountingDraw
		{
			int32 value = 0;
			int32 calls = 0;
			RandomDraw fn()
			{
				// The lambda keeps a pointer to this object, so the CountingDraw must outlive the
				// RandomDraw made from it.
				return [this] {
					++calls;
					return value;
				};
			}
		};

		Board StartBoard()
		{
			Board b;
			ResetBoard(b);
			return b;
		}

		Board FromRows(const std::array<const char*, 8>& rows)
		{
			// 'W' human, 'B' computer, digits are not used: every disc gets value 1.
			Board b;
			for (int32 y = 0; y < 8; ++y)
				for (int32 x = 0; x < 8; ++x)
				{
					// Indexed by row first, so each string needs at least eight characters; other
					// characters leave the cell at its default.
					const char c = rows[y][x];
					if (c == 'W' || c == 'B')
						b.at({ x, y }) = Cell{ c == 'W' ? Human : Computer, 1 };
				}
			return b;
		}
	}

	TEST(Board, StartPositionAndCandidatesOfBothSides)
	{
		const Board b = StartBoard();
		EXPECT_EQ(b.at({ 3, 3 }), (Cell{ Human, 1 }));
		EXPECT_EQ(b.at({ 4, 3 }), (Cell{ Computer, 1 }));
		EXPECT_EQ(b.at({ 3, 4 }), (Cell{ Computer, 1 }));
		EXPECT_EQ(b.at({ 4, 4 }), (Cell{ Human, 1 }));
		EXPECT_EQ(Total(b, Human), 2);
		EXPECT_EQ(Total(b, Computer), 2);

		CountingDraw draw{ 3 };
		// Fields are x, y, gain and score, listed row by row. Each move flips one disc of value 1,
		// so with the draw at 3 the score is 1 + 3 = 4.
		const std::vector<MoveCandidate> human{ { 4, 2, 1, 4 }, { 5, 3, 1, 4 }, { 2, 4, 1, 4 }, { 3, 5, 1, 4 } };
		EXPECT_EQ(ListCandidates(b, Human, draw.fn()), human);
		EXPECT_EQ(draw.calls, 60) << "one draw for every empty cell, none for the four discs";
		const std::vector<MoveCandidate> computer{ { 3, 2, 1, 4 }, { 2, 3, 1, 4 }, { 5, 4, 1, 4 }, { 4, 5, 1, 4 } };
		EXPECT_EQ(ListCandidates(b, Computer, draw.fn()), computer);
	}

	TEST(Board, ScanStopsAtTheEdgeAndAtEmptyCells)
	{
		const Board b = FromRows({ "BBW.....", "........", "........", "........", "........", "........", "........", "WB.B...." });
		std::vector<Point> flips;
		ScanDirection(b, { 7, 7 }, { -1, 0 }, Human, flips);  // B . B W: an empty cell ends the run
		EXPECT_TRUE(flips.empty());
		ScanDirection(b, { 2, 0 }, { -1, 0 }, Human, flips);  // from W over B B to the edge
		EXPECT_TRUE(flips.empty());
		// The three scans share flips, so discs gathered in a run that never closed would show up
		// here next to (1,7).
		ScanDirection(b, { 2, 7 }, { -1, 0 }, Human, flips);  // B then W
		EXPECT_EQ(flips, (std::vector<Point>{ { 1, 7 } }));
	}

	TEST(Board, MultiDirectionFlipBanksEveryValueInScanOrder)
	{
		Board b = FromRows({
			"........",
			".W.W.W..",
			"..BBB...",
			".WB.BW..",
			"..BBB...",
			".W.W.W..",
			"........",
			"........",
		});
		// Distinct values show which value went where.
		int32 v = 1;
		// Row order gives (2,2) 1, (3,2) 2, (4,2) 3, (2,3) 4, (4,3) 5, (2,4) 6, (3,4) 7 and (4,4)
		// 8; values[] below repeats them in the order of the directions.
		for (Cell& c : b.cells)
			if (c.owner == Computer)
				c.value = v++;
		const Point placed{ 3, 3 };
		int32 gain = 0, score = 0;
		CountingDraw draw{ 5 };
		ASSERT_TRUE(EvaluateMove(b, placed, Human, gain, score, draw.fn()));
		EXPECT_EQ(gain, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8);
		EXPECT_EQ(score, gain + 5);

		std::deque<FlipEffect> effects;
		ASSERT_TRUE(ApplyMove(b, placed, Human, effects));
		// Placed first, then up, up-right, right, down-right, down, down-left, left, up-left.
		const Point order[] = { { 3, 2 }, { 4, 2 }, { 4, 3 }, { 4, 4 }, { 3, 4 }, { 2, 4 }, { 2, 3 }, { 2, 2 } };
		const int32 values[] = { 2, 3, 5, 8, 7, 6, 4, 1 };
		ASSERT_EQ(effects.size(), 9u);
		EXPECT_EQ(effects[0], (FlipEffect{ 232 + 3 * 70 + 35, 40 + 3 * 70 + 35, 0, 0, true }));
		for (int32 i = 0; i < 8; ++i)
		{
			const Point c = CellCenter(order[i]);
			EXPECT_EQ(effects[i + 1], (FlipEffect{ c.x, c.y, 0, values[i], false })) << i;
		}
		EXPECT_EQ(b.bankOf(Human), 36);
		EXPECT_EQ(b.bankOf(Computer), 0);
		// Placed and flipped discs restart from 0 once the old values are banked, so one increment
		// brings them to 1, while the untouched (1,1) goes from 1 to 2.
		IncrementValues(b);
		EXPECT_EQ(b.at(placed), (Cell{ Human, 1 }));
		for (const Point& p : order)
			EXPECT_EQ(b.at(p), (Cell{ Human, 1 }));
		EXPECT_EQ(b.at({ 1, 1 }), (Cell{ Human, 2 })) << "discs that did not flip grow too";

		EXPECT_FALSE(ApplyMove(b, placed, Computer, effects)) << "an occupied cell";
		EXPECT_EQ(effects.size(), 9u);
	}

	TEST(Board, ScoringOfCornersAndTheirNeighbours)
	{
		// Cells touching a corner lose 10, corners win 1000, the rest keep gain + draw.
		struct Case
		{
			Point cell;
			int32 bonus;
		};
		const Case cases[] = {
			{ { 0, 0 }, 1000 }, { { 7, 0 }, 1000 }, { { 0, 7 }, 1000 }, { { 7, 7 }, 1000 },
			{ { 1, 0 }, -10 }, { { 0, 1 }, -10 }, { { 1, 1 }, -10 }, { { 6, 6 }, -10 }, { { 6, 7 }, -10 }, { { 7, 6 }, -10 },
			{ { 6, 1 }, -10 }, { { 1, 6 }, -10 },
			{ { 2, 0 }, 0 }, { { 2, 2 }, 0 }, { { 5, 7 }, 0 }, { { 3, 3 }, 0 },
		};
		const Board empty;
		for (const Case& c : cases)
		{
			CountingDraw draw{ 4 };
			int32 gain = 0, score = 0;
			EXPECT_FALSE(EvaluateMove(empty, c.cell, Computer, gain, score, draw.fn())) << "nothing flips on an empty board";
			// The score is written even when the move is illegal: gain 0 plus the draw 4 plus the
			// bonus, so 1004 in a corner and -6 beside one.
			EXPECT_EQ(score, 4 + c.bonus) << c.cell.x << "," << c.cell.y;
			EXPECT_EQ(draw.calls, 1) << "an illegal empty cell still draws";
		}

		Board occupied;
		occupied.at({ 0, 0 }).owner = Human;
		CountingDraw draw{ 4 };
		// The -1 is a marker: an occupied cell must be refused before the draw and before score is
		// written.
		int32 gain = 0, score = -1;
		EXPECT_FALSE(EvaluateMove(occupied, { 0, 0 }, Computer, gain, score, draw.fn()));
		EXPECT_EQ(draw.calls, 0);
		EXPECT_EQ(score, -1);

		// A legal corner beats every other candidate, even a larger gain.
		Board b = FromRows({ ".WB.....", "W.......", "B.......", "........", "........", "BWWWW...", "........", "........" });
		for (Cell& c : b.cells)
			if (c.owner == Human)
				c.value = 9;
		// The temporary CountingDraw lives until the end of this full expression, long enough for
		// the call. (0,0) takes two discs of 9, for 18 + 1000, and beats (5,5), which takes four
		// for 36.
		const std::vector<MoveCandidate> list = ListCandidates(b, Computer, CountingDraw{ 0 }.fn());
		const MoveCandidate* best = BestCandidate(list);
		ASSERT_NE(best, nullptr);
		EXPECT_EQ((Point{ best->x, best->y }), (Point{ 0, 0 }));
		EXPECT_EQ(best->score, 18 + 1000);
	}

	TEST(Board, BestCandidateKeepsTheFirstOfEqualScores)
	{
		const std::vector<MoveCandidate> list{ { 5, 0, 1, 3 }, { 1, 2, 1, 7 }, { 0, 3, 1, 7 }, { 6, 6, 1, 2 } };
		EXPECT_EQ(BestCandidate(list), &list[1]);
		EXPECT_EQ(BestCandidate({}), nullptr);
	}

	// Random games: a move adds exactly the number of occupied cells to the two totals together
	// (banking moves value between sides and nothing is lost), and a side's candidates are its legal moves.
	TEST(Board, RandomPlayoutsKeepTheTotalsInvariant)
	{
		// The fixed seed makes a run repeatable, but uniform_int_distribution may map the same
		// numbers differently in another standard library, so the games can differ there.
		std::mt19937 rng(20260612);
		std::uniform_int_distribution<int32> zeroToFive(0, 5);
		const RandomDraw draw = [&] { return zeroToFive(rng); };
		for (int game = 0; game < 200; ++game)
		{
			Board b;
			ResetBoard(b);
			std::deque<FlipEffect> effects;
			int32 side = Human, passes = 0;
			// Two empty lists in a row end the game. Each move fills an empty cell, so the loop
			// must end.
			while (passes < 2)
			{
				const std::vector<MoveCandidate> list = ListCandidates(b, side, draw);
				if (list.empty())
				{
					++passes;
					side = Opponent(side);
					continue;
				}
				passes = 0;
				const MoveCandidate& m = list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
				const int32 before = Total(b, Human) + Total(b, Computer);
				effects.clear();
				ASSERT_TRUE(ApplyMove(b, { m.x, m.y }, side, effects));
				int32 banked = 0;
				for (std::size_t i = 1; i < effects.size(); ++i)
					banked += effects[i].value;
				ASSERT_EQ(banked, m.gain);
				IncrementValues(b);
				// Counted after the move, so the new disc is included. For the first move from the
				// start: 4 before, 5 discs now, and the totals become 9, with 1 banked, two discs
				// at 1 and three at 2.
				int32 occupied = 0;
				for (const Cell& c : b.cells)
					occupied += c.owner != 0;
				ASSERT_EQ(Total(b, Human) + Total(b, Computer), before + occupied) << "game " << game;
				side = Opponent(side);
			}
		}
	}

	TEST(Board, EffectsLiveSixtyOneFrames)
	{
		std::deque<FlipEffect> effects{ FlipEffect{ 0, 0, 0, 0, true } };
		// Counted after each AgeEffects call; the loop runs well past 61 so that ageing an empty
		// deque is covered too.
		int32 drawn = 0;
		for (int frame = 0; frame < 100; ++frame)
		{
			AgeEffects(effects);
			drawn += int32(effects.size());
		}
		EXPECT_EQ(drawn, 61);
		EXPECT_TRUE(effects.empty());
	}
}
