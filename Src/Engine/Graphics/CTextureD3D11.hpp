#pragma once
#include <algorithm>
#include <vector>
#include "ITovelTexture.hpp"
#include "../Core/HandleManager.hpp"
#include "../../Platform/Gpu/GpuDevice.hpp"

namespace tvl
{
	// The coverage of a glyph's texel from its rasterised row: 1 one bit a texel, 4-6 gray levels 0..16/4/64.
	inline uint8 GlyphCoverage(const uint8* row, int32 column, uint32 glyphFormat)
	{
		if (glyphFormat == 1)
			return (row[column / 8] & (0x80 >> (column % 8))) ? 255 : 0;
		const uint32 m = glyphFormat == 5 ? 16 : (glyphFormat == 4 ? 4 : 64);
		return uint8(std::min<uint32>(255, uint32(row[column]) * 255 / m));
	}

	class CTextureD3D11 final : public ITovelTexture
	{
	public:
		~CTextureD3D11() override;

		bool init(gpu::Device* device, gpu::Context* context) override;
		uint32 create(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format) override;
		uint32 createFromFloat4Grid(const Grid<Float4>& grid) override;
		uint32 createFromHalf4Grid(const Grid<Half4>& grid) override;
		uint32 createFromFloatGrid(const Grid<float>& grid) override;
		uint32 createFromMipImages(const std::vector<Image>& images, TextureDesc desc) override;
		uint32 createFromImage(const Image& image, TextureDesc desc) override;
		uint32 createDynamic(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format) override;
		void release(uint32 id) override;
		Size getSize(uint32 id) override;
		bool isMipped(uint32 id) override;
		TextureFormat getFormat(uint32 id) override;
		Optional<Rect> getVisibleTexels(uint32 id) override;
		bool fill(uint32 id, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format, bool wait) override;
		bool fillValue(uint32 id, const void* pixel, uint32 pixelSize, bool wait) override;
		bool fillRegion(uint32 id, const void* data, uint32 dataSize, uint32 pixelSize, uint32 rowPitch, const Rect& rect, bool wait) override;
		bool fillRegionValue(uint32 id, const void* pixel, uint32 pixelSize, const Rect& rect, bool wait) override;
		bool mapFont(const Texture& atlas, const Rect& region, const uint8* glyph, uint32 rowPitch, uint32 glyphFormat) override;
		bool mapOutlineFont(const Texture& atlas, const Rect& region, const Image& glyph) override;
		bool copyTexels(const Texture& target, const Point& at, const Texture& source, const Rect& region) override;
		void setPS(uint32 slot, uint32 id) override;
		void setVS(uint32 slot, uint32 id) override;
		void unbindPS(uint32 slot) override;
		void unbindVS(uint32 slot) override;

		// With the staging copy caught up (see TextureData11::stagingBehind).
		std::shared_ptr<TextureData11> record(uint32 id);
		std::size_t count() const { return m_table.size(); }

	private:
		std::shared_ptr<TextureData11> makeRaw(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, uint32 format);
		// An immutable RGBA texture; level k is an image of at least max(1, W >> k) x max(1, H >> k) pixels.
		std::shared_ptr<TextureData11> makeLevels(const std::vector<const Image*>& levels, uint32 format, bool mipped);
		template <class Element>
		uint32 createFromGrid(const Grid<Element>& grid, uint32 format);
		// Copies the texture into its staging copy when a whole fill left that behind.
		void catchUpStaging(TextureData11& t);
		// The atlas that glyphs are copied into: dynamic and of the format; logs the refusal.
		std::shared_ptr<TextureData11> glyphAtlas(const Texture& atlas, uint32 format, const char16_t* formatMessage);
		std::shared_ptr<TextureData11> makeDynamic(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, uint32 format);
		uint32 addOrFail(const std::shared_ptr<TextureData11>& record);
		bool mapStaging(TextureData11& t, bool wait, uint8*& data, uint32& pitch);
		void copyBox(TextureData11& t, uint32 x0, uint32 y0, uint32 w, uint32 h);

		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		HandleManager<TextureData11> m_table{ u"Texture" };
	};
}
