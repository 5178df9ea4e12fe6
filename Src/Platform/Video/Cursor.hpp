#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace tvl::platform
{
	enum class SystemCursor
	{
		Arrow,
		Hand,
	};

	// The system cursor over the client area and the pointer's position. Window thread only.
	class CursorService
	{
	public:
		virtual ~CursorService() = default;
		// Makes the system cursors ready.
		virtual void load() = 0;
		// Shows that cursor, or none.
		virtual void show(std::optional<SystemCursor> cursor) = 0;
		// Client coordinates of the window.
		virtual void warp(SDL_Window* window, int x, int y) = 0;
	};

	// SDL's cursors; they are freed while SDL's video is still up.
	std::unique_ptr<CursorService> CreateSDLCursorService();

	// Writes a line for each call ("load", "show arrow", "show hand", "show none", "warp x,y") and touches no
	// device (tests).
	class RecordingCursorService final : public CursorService
	{
	public:
		explicit RecordingCursorService(std::shared_ptr<std::vector<std::string>> calls) : m_calls(std::move(calls)) {}
		void load() override;
		void show(std::optional<SystemCursor> cursor) override;
		void warp(SDL_Window* window, int x, int y) override;

	private:
		std::shared_ptr<std::vector<std::string>> m_calls;
	};
}
