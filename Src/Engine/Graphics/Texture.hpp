#pragma once
#include <vector>
#include "../Core/TovelHandle.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Grid.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class Image;

	// DXGI format numbers of textures.
	enum class TextureFormat : uint32
	{
		Unknown = 0,
		R32G32B32A32_Float = 2,
		R16G16B16A16_Float = 10,
		R8G8B8A8_Unorm = 28,
		R8G8B8A8_Unorm_SRGB = 29,
		R32_Float = 41,
		A8_Unorm = 65,
	};

	enum class TextureDesc : uint32
	{
		Unmipped = 0,
		UnmippedSRGB = 1,
		Mipped = 2,
		MippedSRGB = 3,
	};

	// Four IEEE half floats as their bit patterns.
	struct Half4
	{
		uint16 x = 0, y = 0, z = 0, w = 0;
		constexpr bool operator==(const Half4&) const = default;
	};
	static_assert(sizeof(Float4) == 16 && sizeof(Half4) == 8);

	// 1 + floor(log2(min(w, h))); 1 for a width below 2.
	uint32 MipCount(int32 width, int32 height);

	struct TextureHandle
	{
		static void Release(uint32 id);
	};

	struct TextureRegion;

	class Texture : public HandleHolder<TextureHandle>
	{
	public:
		using Handle = TextureHandle;
		Texture() = default;
		explicit Texture(uint32 id) : HandleHolder(id) {}
		// The picture file; the Null texture when it cannot be read.
		explicit Texture(const String& path, TextureDesc desc = TextureDesc::Unmipped);
		explicit Texture(const Image& image, TextureDesc desc = TextureDesc::Unmipped);
		// The images are the mip levels, largest first.
		Texture(const std::vector<Image>& images, TextureDesc desc);
		// A dynamic texture, optionally with initial data.
		Texture(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format);
		virtual ~Texture() = default;

		int32 width() const;
		int32 height() const;
		Size size() const;
		TextureFormat format() const;

		TextureRegion operator()(double x, double y, double w, double h) const;
		TextureRegion operator()(const RectF& rect) const;
		TextureRegion operator()(double w, double h) const;
		// The whole texture drawn at another size.
		TextureRegion resize(const Vec2& size) const;

		// The whole texture at its size, top-left corner at pos.
		RectF draw(const Vec2& pos, const Color& color) const;
		RectF draw(const Color& color) const;
	};

	// Part of a texture (uv in 0..1) and the size it is drawn at.
	struct TextureRegion
	{
		Texture texture;
		FloatRect uv;
		Vec2 size;

		TextureRegion scale(const Vec2& s) const;
		TextureRegion scale(double sx, double sy) const;
		RectF draw(const Vec2& pos, const Color& color) const;
	};

	class DynamicTexture : public Texture
	{
	public:
		DynamicTexture() = default;
		DynamicTexture(int32 width, int32 height, TextureFormat format);

		// A Null texture first becomes an RGBA texture of the image's size.
		bool fill(const Image& image);
	};
}
