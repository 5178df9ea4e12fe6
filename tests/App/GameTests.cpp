/*
 * Runs the game one frame at a time on an invented clock: time, mouse and click go in, and a
 * recording screen keeps what the frame asked to be drawn or played. The draw is constant except
 * in one test, so the computer's choice is repeatable. Times are picked around the limits: 2000 ms
 * for a pass, 980 ms of thinking and 3000 ms before a restart. Pass and thinking times run from
 * the first frame that finds the new turn, not from the frame that ended the old one.
 */
#include <gtest/gtest.h>
#include <App/Game.hpp>

namespace tvl::flipdisc
{
	namespace
	{
		// What the game asked of its screen in the last frame, and the sounds of the whole run.
		struct RecordingScreen : IGameScreen
		{
			void drawTable(const Board&, const std::vector<MoveCandidate>& h, int32 s, const std::deque<FlipEffect>& e) override
			{
				hints = h, hintSide = s, effects = e.size();
				// Clearing these here means that a value seen after a frame was set by that frame.
				// This holds as long as the game draws the table before the rest.
				thinking.reset(), result.reset(), cursor.reset();
			}
			void drawThinkingDisc(const Vec2& pos) override { thinking = pos; }
			void drawPanels(const Board& board) override { panels = { Total(board, Computer), Total(board, Human) }; }
			void drawResult(const String& text) override { result = text; }
			void drawCursorDisc(const Point& pos) override { cursor = pos; }
			void playMoveSound() override { ++sounds; }

			std::vector<MoveCandidate> hints;
			int32 hintSide = 0;
			std::size_t effects = 0;
			Optional<Vec2> thinking;
			Optional<String> result;
			Optional<Point> cursor;
			std::pair<int32, int32> panels;
			int32 sounds = 0;
		};

		class GameTest : public ::testing::Test
		{
		protected:
			void frame(uint32 now, bool click = false, Point mouse = { 10, 10 }) { game.frame(FrameInput{ now, mouse, click }, screen); }
			void click(uint32 now, const Point& cell) { frame(now, true, CellCenter(cell)); }

			Game game{ [] { return 0; } };
			RecordingScreen screen;
		};

		// The computer (black, 'B') can take (2,0); then neither side has a move.
		Board OneComputerMove()
		{
			Board b;
			// A human move would have to enclose (0,0), and a corner has no cell beyond it. Once
			// (2,0) flips (1,0), no human disc is left.
			b.at({ 0, 0 }) = Cell{ Computer, 1 };
			b.at({ 1, 0 }) = Cell{ Human, 1 };
			return b;
		}
	}

	TEST(GameClick, OnlyTheBoardsHalfOpenRangeMapsToCells)
	{
		// Points less than one cell outside, such as x = 163, matter because (163 - 232) / 70
		// truncates to 0: the range must be checked apart from the division. The last cell ends at
		// 232 + 560 - 1 = 791.
		const struct
		{
			Point mouse;
			Optional<Point> cell;
		} cases[] = {
			{ { 231, 100 }, none }, { { 300, 39 }, none }, { { 163, 100 }, none }, { { 100, 20 }, none },
			{ { 232, 40 }, Point{ 0, 0 } }, { { 301, 109 }, Point{ 0, 0 } }, { { 302, 110 }, Point{ 1, 1 } },
			{ { 791, 599 }, Point{ 7, 7 } }, { { 792, 300 }, none }, { { 300, 600 }, none }, { { -5, -5 }, none },
		};
		for (const auto& c : cases)
			EXPECT_EQ(CellAt(c.mouse), c.cell) << c.mouse.x << "," << c.mouse.y;
	}

	TEST(GameResult, TextsFromTheTotals)
	{
		Board b;
		ResetBoard(b);
		EXPECT_EQ(ResultText(b), u"Draw");
		// The totals include the bank: 3 to 2 here, then 3 to 4 below.
		b.bankOf(Human) = 1;
		EXPECT_EQ(ResultText(b), u"You win!");
		b.bankOf(Computer) = 2;
		EXPECT_EQ(ResultText(b), u"You lose...");
	}

