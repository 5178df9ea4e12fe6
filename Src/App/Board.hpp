#pragma once
#include <array>
#include <deque>
#include <functional>
#include <vector>
#include <Engine/Foundation/Geometry.hpp>
#include <Engine/Foundation/Types.hpp>

namespace tvl::flipdisc
{
	inline constexpr int32 BoardCells = 8;
	inline constexpr int32 Human = 1;     // white, moves first
	inline constexpr int32 Computer = 2;  // black

	// Pixel geometry of the 1024 x 640 window shared by the rules and the drawing.
	inline constexpr int32 BoardLeft = (1024 - 560) / 2;
	inline constexpr int32 BoardTop = (640 - 560) / 2;
	inline constexpr int32 CellSize = 70;
	inline constexpr int32 BoardPixels = CellSize * BoardCells;

	constexpr Point CellCenter(const Point& cell)
	{
		return Point{ BoardLeft + CellSize * cell.x + CellSize / 2, BoardTop + CellSize * cell.y + CellSize / 2 };
	}

	struct Cell
	{
		int32 owner = 0;  // 0 empty, else the side
		int32 value = 0;
		constexpr bool operator==(const Cell&) const = default;
	};

	struct Board
	{
		std::array<Cell, BoardCells * BoardCells> cells{};  // row-major, y * 8 + x
		std::array<int32, 2> banked{};                       // side 1, side 2

		Cell& at(const Point& p) { return cells[p.y * BoardCells + p.x]; }
		const Cell& at(const Point& p) const { return cells[p.y * BoardCells + p.x]; }
		int32& bankOf(int32 side) { return banked[side - 1]; }
		int32 bankOf(int32 side) const { return banked[side - 1]; }
	};

	struct MoveCandidate
	{
		int32 x = 0, y = 0;
		int32 gain = 0;   // the values the move would flip
		int32 score = 0;  // the computer's evaluation
		constexpr bool operator==(const MoveCandidate&) const = default;
	};

	struct FlipEffect
	{
		int32 x = 0, y = 0;  // pixel centre of the cell
		int32 age = 0;       // frames
		int32 value = 0;     // points banked by this flip; 0 for the placed disc
		bool placed = false;
		constexpr bool operator==(const FlipEffect&) const = default;
	};

	// Scan order: up, up-right, right, down-right, down, down-left, left, up-left (y grows downwards).
	inline constexpr std::array<Point, 8> Directions{ Point{ 0, -1 }, Point{ 1, -1 }, Point{ 1, 0 }, Point{ 1, 1 },
		Point{ 0, 1 }, Point{ -1, 1 }, Point{ -1, 0 }, Point{ -1, -1 } };

	// The random part of the computer's evaluation: a uniform integer 0..5 per call.
	using RandomDraw = std::function<int32()>;
	int32 DrawFromDefaultEngine();

	constexpr int32 Opponent(int32 side) { return 3 - side; }
	constexpr bool OnBoard(const Point& p) { return p.x >= 0 && p.x < BoardCells && p.y >= 0 && p.y < BoardCells; }

	// All cells empty, banks 0, then the four start discs of value 1.
	void ResetBoard(Board& board);

	// Appends the opponent's cells walked from cell in the direction when the walk ends on one of side's.
	void ScanDirection(const Board& board, const Point& cell, const Point& direction, int32 side, std::vector<Point>& flips);

	// For an empty cell: adds the flippable values to gain, sets score, draws one random number; true when legal.
	// An occupied cell returns false without a draw.
	bool EvaluateMove(const Board& board, const Point& cell, int32 side, int32& gain, int32& score, const RandomDraw& draw);

	// Places the disc and flips, banking the flipped values and queueing an effect per disc; false for an occupied cell.
	bool ApplyMove(Board& board, const Point& cell, int32 side, std::deque<FlipEffect>& effects);

	// After a move every disc on the board grows by one.
	void IncrementValues(Board& board);

	// Every legal move of the side, in row-major order.
	std::vector<MoveCandidate> ListCandidates(const Board& board, int32 side, const RandomDraw& draw);

	// The first candidate of the greatest score; nullptr for an empty list.
	const MoveCandidate* BestCandidate(const std::vector<MoveCandidate>& candidates);

	int32 OnBoardSum(const Board& board, int32 side);
	int32 Total(const Board& board, int32 side);

	// Effects older than 60 frames leave the queue; the rest age by one frame.
	inline constexpr int32 EffectFrames = 60;
	void AgeEffects(std::deque<FlipEffect>& effects);
}
