#pragma once
#include <gtest/gtest.h>
#include "FakeGlyphSource.hpp"
#include "GraphicsTestSupport.hpp"
#include <Engine/Graphics/CFont.hpp>
#include <Engine/Graphics/CSpriteD3D11T.hpp>

namespace tvl::test
{
	// The font component on fixed-box glyphs, with the engine's log in a file.
	class FontTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			ASSERT_TRUE(log.ok);
			for (const char* f : { "engine/fonts/umeplus-p-gothic.ttf", "engine/fonts/mplus/mplus-1p-medium.ttf" })
				state->files.insert(f);
		}

		// Brings the component up; state changes made before this count.
		CFont& fonts(bool initialise = true)
		{
			auto& f = *static_cast<CFont*>(TovelEngine::GetFont());
			if (!m_started)
			{
				f.setGlyphSource(std::make_unique<test::FakeGlyphSource>(state));
				m_started = true;
				if (initialise)
				{
					EXPECT_TRUE(f.init(nullptr));
				}
			}
			return f;
		}

		CSpriteD3D11T& sprite() { return *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite()); }

		// The top-left corners of the quads drawn so far.
		std::vector<Float2> quadCorners()
		{
			std::vector<Float2> corners;
			for (uint32 i = 0; i < sprite().vertexWritePos(); i += 4)
				corners.push_back(sprite().vertices()[i].pos);
			return corners;
		}

		GraphicsEngine g{ RecordingFactory() };
		test::LogFile log;
		std::shared_ptr<FakeFontState> state = std::make_shared<FakeFontState>();

	private:
		bool m_started = false;
	};
}
