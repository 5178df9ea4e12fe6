// The bare side of the start-up benchmark: an SDL2 + OpenGL program that opens a 1024x640 window and presents
// one cleared frame, then reports to StartupBench.
#include <SDL.h>
#include <epoxy/gl.h>
#include "StartupReport.hpp"

int main()
{
	std::vector<std::pair<std::string, unsigned long long>> marks{ { "libraries loaded, main", startup::Now() } };
	if (SDL_Init(SDL_INIT_VIDEO) != 0)
		return 1;
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
	SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 640, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
	if (!window)
		return 1;
	marks.emplace_back("window", startup::Now());
	SDL_GLContext context = SDL_GL_CreateContext(window);
	if (!context)
		return 1;
	marks.emplace_back("GL context", startup::Now());
	glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
	glClear(GL_COLOR_BUFFER_BIT);
	SDL_GL_SwapWindow(window);
	glFinish();
	startup::Report(marks, startup::Now());
	SDL_GL_DeleteContext(context);
	SDL_DestroyWindow(window);
	SDL_Quit();
	return 0;
}
