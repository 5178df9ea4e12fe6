#pragma once
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>
#include <Engine/Foundation/Color.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/String.hpp>
#include <Engine/Foundation/Types.hpp>
#include "ImageFormat.hpp"

namespace tvl
{
	class IReader;

	namespace detail
	{
		// Leaves the elements that a resize adds unset, for pictures whose every pixel the caller
		// writes (decoders); a resize with a value and every copy still set them.
		template <class T>
		struct ForOverwriteAllocator
		{
			using value_type = T;

			ForOverwriteAllocator() = default;
			template <class U>
			ForOverwriteAllocator(const ForOverwriteAllocator<U>&) noexcept {}

			T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
			void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }

			template <class U>
			void construct(U*) noexcept {}
			template <class U, class... Args>
			void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }

			template <class U>
			bool operator==(const ForOverwriteAllocator<U>&) const noexcept { return true; }
		};

		// The widest vectors, in bits (512, 256, 128, or 0 for none), that Image's pixel loops may use, so that
		// tests reach every path; what the processor lacks stays unused.
		void LimitImageVectorsForTesting(int32 bits);
	}

	// The filter of scaling; the values are the vision library's interpolation codes.
	enum class Interpolation : int32
	{
		Nearest = 0,
		Linear = 1,
		Cubic = 2,
		Area = 3,
		Lanczos = 4,
		// Area when shrinking below half a side, otherwise Lanczos.
		Unspecified = 5,
	};

	// An RGBA picture in main memory, top row first. Each side is at most MaxSide; a request
	// beyond it gives an empty image.
	class Image
	{
	public:
		static constexpr uint32 MaxSide = 8192;

		Image() = default;
		// A picture or copy that memory cannot hold is empty, with a line naming its size.
		Image(uint32 width, uint32 height) noexcept;
		Image(uint32 width, uint32 height, const Color& color) noexcept;
		Image(const Image& other) noexcept;
		Image(Image&& other) noexcept;
		explicit Image(const String& path);
		Image(IReader& reader, ImageFormat format = ImageFormat::Unknown);

		Image& operator=(const Image& other) noexcept;
		Image& operator=(Image&& other) noexcept;

		// Decodes the file at the path, choosing the decoder by its first bytes (and its name).
		static Image Load(const String& path);
		// An image of that size whose pixels are unset: the caller writes every one before any is read. Throws
		// std::bad_alloc when memory runs out, as resize() and assign() do.
		static Image ForOverwrite(uint32 width, uint32 height);

		uint32 width() const { return m_width; }
		uint32 height() const { return m_height; }
		bool isEmpty() const { return m_pixels.empty(); }
		std::size_t num_pixels() const { return m_pixels.size(); }
		std::size_t size_bytes() const { return m_pixels.size() * sizeof(Color); }

		Color* data() { return m_pixels.data(); }
		const Color* data() const { return m_pixels.data(); }
		uint8* dataAsUint8() { return reinterpret_cast<uint8*>(m_pixels.data()); }
		const uint8* dataAsUint8() const { return reinterpret_cast<const uint8*>(m_pixels.data()); }

		// Row y.
		Color* operator[](std::size_t y) { return m_pixels.data() + y * m_width; }
		const Color* operator[](std::size_t y) const { return m_pixels.data() + y * m_width; }

		Color* begin() { return m_pixels.data(); }
		Color* end() { return m_pixels.data() + m_pixels.size(); }
		const Color* begin() const { return m_pixels.data(); }
		const Color* end() const { return m_pixels.data() + m_pixels.size(); }

		// Keeps existing elements in array order; new ones are (0, 0, 0, 0). Callers overwrite the pixels.
		void resize(uint32 width, uint32 height);
		// The same size leaves the pixels as they are.
		void assign(uint32 width, uint32 height, const Color& color);
		void clear();

		// RGBA to BGRA and back, in place.
		void swapRB();

		// Target sides are clamped to 1..MaxSide.
		void scale(int32 width, int32 height, Interpolation interpolation = Interpolation::Unspecified);
		Image scaled(int32 width, int32 height, Interpolation interpolation = Interpolation::Unspecified) const;
		// The largest copy with this image's aspect ratio inside the box.
		Image fitted(int32 width, int32 height, bool allowScaleUp = true, Interpolation interpolation = Interpolation::Unspecified) const;
		// One software mip step: half the sides, first and last pixels kept.
		Image downsampleHalf() const;

		// Empty on failure or for an empty image.
		MemoryReader encodePNG(int32 filterFlags = 248) const;
		MemoryReader encodeJPEG(int32 quality = 90) const;

		// Unknown takes the format from the path's extension.
		bool save(const String& path, ImageFormat format = ImageFormat::Unknown) const;

	private:
		std::vector<Color, detail::ForOverwriteAllocator<Color>> m_pixels;
		uint32 m_width = 0;
		uint32 m_height = 0;
	};

	namespace ImageProcessing
	{
		// Target sides are clamped to 1..8192; an empty source empties the destination.
		void Resize(const Image& source, Image& destination, int32 width, int32 height, Interpolation interpolation = Interpolation::Unspecified);

		// What Unspecified stands for when scaling between these sizes.
		Interpolation ResolveInterpolation(Interpolation interpolation, uint32 srcWidth, uint32 srcHeight, uint32 dstWidth, uint32 dstHeight);
	}
}
