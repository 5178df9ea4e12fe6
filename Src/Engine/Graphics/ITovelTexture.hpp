#pragma once
#include <vector>
#include "Texture.hpp"
#include "../Foundation/Optional.hpp"
#include "../Core/EngineFwd.hpp"
#include "../../Platform/Gpu/GpuTypes.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	struct TextureData11
	{
		gpu::TexturePtr texture;
		gpu::TexturePtr staging;
		gpu::SRVPtr view;
		int32 width = 0, height = 0;
		uint32 format = 0;
		int32 usage = 0;  // 1 for textures made from images
		bool initialized = false;
		bool mipped = false;
		// A whole fill went straight to the texture: the staging copy catches up from it before it is read.
		bool stagingBehind = false;
		// Textures of one image without mip levels: the smallest rectangle of texels holding every texel whose
		// alpha is not 0 (empty where none is).
		Optional<Rect> visible;
	};

	class ITovelTexture
	{
	public:
		static ITovelTexture* Create();

		virtual ~ITovelTexture() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context) = 0;
		virtual uint32 create(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format) = 0;
		virtual uint32 createFromFloat4Grid(const Grid<Float4>& grid) = 0;
		virtual uint32 createFromHalf4Grid(const Grid<Half4>& grid) = 0;
		virtual uint32 createFromFloatGrid(const Grid<float>& grid) = 0;
		virtual uint32 createFromMipImages(const std::vector<Image>& images, TextureDesc desc) = 0;
		virtual uint32 createFromImage(const Image& image, TextureDesc desc) = 0;
		virtual uint32 createDynamic(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format) = 0;
		virtual void release(uint32 id) = 0;
		virtual Size getSize(uint32 id) = 0;
		virtual bool isMipped(uint32 id) = 0;
		virtual TextureFormat getFormat(uint32 id) = 0;
		// See TextureData11::visible; none where it is not known.
		virtual Optional<Rect> getVisibleTexels(uint32 id) { (void)id; return none; }
		virtual bool fill(uint32 id, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format, bool wait) = 0;
		virtual bool fillValue(uint32 id, const void* pixel, uint32 pixelSize, bool wait) = 0;
		virtual bool fillRegion(uint32 id, const void* data, uint32 dataSize, uint32 pixelSize, uint32 rowPitch, const Rect& rect, bool wait) = 0;
		virtual bool fillRegionValue(uint32 id, const void* pixel, uint32 pixelSize, const Rect& rect, bool wait) = 0;
		virtual bool mapFont(const Texture& atlas, const Rect& region, const uint8* glyph, uint32 rowPitch, uint32 glyphFormat) = 0;
		virtual bool mapOutlineFont(const Texture& atlas, const Rect& region, const Image& glyph) = 0;
		// The region of one dynamic texture into another of the same format at (x, y), both on the CPU and the GPU;
		// false when either is not such a texture or the region does not lie inside both.
		virtual bool copyTexels(const Texture& target, const Point& at, const Texture& source, const Rect& region) = 0;
		virtual void setPS(uint32 slot, uint32 id) = 0;
		virtual void setVS(uint32 slot, uint32 id) = 0;
		virtual void unbindPS(uint32 slot) = 0;
		virtual void unbindVS(uint32 slot) = 0;
	};
}
