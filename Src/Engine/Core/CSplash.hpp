#pragma once
#include <vector>
#include "ITovelSplash.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class Image;

	// The picture as the splash shows it: rows of B, G, R, A with each colour multiplied by its alpha.
	std::vector<uint8> PremultipliedSplashPixels(const Image& picture);

	class CSplash final : public ITovelSplash
	{
	public:
		~CSplash() override;
		bool init() override;
		void present(uint32 sleepMs, uint8 alpha) override;
		void close(bool immediate) override;

	private:
		String m_className;
		int32 m_width = 0;
		int32 m_height = 0;
		WindowHandle m_window = nullptr;
		std::vector<uint8> m_pixels;
		bool m_shown = false;
	};
}
