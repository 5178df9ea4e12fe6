/*
 * Offers two cursor services behind one interface: one drives SDL's system cursors, the other
 * appends a line for each call to a list shared with its creator. With SDL, load has to come
 * before show for the shape to change.
 */
#include "Cursor.hpp"
#include <SDL.h>

namespace tvl::platform
{
	namespace
	{
		class SDLCursorService final : public CursorService
		{
		public:
			~SDLCursorService() override
			{
				// The cursors belong to SDL's video, so they are left alone once it has shut down.
				if (!SDL_WasInit(SDL_INIT_VIDEO))
					return;
				if (m_arrow)
					SDL_FreeCursor(m_arrow);
				if (m_hand)
					SDL_FreeCursor(m_hand);
			}

			void load() override
			{
				// A repeated load keeps the cursors it has and retries only one that is still
				// missing.
				if (!m_arrow)
					m_arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
				if (!m_hand)
					m_hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
			}

			void show(std::optional<SystemCursor> cursor) override
			{
				if (!cursor)
				{
					SDL_ShowCursor(SDL_DISABLE);
					return;
				}
				// Without the wanted cursor the present shape stays, but the pointer is still made
				// visible.
				if (SDL_Cursor* c = *cursor == SystemCursor::Hand ? m_hand : m_arrow)
					SDL_SetCursor(c);
				SDL_ShowCursor(SDL_ENABLE);
			}

			void warp(SDL_Window* window, int x, int y) override
			{
				if (window)
					SDL_WarpMouseInWindow(window, x, y);
			}

		private:
			SDL_Cursor* m_arrow = nullptr;
			SDL_Cursor* m_hand = nullptr;
		};
	}

	std::unique_ptr<CursorService> CreateSDLCursorService()
	{
		return std::make_unique<SDLCursorService>();
	}

	void RecordingCursorService::load()
	{
		m_calls->push_back("load");
	}

	void RecordingCursorService::show(std::optional<SystemCursor> cursor)
	{
		m_calls->push_back(!cursor ? "show none" : *cursor == SystemCursor::Hand ? "show hand" : "show arrow");
	}

	void RecordingCursorService::warp(SDL_Window*, int x, int y)
	{
		m_calls->push_back("warp " + std::to_string(x) + "," + std::to_string(y));
	}
}
