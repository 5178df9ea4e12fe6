#include "GLWindowContext.hpp"
#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>
#include <X11/Xlib.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace tvl::gpu
{
	namespace
	{
		// SDL's context on SDL's connection: the fallback, and the only way off X11.
		class SDLContext final : public GLWindowContext
		{
		public:
			SDLContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
			~SDLContext() override
			{
				if (isCurrent())
					SDL_GL_MakeCurrent(m_window, nullptr);
				SDL_GL_DeleteContext(m_context);
			}

			bool makeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) == 0; }
			void release() override { SDL_GL_MakeCurrent(m_window, nullptr); }
			bool isCurrent() const override { return SDL_GL_GetCurrentContext() == m_context; }
			void swap() override { SDL_GL_SwapWindow(m_window); }
			bool setSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

			static std::unique_ptr<GLWindowContext> Create(SDL_Window* window, std::string& error)
			{
				SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
				SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
				SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
				SDL_GLContext context = SDL_GL_CreateContext(window);
				if (!context)
				{
					SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
					context = SDL_GL_CreateContext(window);
				}
				if (!context)
				{
					error = SDL_GetError();
					return nullptr;
				}
				return std::make_unique<SDLContext>(window, context);
			}

		private:
			SDL_Window* m_window;
			SDL_GLContext m_context;
		};

		int g_trappedErrors = 0;

		int CountError(Display*, XErrorEvent*)
		{
			++g_trappedErrors;
			return 0;
		}

		// Xlib's default handler ends the process on any error: while one of these lives, errors of the
		// connection's calls are counted instead. Only the window thread makes contexts.
		class ErrorTrap
		{
		public:
			explicit ErrorTrap(Display* display) : m_display(display)
			{
				XSync(m_display, False);
				g_trappedErrors = 0;
				m_previous = XSetErrorHandler(CountError);
			}
			~ErrorTrap()
			{
				XSync(m_display, False);
				XSetErrorHandler(m_previous);
			}
			bool failed()
			{
				XSync(m_display, False);
				return g_trappedErrors != 0;
			}

		private:
			Display* m_display;
			int (*m_previous)(Display*, XErrorEvent*) = nullptr;
		};

		// The double-buffered RGBA configuration with the least depth, stencil and alpha (the window has none: they
		// live in the engine's own targets) of the given visual, or of any true-colour visual of the screen's depth
		// with 8 bits a colour where visual is 0.
		GLXFBConfig WindowConfig(Display* display, int screen, VisualID visual)
		{
			int count = 0;
			GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
			GLXFBConfig best = nullptr;
			int bestExtra = INT_MAX;
			for (int i = 0; i < count; ++i)
			{
				const auto attribute = [&](int name) {
					int value = 0;
					glXGetFBConfigAttrib(display, configs[i], name, &value);
					return value;
				};
				const VisualID id = VisualID(attribute(GLX_VISUAL_ID));
				if (id == 0 || (visual != 0 && id != visual) || !(attribute(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) ||
					!(attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) || !attribute(GLX_DOUBLEBUFFER))
					continue;
				const int extra = attribute(GLX_DEPTH_SIZE) + attribute(GLX_STENCIL_SIZE) + attribute(GLX_ALPHA_SIZE);
				if (extra >= bestExtra)
					continue;
				if (visual == 0)
				{
					if (attribute(GLX_X_VISUAL_TYPE) != GLX_TRUE_COLOR || attribute(GLX_RED_SIZE) != 8 || attribute(GLX_GREEN_SIZE) != 8 ||
						attribute(GLX_BLUE_SIZE) != 8 || attribute(GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG)
						continue;
					XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
					const bool screenDepth = info && info->depth == DefaultDepth(display, screen);
					if (info)
						XFree(info);
					if (!screenDepth)
						continue;
				}
				best = configs[i];
				bestExtra = extra;
				if (extra == 0)
					break;
			}
			if (configs)
				XFree(configs);
			return best;
		}

		bool SoftwareAsked()
		{
			const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
			return value && *value && std::strcmp(value, "0") != 0;
		}

		// The connection opened for the main window's visual, until a context takes it.
		struct PreparedConnection
		{
			Display* display = nullptr;
			VisualID visual = 0;
			// The driver is chosen when the connection first uses GL: whether the CPU rasteriser was asked for then.
			bool software = false;
		};
		std::mutex g_preparedMutex;
		PreparedConnection g_prepared;

		// The prepared connection where it serves a context on the visual now; otherwise it is closed.
		Display* TakePrepared(VisualID visual)
		{
			std::lock_guard lock(g_preparedMutex);
			Display* display = std::exchange(g_prepared.display, nullptr);
			if (display && (g_prepared.visual != visual || (SoftwareAsked() && !g_prepared.software)))
			{
				XCloseDisplay(display);
				display = nullptr;
			}
			return display;
		}

		class GLXContextOnOwnConnection;
		// The context current on this thread, as this module made it current.
		thread_local const GLXContextOnOwnConnection* t_current = nullptr;

		class GLXContextOnOwnConnection final : public GLWindowContext
		{
		public:
			GLXContextOnOwnConnection(Display* display, int screen, Window window, GLXContext context)
				: m_display(display), m_screen(screen), m_window(window), m_context(context)
			{
			}
			~GLXContextOnOwnConnection() override
			{
				if (isCurrent())
					release();
				glXDestroyContext(m_display, m_context);
				XCloseDisplay(m_display);
			}

			bool makeCurrent() override
			{
				const bool made = glXMakeContextCurrent(m_display, m_window, m_window, m_context);
				t_current = glXGetCurrentContext() == m_context ? this : nullptr;
				return made;
			}
			void release() override
			{
				glXMakeContextCurrent(m_display, 0, 0, nullptr);
				t_current = nullptr;
			}
			// Asked before every GL call: GLX's own answer costs a system call (the dispatcher's fork check).
			bool isCurrent() const override { return t_current == this; }
			void swap() override { glXSwapBuffers(m_display, m_window); }

			bool setSwapInterval(int interval) override
			{
				if (interval < 0)
					return false;
				if (epoxy_has_glx_extension(m_display, m_screen, "GLX_EXT_swap_control"))
				{
					glXSwapIntervalEXT(m_display, m_window, interval);
					return true;
				}
				if (epoxy_has_glx_extension(m_display, m_screen, "GLX_MESA_swap_control"))
					return glXSwapIntervalMESA(unsigned(interval)) == 0;
				return false;
			}

			// Null where the window is not an X11 one or the connection or context cannot be made; the reason
			// is then in error.
			static std::unique_ptr<GLWindowContext> Create(SDL_Window* window, std::string& error)
			{
				SDL_SysWMinfo info;
				SDL_VERSION(&info.version);
				if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
				{
					error = "not an X11 window";
					return nullptr;
				}
				const Window xid = info.info.x11.window;
				XWindowAttributes attributes{};
				if (!XGetWindowAttributes(info.info.x11.display, xid, &attributes) || !attributes.visual)
				{
					error = "the window has no visual";
					return nullptr;
				}
				const VisualID visual = XVisualIDFromVisual(attributes.visual);
				const int screen = XScreenNumberOfScreen(attributes.screen);
				Display* display = TakePrepared(visual);
				if (!display)
					display = XOpenDisplay(DisplayString(info.info.x11.display));
				if (!display)
				{
					error = "the X server refused a second connection";
					return nullptr;
				}
				GLXContext context = nullptr;
				{
					ErrorTrap trap(display);
					GLXFBConfig config = nullptr;
					if (epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context_profile"))
						config = WindowConfig(display, screen, visual);
					for (const int profile : { GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB })
					{
						if (!config || context)
							break;
						const int attribs[] = { GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
							GLX_CONTEXT_PROFILE_MASK_ARB, profile, 0 };
						context = glXCreateContextAttribsARB(display, config, nullptr, True, attribs);
						if (trap.failed() && context)
						{
							glXDestroyContext(display, context);
							context = nullptr;
						}
					}
					if (context && (!glXMakeContextCurrent(display, xid, xid, context) || trap.failed()))
					{
						glXMakeContextCurrent(display, 0, 0, nullptr);
						glXDestroyContext(display, context);
						context = nullptr;
					}
				}
				if (!context)
				{
					XCloseDisplay(display);
					error = "no GL 4.5 context for the window's visual";
					return nullptr;
				}
				auto made = std::make_unique<GLXContextOnOwnConnection>(display, screen, xid, context);
				t_current = made.get();
				return made;
			}

		private:
			Display* m_display;
			int m_screen;
			Window m_window;
			GLXContext m_context;
		};
	}

	bool PrepareWindowVisual()
	{
		const char* driver = SDL_GetCurrentVideoDriver();
		if (!driver || std::strcmp(driver, "x11") != 0)
			return false;
		std::lock_guard lock(g_preparedMutex);
		if (g_prepared.display)
			XCloseDisplay(std::exchange(g_prepared.display, nullptr));
		// The server SDL opened: it reads DISPLAY too.
		Display* display = XOpenDisplay(nullptr);
		if (!display)
			return false;
		const int screen = DefaultScreen(display);
		GLXFBConfig config = nullptr;
		{
			ErrorTrap trap(display);
			if (epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context_profile"))
				config = WindowConfig(display, screen, 0);
		}
		int visual = 0;
		if (!config || glXGetFBConfigAttrib(display, config, GLX_VISUAL_ID, &visual) != Success || visual == 0)
		{
			XCloseDisplay(display);
			return false;
		}
		char hint[32];
		std::snprintf(hint, sizeof(hint), "0x%x", unsigned(visual));
		SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, hint);
		g_prepared = PreparedConnection{ display, VisualID(visual), SoftwareAsked() };
		return true;
	}

	void EndWindowVisual()
	{
		SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
	}

	std::unique_ptr<GLWindowContext> GLWindowContext::Create(SDL_Window* window, std::string& error)
	{
		if (!window)
		{
			error = "no window";
			return nullptr;
		}
		std::string ownError;
		if (auto own = GLXContextOnOwnConnection::Create(window, ownError))
			return own;
		return SDLContext::Create(window, error);
	}
}
