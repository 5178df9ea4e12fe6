#include <chrono>
#include <thread>
#include <gtest/gtest.h>
#include "GLTestSupport.hpp"
// Xlib's macros (None, Bool, Status...) come after every engine header.
#include <SDL_syswm.h>
#include <epoxy/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tvl
{
	class GLWindowContextTest : public test::GraphicsGLTest
	{
	protected:
		GLWindowContextTest() : GraphicsGLTest(true) {}
	};

	// The window thread waits on SDL's connection: a present going through it would wake that thread with every
	// reply. The frame must still reach the window.
	TEST_F(GLWindowContextTest, PresentsReachTheWindowOverAConnectionOfTheirOwn)
	{
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (!SDL_GetWindowWMInfo(window.window, &info) || info.subsystem != SDL_SYSWM_X11)
			GTEST_SKIP() << "not an X11 window";
		Display* current = glXGetCurrentDisplay();
		ASSERT_NE(current, nullptr);
		EXPECT_NE(current, info.info.x11.display);

		g->graphics->setClearColor(ColorF(200 / 255.0, 100 / 255.0, 50 / 255.0, 1.0));
		g->graphics->clearTargets();
		ASSERT_TRUE(g->graphics->render());
		ASSERT_TRUE(g->graphics->present());

		Display* reader = XOpenDisplay(DisplayString(info.info.x11.display));
		ASSERT_NE(reader, nullptr);
		const auto channel = [](const XImage* image, unsigned long pixel, unsigned long mask) { return (pixel & mask) * 255 / mask; };
		// The swap travels over the GL's own connection: a busy server may show it a little after present returns.
		XImage* image = nullptr;
		for (int attempt = 0; attempt < 1200; ++attempt)
		{
			if (image)
				XDestroyImage(image);
			image = XGetImage(reader, info.info.x11.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
			ASSERT_NE(image, nullptr);
			const unsigned long pixel = XGetPixel(image, 30, 20);
			if (channel(image, pixel, image->red_mask) == 200u && channel(image, pixel, image->green_mask) == 100u)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		for (const auto& [x, y] : { std::pair{ 0, 0 }, std::pair{ 63, 47 }, std::pair{ 30, 20 } })
		{
			const unsigned long pixel = XGetPixel(image, x, y);
			EXPECT_EQ(channel(image, pixel, image->red_mask), 200u) << x << "," << y;
			EXPECT_EQ(channel(image, pixel, image->green_mask), 100u) << x << "," << y;
			EXPECT_EQ(channel(image, pixel, image->blue_mask), 50u) << x << "," << y;
		}
		XDestroyImage(image);
		XCloseDisplay(reader);
	}
}
