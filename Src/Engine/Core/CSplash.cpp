/*
 * Shows the start-up picture in a window of its own and later fades it out or removes it at once.
 * init loads the picture, creates the window and keeps premultiplied pixels; present draws them
 * centred with an overall opacity. m_shown guards both present and close, so calls made without a
 * splash, or after it has closed, do nothing.
 */
#include "CSplash.hpp"
#include <chrono>
#include <thread>
#include "Log.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Video/SplashWindow.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	namespace
	{
		constexpr const char16_t* SplashPath = u"engine/splash.png";
	}

	ITovelSplash* ITovelSplash::Create()
	{
		return new CSplash();
	}

	std::vector<uint8> PremultipliedSplashPixels(const Image& picture)
	{
		std::vector<uint8> pixels;
		pixels.reserve(picture.num_pixels() * 4);
		for (const Color& c : picture)
		{
			// Integer division rounds down: 200 at alpha 128 gives 25600 / 255 = 100.
			pixels.push_back(uint8(c.b * c.a / 255));
			pixels.push_back(uint8(c.g * c.a / 255));
			pixels.push_back(uint8(c.r * c.a / 255));
			pixels.push_back(c.a);
		}
		return pixels;
	}

	CSplash::~CSplash()
	{
		close(true);
	}

	bool CSplash::init()
	{
		if (!FileSystem::Exists(SplashPath))
			return false;
		const Image picture = Image::Load(SplashPath);
		if (picture.isEmpty())
		{
			Log(LogLevel::Fail, u"スプラッシュ画像のロードに失敗しました。");
			return false;
		}

		if (!platform::InitVideo())
		{
			Log(LogLevel::Error, u"スプラッシュウィンドウクラスの登録に失敗しました。");
			return false;
		}
		m_className = u"Tovel App Splash Window";

		m_width = int32(picture.width());
		m_height = int32(picture.height());
		m_window = platform::CreateSplashWindow(m_width, m_height);
		if (!m_window)
			return false;
		m_pixels = PremultipliedSplashPixels(picture);

		// Set before present, which would otherwise return without drawing. CSystem::init raises
		// the low first opacity to 255 later.
		m_shown = true;
		present(0, 20);
		return true;
	}

	void CSplash::present(uint32 sleepMs, uint8 alpha)
	{
		if (!m_shown)
			return;
		const platform::WindowSnapshot desktop = platform::GetWindowSnapshot();
		platform::ScreenRect screen = desktop.screen;
		// A screen width of 0 would put the picture partly off the screen: one 400 pixels wide
		// would get x = -200.
		if (screen.w == 0)
		{
			platform::RefreshWindowSnapshot();
			screen = platform::GetWindowSnapshot().screen;
		}
		platform::PresentSplash(m_window, m_pixels.data(), m_width, m_height, alpha,
			(screen.w - m_width) / 2, (screen.h - m_height) / 2);
		platform::PumpPlatformEvents();
		if (sleepMs > 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
	}

	void CSplash::close(bool immediate)
	{
		if (!m_shown)
			return;
		if (!immediate)
		{
			// 25 steps from 250 down to 10, each with 8 ms of sleep, take at least 200 ms. m_shown
			// must still be true here, or present would draw nothing.
			for (int32 alpha = 250; alpha >= 10; alpha -= 10)
				present(8, uint8(alpha));
		}
		m_shown = false;
		m_pixels.clear();
		platform::DestroySplashWindow(m_window);
		m_window = nullptr;
		m_className.clear();
		if (!immediate)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
}