	TEST_F(GameTest, StartFrameShowsTheHumansHintsAndCursor)
	{
		frame(0, false, { 500, 300 });
		EXPECT_EQ(screen.hintSide, Human);
		EXPECT_EQ(screen.hints.size(), 4u);
		EXPECT_EQ(screen.panels, std::make_pair(2, 2));
		EXPECT_EQ(screen.cursor, (Point{ 500, 300 }));
		EXPECT_FALSE(screen.result);
	}

	TEST_F(GameTest, IllegalClicksMakeNoSound)
	{
		click(0, { 3, 3 });  // occupied
		click(1, { 0, 0 });  // empty, flips nothing
		frame(2, true, { 231, 250 });  // left of the board, next to (0,3)
		EXPECT_EQ(screen.sounds, 0);
		EXPECT_EQ(game.side(), Human);
		frame(3, false, CellCenter({ 4, 2 }));  // no click
		EXPECT_EQ(game.side(), Human);
		// The click is handled before the drawing, so this same frame already shows the computer's
		// turn.
		click(4, { 4, 2 });
		EXPECT_EQ(screen.sounds, 1);
		EXPECT_EQ(game.side(), Computer);
		EXPECT_EQ(game.board().at({ 4, 3 }), (Cell{ Human, 1 }));
		EXPECT_FALSE(screen.cursor) << "no cursor disc once the computer is to move";
	}

	TEST_F(GameTest, ComputerMovesOnTheFirstFramePastItsThinkingTime)
	{
		game.setBoard(OneComputerMove());
		frame(1000);  // the human has no move: the pass starts
		frame(2999);
		EXPECT_EQ(game.side(), Human);
		frame(3000);
		EXPECT_EQ(game.side(), Computer);
		EXPECT_EQ(game.passes(), 1);

		const Point target = CellCenter({ 2, 0 });
		// The turn changed at 3000, but the 980 ms run from here. The disc moves in a straight
		// line from (200, 200) to (407, 75), so 490 ms later it is at (303.5, 137.5).
		frame(5000);  // thinking starts now
		EXPECT_EQ(screen.thinking, (Vec2{ 200, 200 }));
		frame(5490);
		EXPECT_EQ(screen.thinking, (Vec2{ (200 + target.x) / 2.0, (200 + target.y) / 2.0 }));
		// At exactly 980 ms the disc has reached its target but is not yet placed; that takes one
		// more millisecond.
		frame(5980);
		EXPECT_EQ(screen.thinking, (Vec2{ double(target.x), double(target.y) }));
		EXPECT_EQ(screen.sounds, 0);
		EXPECT_EQ(game.side(), Computer);
		frame(5981);
		EXPECT_FALSE(screen.thinking);
		EXPECT_EQ(screen.sounds, 1);
		EXPECT_EQ(game.side(), Human);
		EXPECT_EQ(game.passes(), 0) << "a move resets the pass counter";
		EXPECT_EQ(game.board().at({ 2, 0 }), (Cell{ Computer, 1 }));
		EXPECT_EQ(game.board().bankOf(Computer), 1);
	}

	TEST(GameThinking, TheChosenCellStaysPutWhileTheDrawsChange)
	{
		// Every draw differs from the last: a choice made again each frame would wander between cells.
		int32 n = 0;
		// Gives 0, 5, 4, 3, 2, 1 and repeats; n is captured by reference so that the test can
		// count the draws.
		Game game{ [&n] { return int32(n++ * 5 % 6); } };
		RecordingScreen screen;
		game.frame(FrameInput{ 0, CellCenter({ 4, 2 }), true }, screen);
		ASSERT_EQ(game.side(), Computer);
		const Board before = game.board();

		std::vector<Vec2> targets;
		for (uint32 now = 1000; now <= 1980; now += 70)
		{
			const int32 drawsBefore = n;
			game.frame(FrameInput{ now, Point{ 10, 10 } }, screen);
			ASSERT_TRUE(screen.thinking) << now;
			EXPECT_EQ(n, drawsBefore) << "thinking draws nothing";
			// Undoes the interpolation: position = 200 + (target - 200) * t, solved for the
			// target. At t = 0 that would divide by zero, so the first frame is skipped.
			const double t = (now - 1000) / 980.0;
			if (t > 0)
				targets.push_back(Vec2{ 200 + (screen.thinking->x - 200) / t, 200 + (screen.thinking->y - 200) / t });
		}
		game.frame(FrameInput{ 1981, Point{ 10, 10 } }, screen);
		ASSERT_EQ(game.side(), Human);

		Optional<Point> placed;
		// Flipped discs were occupied before, so the cell that was empty and is now the computer's
		// is the placed one.
		for (int32 y = 0; y < BoardCells; ++y)
			for (int32 x = 0; x < BoardCells; ++x)
				if (before.at({ x, y }).owner == 0 && game.board().at({ x, y }).owner == Computer)
					placed = Point{ x, y };
		ASSERT_TRUE(placed);
		const Point centre = CellCenter(*placed);
		ASSERT_FALSE(targets.empty());
		for (const Vec2& target : targets)
		{
			EXPECT_NEAR(target.x, centre.x, 1e-6);
			EXPECT_NEAR(target.y, centre.y, 1e-6);
		}
	}

