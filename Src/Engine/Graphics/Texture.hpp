#pragma once
#include "TovelHandle.hpp"
#include "../Foundation/Geometry.hpp"

namespace tvl
{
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

	// 1 + floor(log2(min(w, h))); 1 for a width below 2.
	uint32 MipCount(int32 width, int32 height);

	struct TextureHandle
	{
		static void Release(uint32 id);
	};

	class Texture : public HandleHolder<TextureHandle>
	{
	public:
		using Handle = TextureHandle;
		Texture() = default;
		explicit Texture(uint32 id) : HandleHolder(id) {}
		// A dynamic texture, optionally with initial data.
		Texture(int32 width, int32 height, const void* data, uint32 dataSize, uint32 rowPitch, TextureFormat format);
		virtual ~Texture() = default;

		int32 width() const;
		int32 height() const;
		Size size() const;
		TextureFormat format() const;
	};

	class DynamicTexture : public Texture
	{
	public:
		DynamicTexture() = default;
		DynamicTexture(int32 width, int32 height, TextureFormat format);
	};
}
