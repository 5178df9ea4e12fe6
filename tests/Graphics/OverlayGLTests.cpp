/*
 * Draws engine overlays and a post effect into small frames and checks single pixels of the
 * result. Each test sets up one engine component, passes its drawing to frame() as a callback, and
 * then reads pixels with at(). Sample points sit just inside or just outside an expected edge, so
 * a shift by one pixel shows. Pixels that nothing covers keep the Clear colour.
 */
#include <gtest/gtest.h>
#include "GLTestSupport.hpp"
#include "support/MouseDriver.hpp"
#include <Engine/Graphics/CGUI.hpp>
#include <Engine/Graphics/GUI.hpp>
#include <Engine/Graphics/ITovelPostEffect.hpp>
#include <Engine/Window/ITovelCursor.hpp>

namespace tvl
{
	namespace
	{
		// Takes room and draws nothing.
		class Spacer final : public IWidget
		{
		public:
			const String& getTypeName() const override { static const String name(u"Spacer"); return name; }
			Size getSize() const override { return Size{ 10, 4 }; }
			bool forceNewLineBefore() const override { return false; }
			bool forceNewLineAfter() const override { return false; }
			void update(const WidgetContext&) override {}
			void draw(const WidgetContext&) override {}
		};

		// Three different channels, so a swapped channel order cannot pass for an untouched pixel.
		const Color Clear(11, 22, 33, 255);
	}

	// The engine's overlays and the post effect on the software GL device, read back from the back buffer.
	using OverlayGLTest = test::FrameReadBackTest;

	TEST_F(OverlayGLTest, GUIBackgroundAndTitleBar)
	{
		ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
		ASSERT_TRUE(TovelEngine::GetGUI()->init());
		GUIStyle style;
		style.width = 56;
		const GUI gui{ style };
		gui.add(u"", std::make_shared<Spacer>());
		gui.setTitle(u"");
		TovelEngine::GetGUI()->setPos(gui.id(), Point{ 4, 1 });
		const int32 bar = CGUI::TitleHeight(*static_cast<CGUI*>(TovelEngine::GetGUI())->table().get(gui.id()));
		// The sample points below rest on the bar's height: row 4 must lie in the bar above its
		// bottom line, and row bar + 6 must still be inside the frame of 48 rows.
		ASSERT_GT(bar, 8);
		ASSERT_LT(bar + 10, 48);
		frame([] { TovelEngine::GetGUI()->draw(); });
		EXPECT_TRUE(Near(at(20, 1 + 3), Color(226, 226, 226))) << "title bar";
		EXPECT_TRUE(Near(at(20, 1 + bar + 5), Color(242, 242, 242))) << "background";
		EXPECT_TRUE(Near(at(20, 1 + bar - 1), Color(160, 160, 160), 2)) << "the bar's bottom line";
	}

	TEST_F(OverlayGLTest, PostEffectInvertsTheFrame)
	{
		test::TempFolder folder;
		folder.write("invert.ps", R"(#version 450 core
layout(location = 0) in vec2 vTexcoord;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2D t0;
layout(std140, binding = 16) uniform Params { vec4 k; };

void main()
{
	vec4 c = texelFetch(t0, ivec2(gl_FragCoord.xy), 0);
	oColor = vec4(abs(k.rgb - c.rgb), 1.0);
}
)");
		const PixelShader shader(folder.path("invert.ps"), true);
		ASSERT_FALSE(shader.isEmpty());
		ConstantBufferBase params;
		ASSERT_TRUE(params.setSize(16));
		// One 16-byte register, the size of the vec4 k in the shader. With k = 1 the shader turns
		// red (255, 0, 0) into (0, 255, 255).
		alignas(16) const float ones[4] = { 1, 1, 1, 1 };
		ITovelPostEffect& post = *TovelEngine::GetPostEffect();
		const auto draws = [] {
			Rect{ 10, 10, 10, 10 }.draw(Color(255, 0, 0));
			Rect{ 30, 10, 10, 10 }.draw(Color(0, 0, 255));
		};

		post.begin(shader);
		post.setConstant(ShaderStage::Pixel, 0, params, ones, 1);
		frame(draws);
		EXPECT_EQ(at(15, 15), Color(0, 255, 255));
		EXPECT_EQ(at(35, 15), Color(255, 255, 0));
		// Drawn again without setConstant(), so the result depends on values kept from the frame
		// before.
		frame(draws);
		EXPECT_EQ(at(15, 15), Color(0, 255, 255)) << "the constants stay in the buffer";

		post.end();
		frame(draws);
		EXPECT_EQ(at(15, 15), Color(255, 0, 0));
		EXPECT_EQ(at(2, 2), Clear);
	}

	TEST_F(OverlayGLTest, CustomCursorAtTheMouse)
	{
		test::MouseDriver mouse(64, 48);
		mouse.frameAt(20, 20);
		const std::vector<uint8> magenta = { 255, 0, 255, 255 };
		std::vector<uint8> texels;
		for (int i = 0; i < 16; ++i)
			texels.insert(texels.end(), magenta.begin(), magenta.end());
		CursorState state;
		state.style = CursorStyle::Custom;
		// 16 texels of 4 bytes, with a row pitch of 16 bytes for 4 texels.
		state.image = Texture(4, 4, texels.data(), uint32(texels.size()), 16, TextureFormat::R8G8B8A8_Unorm)(0, 0, 4, 4);
		state.hotspot = Point{ 2, 2 };
		TovelEngine::GetCursor()->setStyle(state);
		frame([] { TovelEngine::GetCursor()->draw(); });
		// The hotspot lies on the mouse, so the image starts at 20 - 2 = 18 and covers 18 to 21 on
		// both axes; 17 and 22 are the first pixels outside.
		EXPECT_EQ(at(18, 18), Color(255, 0, 255));
		EXPECT_EQ(at(21, 21), Color(255, 0, 255));
		EXPECT_EQ(at(22, 20), Clear);
		EXPECT_EQ(at(17, 20), Clear);
	}
}