	TEST_F(GameTest, TwoPassesEndTheGameAndAClickAfterThreeSecondsRestarts)
	{
		game.setBoard(OneComputerMove());
		frame(0);
		frame(2000);  // human passes
		frame(2001);
		frame(2982);  // computer moves; now neither side can
		ASSERT_EQ(game.side(), Human);
		frame(3000);
		frame(5000);
		EXPECT_EQ(game.passes(), 1);
		EXPECT_EQ(game.side(), Computer);
		frame(5001);  // the second pass starts
		EXPECT_FALSE(screen.thinking) << "the computer has no candidate: nothing drawn, nothing played";
		frame(7000);
		EXPECT_FALSE(game.over());
		frame(7001);
		EXPECT_TRUE(game.over());
		EXPECT_EQ(screen.result, String(u"You lose..."));
		EXPECT_EQ(screen.sounds, 1);

		// This is 2999 ms after the end at 7001; the click at 10002 comes after 3001.
		frame(10000, true);
		EXPECT_TRUE(game.over()) << "a click within the first 3 s does not restart";
		frame(10001);
		EXPECT_TRUE(game.over()) << "no click, no restart";
		frame(10002, true);
		EXPECT_FALSE(game.over());
		EXPECT_EQ(game.side(), Human);
		EXPECT_EQ(game.passes(), 0);
		EXPECT_EQ(game.candidates().size(), 4u);
		EXPECT_EQ(Total(game.board(), Computer), 2);
		EXPECT_EQ(game.board().bankOf(Computer), 0);
		frame(10003);
		EXPECT_FALSE(screen.result);
	}

	// The clock is the 32-bit tick: passes count right across its wrap, and a result left for weeks (past 2^32 ms)
	// still takes the first click.
	TEST(GameTimers, PassesAndTheRestartHoldAcrossTheTicksWrap)
	{
		// 0xFFFFF000 lies 4096 ms before the wrap: the game ends 95 ms ahead of it and the wait
		// for the restart crosses it. 0x7FFFF000 does the same at 2^31, where a signed reading
		// turns negative.
		for (const uint32 t0 : { 0u, 0x7FFFF000u, 0xFFFFF000u })
		{
			Game game{ [] { return 0; } };
			RecordingScreen screen;
			const auto frame = [&](uint64 at, bool click = false) { game.frame(FrameInput{ uint32(t0 + at), Point{ 10, 10 }, click }, screen); };
			game.setBoard(Board{}); // no side has a move
			frame(0);
			frame(1999);
			EXPECT_EQ(game.passes(), 0) << t0;
			frame(2000);
			EXPECT_EQ(game.passes(), 1) << t0;
			frame(2001);
			frame(4001);
			ASSERT_TRUE(game.over()) << t0;
			frame(7001);
			for (const uint64 later : { uint64(1) << 31, (uint64(1) << 32) + 4001 + 1000 })
			{
				frame(later);
				EXPECT_TRUE(game.over()) << t0 << " " << later;
			}
			// By the ticks alone this click comes 1500 ms after the end, which is too early. For
			// it to restart, the game must remember from an earlier frame that the wait is over.
			frame((uint64(1) << 32) + 4001 + 1500, true);
			EXPECT_FALSE(game.over()) << t0;
		}
	}
}
