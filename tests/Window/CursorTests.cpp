/*
 * Checks how the cursor turns its style, position and picture into platform calls and sprite
 * vertices. The fixture gives the cursor a recording service that shares the calls list, so system
 * cursor changes and warps are compared as text. Custom pictures are checked in the sprite's
 * vertices instead. Each test starts with the "load" entry already in the list and clears it or
 * counts it in.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "Graphics/GraphicsTestSupport.hpp"
#include "support/MouseDriver.hpp"
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Window/CCursor.hpp>
#include <Platform/Thread/WindowCalls.hpp>

namespace tvl
{
	// The cursor on the recording twin of the platform's cursors; the test's thread plays the window thread.
	class CursorTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			platform::SetWindowThread();
			// Set before init so that the cursor starts on the recorder and not on a real platform
			// service.
			cursor().setService(std::make_unique<platform::RecordingCursorService>(calls));
			// The recording twin never looks at the window.
			ASSERT_TRUE(cursor().init(reinterpret_cast<WindowHandle>(&calls)));
			mouse.frame();
		}

		static CCursor& cursor() { return *static_cast<CCursor*>(TovelEngine::GetCursor()); }
		static CSpriteD3D11T& sprite() { return *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite()); }

		static CursorState styled(int32 style)
		{
			CursorState s;
			s.style = CursorStyle(style);
			return s;
		}

		test::GraphicsEngine g{ test::RecordingFactory() };
		test::MouseDriver mouse;
		// Shared with the service, so the test sees new entries without asking for them.
		std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
	};

	TEST_F(CursorTest, StylesChooseTheSystemCursorAtOnce)
	{
		EXPECT_EQ(*calls, (std::vector<std::string>{ "load" }));
		struct Case { int32 style; const char* shown; };
		for (const Case& c : { Case{ 1, "show hand" }, Case{ 0, "show arrow" }, Case{ 2, "show none" }, Case{ 5, "show none" } })
		{
			calls->clear();
			cursor().setStyle(styled(c.style));
			EXPECT_EQ(*calls, (std::vector<std::string>{ c.shown })) << c.style;
			calls->clear();
			cursor().apply();
			EXPECT_EQ(*calls, (std::vector<std::string>{ c.shown })) << "the window procedure's call, for style " << c.style;
		}
		// The loop ended with style 5, so this sets the style already in force.
		calls->clear();
		cursor().setStyle(styled(5));
		EXPECT_TRUE(calls->empty()) << "the same style again changes nothing";
	}

	TEST_F(CursorTest, WarpsOnlyWhileFocused)
	{
		cursor().setPos(Point{ 3, 4 });
		mouse.focus(false);
		// The frame lets the cursor see the lost focus before the second setPos, which then leaves
		// no entry.
		mouse.frame();
		cursor().setPos(Point{ 5, 6 });
		EXPECT_EQ(*calls, (std::vector<std::string>{ "load", "warp 3,4" }));
	}

	TEST_F(CursorTest, CustomPictureCentredByItsHotspot)
	{
		mouse.frameAt(100, 80);
		CursorState state = styled(2);
		cursor().setStyle(state);
		cursor().draw();
		EXPECT_TRUE(sprite().isEmpty()) << "no picture: nothing drawn";

		const std::vector<uint8> texels(32 * 32 * 4, 255);
		state.image = Texture(32, 32, texels.data(), uint32(texels.size()), 128, TextureFormat::R8G8B8A8_Unorm)(0, 0, 32, 32);
		state.hotspot = Point{ 16, 16 };
		cursor().setStyle(state);
		cursor().draw();
		ASSERT_EQ(sprite().vertexWritePos(), 4u);
		// The hotspot lies on the pointer: 100 - 16 = 84 and 80 - 16 = 64. The opposite corner is
		// 32 further on each axis, at (116, 96).
		EXPECT_EQ(sprite().vertices()[0].pos, (Float2{ 84, 64 }));
		EXPECT_EQ(sprite().vertices()[3].pos, (Float2{ 116, 96 }));
		EXPECT_EQ(sprite().vertices()[0].color, Color(255, 255, 255, 255));
		// Empties the batch, so the check below sees just what the Hand style draws.
		sprite().flush();

		// The picture stays in the state, so the style alone decides that nothing is drawn.
		state.style = CursorStyle::Hand;
		cursor().setStyle(state);
		cursor().draw();
		EXPECT_TRUE(sprite().isEmpty()) << "only the custom style draws";
	}
}
