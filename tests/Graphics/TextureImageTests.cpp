/*
 * Checks how textures are created from images, mip lists and float grids, how dynamic ones are
 * filled, and how regions turn into UV coordinates. The engine runs on a recording device, so a
 * test can read a texture's level count from its description and the bytes written from its
 * staging copy. Creation that is refused shows as an empty Texture or id 0, and a refused write as
 * false.
 */
#include <gtest/gtest.h>
#include "GraphicsTestSupport.hpp"
#include <Engine/Graphics/CTextureD3D11.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	using test::GraphicsEngine;
	using test::RecordingFactory;

	class TextureImageTest : public ::testing::Test
	{
	protected:
		CTextureD3D11& textures() { return *static_cast<CTextureD3D11*>(TovelEngine::GetTexture()); }
		// Follows the record without a null check, so the id must belong to a texture that was
		// created.
		uint32 levels(uint32 id) { return textures().record(id)->texture->desc.mipLevels; }

		// Textures made as locals in a test are destroyed before this member, while the engine
		// they belong to still exists.
		GraphicsEngine g{ RecordingFactory() };
	};

	TEST_F(TextureImageTest, ImageTexturesBuildTheirMipChain)
	{
		ASSERT_TRUE(g.ok);
		struct Case { uint32 w, h; TextureDesc desc; uint32 levels; uint32 format; };
		// The chain ends when the shorter side reaches 1: 256 x 64 halves down to 4 x 1 in 7
		// levels, and 3 x 1000 has only 2. The SRGB descriptions give format 29, the others 28.
		const Case cases[] = {
			{ 1, 1, TextureDesc::Mipped, 1, 28 },
			{ 256, 64, TextureDesc::Mipped, 7, 28 },
			{ 3, 1000, TextureDesc::Mipped, 2, 28 },
			{ 512, 512, TextureDesc::MippedSRGB, 10, 29 },
			{ 512, 512, TextureDesc::UnmippedSRGB, 1, 29 },
			{ 40, 30, TextureDesc::Unmipped, 1, 28 },
		};
		for (const Case& c : cases)
		{
			const Texture t(Image(c.w, c.h, Color(1, 2, 3, 4)), c.desc);
			ASSERT_FALSE(t.isEmpty()) << c.w << "x" << c.h;
			EXPECT_EQ(levels(t.id()), c.levels) << c.w << "x" << c.h;
			EXPECT_EQ(uint32(t.format()), c.format);
			EXPECT_EQ(t.size(), (Size{ int32(c.w), int32(c.h) }));
			EXPECT_EQ(textures().isMipped(t.id()), c.desc == TextureDesc::Mipped || c.desc == TextureDesc::MippedSRGB);
		}

		const Texture missing(String(u"no/such/picture.png"));
		EXPECT_TRUE(missing.isEmpty());
		EXPECT_EQ(missing.size(), (Size{ 16, 16 })) << "the yellow Null texture";
		EXPECT_TRUE(Texture(Image(), TextureDesc::Mipped).isEmpty());
	}

	TEST_F(TextureImageTest, MipImagesMustCoverTheirLevels)
	{
		ASSERT_TRUE(g.ok);
		const Image l0(64, 32), l1(32, 16), l2(16, 8), small(16, 7), wide(40, 20);
		struct Case { std::vector<Image> images; TextureDesc desc; uint32 levels; };
		// Each image must be at least as wide and as high as its level, which halves from the
		// first image. Without mips only the first is used. An expected count of 0 marks a list
		// that must be refused.
		const Case cases[] = {
			{ { l0, l1, l2 }, TextureDesc::Mipped, 3 },
			{ { l0, l1, l2 }, TextureDesc::Unmipped, 1 },
			{ { l0, wide }, TextureDesc::Mipped, 2 },  // larger than its level: read row by row
			{ { l0, l1, small }, TextureDesc::Mipped, 0 },  // one row short: would be read past its end
			{ { l0, Image(), l2 }, TextureDesc::Mipped, 0 },
			{ {}, TextureDesc::Mipped, 0 },
		};
		for (const Case& c : cases)
		{
			const Texture t(c.images, c.desc);
			if (c.levels == 0)
			{
				EXPECT_TRUE(t.isEmpty()) << c.images.size();
				continue;
			}
			ASSERT_FALSE(t.isEmpty()) << c.images.size();
			EXPECT_EQ(levels(t.id()), c.levels);
		}
		// More images than levels: the chain stops at the mip count of the first.
		std::vector<Image> many{ Image(4, 2), Image(2, 1), Image(1, 1), Image(1, 1) };
		// The temporary Texture lives to the end of the full expression, so its record is still
		// there while levels() reads it. A 4 x 2 image has levels 4 x 2 and 2 x 1, and the last
		// two images are ignored.
		EXPECT_EQ(levels(Texture(many, TextureDesc::Mipped).id()), 2u);
	}

	TEST_F(TextureImageTest, GridTextures)
	{
		ASSERT_TRUE(g.ok);
		const uint32 f4 = textures().createFromFloat4Grid(Grid<Float4>(3, 2, Float4{ 1, 2, 3, 4 }));
		const uint32 h4 = textures().createFromHalf4Grid(Grid<Half4>(5, 1));
		const uint32 f1 = textures().createFromFloatGrid(Grid<float>(7, 9, 0.5f));
		EXPECT_EQ(textures().getFormat(f4), TextureFormat::R32G32B32A32_Float);
		EXPECT_EQ(textures().getSize(f4), (Size{ 3, 2 }));
		EXPECT_EQ(textures().getFormat(h4), TextureFormat::R16G16B16A16_Float);
		EXPECT_EQ(textures().getFormat(f1), TextureFormat::R32_Float);
		EXPECT_EQ(textures().getSize(f1), (Size{ 7, 9 }));
		EXPECT_EQ(textures().createFromFloatGrid(Grid<float>()), 0u);
		// One side of zero is enough to make a grid empty, whatever the other side is.
		EXPECT_EQ(textures().createFromFloatGrid(Grid<float>(0, 5)), 0u);
	}

	TEST_F(TextureImageTest, OutlineGlyphsAndImageFills)
	{
		ASSERT_TRUE(g.ok);
		DynamicTexture atlas(8, 8, TextureFormat::R8G8B8A8_Unorm);
		auto staging = [&] { return textures().record(atlas.id())->staging->staging; };
		Image glyph(3, 2, Color(10, 20, 30, 40));
		glyph[1][2] = Color(5, 6, 7, 8);
		ASSERT_TRUE(textures().mapOutlineFont(atlas, Rect{ 4, 5, 3, 2 }, glyph));
		const auto bytes = staging();
		// The index is (row x 8 + column) x 4 bytes, with rows packed without padding. The glyph's
		// first pixel lands at column 4, row 5, and its last, glyph[1][2], at column 6, row 6,
		// where + 3 picks alpha.
		EXPECT_EQ(bytes[(5 * 8 + 4) * 4], 10);
		EXPECT_EQ(bytes[(6 * 8 + 6) * 4 + 3], 8);
		EXPECT_EQ(bytes[(6 * 8 + 7) * 4], 0) << "nothing beside the region";

		EXPECT_FALSE(textures().mapOutlineFont(atlas, Rect{ 0, 0, 4, 2 }, glyph)) << "a glyph smaller than its region";
		EXPECT_FALSE(textures().mapOutlineFont(atlas, Rect{ 6, 0, 3, 2 }, glyph)) << "a region beyond the atlas";
		DynamicTexture alpha(8, 8, TextureFormat::A8_Unorm);
		EXPECT_FALSE(textures().mapOutlineFont(alpha, Rect{ 0, 0, 3, 2 }, glyph)) << "not RGBA";
		EXPECT_FALSE(textures().mapOutlineFont(Texture(Image(8, 8), TextureDesc::Unmipped), Rect{ 0, 0, 3, 2 }, glyph)) << "not dynamic";
		EXPECT_FALSE(textures().mapFont(Texture(Image(8, 8), TextureDesc::Unmipped), Rect{ 0, 0, 1, 1 }, glyph.dataAsUint8(), 4, 6));

		DynamicTexture fresh;
		Image picture(64, 32, Color(9, 8, 7, 6));
		// A DynamicTexture with nothing in it is created by its first fill, taking size and format
		// from the picture. Later fills must suit that size.
		ASSERT_TRUE(fresh.fill(picture));
		EXPECT_EQ(fresh.size(), (Size{ 64, 32 }));
		EXPECT_EQ(fresh.format(), TextureFormat::R8G8B8A8_Unorm);
		EXPECT_EQ(textures().record(fresh.id())->staging->staging[4 * (64 * 31 + 63)], 9);
		EXPECT_FALSE(fresh.fill(Image(32, 32))) << "rows narrower than the texture";
		EXPECT_FALSE(DynamicTexture().fill(Image())) << "nothing to create";
	}

	TEST_F(TextureImageTest, RegionsOfATexture)
	{
		ASSERT_TRUE(g.ok);
		const Texture t(Image(200, 100), TextureDesc::Unmipped);
		const TextureRegion r = t(50, 25, 100, 50);
		// The last two values are the right and bottom edges, not a size: (50 + 100) / 200 and (25
		// + 50) / 100 are both 0.75.
		EXPECT_EQ(r.uv, (FloatRect{ 0.25f, 0.25f, 0.75f, 0.75f }));
		EXPECT_EQ(r.size, (Vec2{ 100, 50 }));
		EXPECT_EQ(r.texture, t);
		// With two arguments the region starts at the top left corner, so they are its size: 20 /
		// 200 and 10 / 100.
		EXPECT_EQ(t(20, 10).uv, (FloatRect{ 0.0f, 0.0f, 0.1f, 0.1f }));
		// Resizing and scaling change only the size it is drawn at; here the UVs still span the
		// whole texture.
		EXPECT_EQ(t.resize(Vec2{ 7, 9 }).uv, (FloatRect{ 0.0f, 0.0f, 1.0f, 1.0f }));
		EXPECT_EQ(r.scale(2, 0.5).size, (Vec2{ 200, 25 }));
		EXPECT_EQ(Texture()(8, 4, 8, 4).uv, (FloatRect{ 0.5f, 0.25f, 1.0f, 0.5f })) << "the Null texture is 16x16";
	}
}
