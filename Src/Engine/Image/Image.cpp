#include "Image.hpp"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/MemoryWriter.hpp>
#include "CodecReport.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		bool FitsLimits(uint32 width, uint32 height)
		{
			return width <= Image::MaxSide && height <= Image::MaxSide;
		}

		// A picture that memory cannot hold is empty; during a load the load's line tells it, else one of its own.
		void ReportNoMemory(uint32 width, uint32 height) noexcept
		{
			if (!detail::CodecReport::Note(detail::CodecFailure::OutOfMemory))
				Log(LogLevel::Fail, u"Image: ", width, u" x ", height, u" の画像のメモリを確保できませんでした (", OutOfMemoryReason, u")");
		}

		// A destination whose every pixel the caller writes; empty, with the line, when memory cannot hold it.
		Image UnsetImage(uint32 width, uint32 height) noexcept
		{
			try
			{
				return Image::ForOverwrite(width, height);
			}
			catch (const std::bad_alloc&)
			{
				ReportNoMemory(width, height);
				return Image();
			}
		}

		uint32 ClampSide(int32 side)
		{
			return static_cast<uint32>(std::clamp<int32>(side, 1, static_cast<int32>(Image::MaxSide)));
		}

		// Scales into a destination that already has the target size; both are matrix headers over
		// the images' own pixels, so nothing is copied.
		void ScaleInto(const Image& source, Image& destination, Interpolation interpolation)
		{
			if (destination.isEmpty())
				return;
			const Interpolation resolved = ImageProcessing::ResolveInterpolation(interpolation,
				source.width(), source.height(), destination.width(), destination.height());
			const cv::Mat src(static_cast<int>(source.height()), static_cast<int>(source.width()), CV_8UC4,
				const_cast<uint8*>(source.dataAsUint8()), 4 * static_cast<std::size_t>(source.width()));
			cv::Mat dst(static_cast<int>(destination.height()), static_cast<int>(destination.width()), CV_8UC4,
				destination.dataAsUint8(), 4 * static_cast<std::size_t>(destination.width()));
			try
			{
				cv::resize(src, dst, dst.size(), 0.0, 0.0, static_cast<int>(resolved));
			}
			catch (const cv::Exception& e)
			{
				Log(LogLevel::Fail, u"ImageProcessing::Resize() : ", Unicode::FromUTF8(e.what()));
				destination.clear();
			}
		}

		constexpr std::size_t ParallelHalfPixels = std::size_t(1) << 16;

		// The source columns of each column of a half-size image, and the weight of the right one, as each lane of
		// a pixel's four channels uses it.
		struct HalfColumns
		{
			std::vector<uint32> x0, x1;
			std::vector<float> dx, weightRight, weightLeft;

			explicit HalfColumns(uint32 n) : x0(n), x1(n), dx(n), weightRight(std::size_t(n) * 4), weightLeft(std::size_t(n) * 4) {}

			void set(uint32 i, uint32 left, uint32 right, float d)
			{
				x0[i] = left;
				x1[i] = right;
				dx[i] = d;
				for (std::size_t c = 0; c < 4; ++c)
				{
					weightRight[i * 4 + c] = d;
					weightLeft[i * 4 + c] = 1.0f - d;
				}
			}
		};

		// One output pixel: bilinear in single precision, each product and sum in the order the vector paths use.
		inline void HalfPixel(const Color* row0, const Color* row1, float dy, const HalfColumns& columns, uint32 i, Color& out)
		{
			const float dx = columns.dx[i];
			const uint8* p00 = &row0[columns.x0[i]].r;
			const uint8* p10 = &row0[columns.x1[i]].r;
			const uint8* p01 = &row1[columns.x0[i]].r;
			const uint8* p11 = &row1[columns.x1[i]].r;
			uint8* o = &out.r;
			for (int c = 0; c < 4; ++c)
			{
				const float v = dy * ((1.0f - dx) * p01[c] + dx * p11[c]) + (1.0f - dy) * (dx * p10[c] + (1.0f - dx) * p00[c]);
				o[c] = static_cast<uint8>(std::clamp(v, 0.0f, 255.0f));
			}
		}

#if defined(__x86_64__)
		// The widest vectors the pixel loops may use, in bits.
		std::atomic<int32> VectorBits{ 512 };

		int32 VectorWidth()
		{
			static const int32 widest = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 512
				: __builtin_cpu_supports("avx2")                                                             ? 256
																											 : 128;
			return std::min(widest, VectorBits.load(std::memory_order_relaxed));
		}

		// The vector paths: the paired columns (see downsampleHalf), whose left and right source pixels lie side by
		// side, with HalfPixel's products and sums in the same order and none fused, so each value is the same to
		// the bit. Every weight lies in [0, 1], so a value lies in [0, 255] and truncation matches the clamp.

		// One pixel a step.
		uint32 HalfRowSSE2(const uint8* r0, const uint8* r1, const float dy, const HalfColumns& columns, uint32 i, const uint32 paired,
			uint8* out)
		{
			const __m128 wy = _mm_set1_ps(dy), wyAbove = _mm_set1_ps(1.0f - dy);
			const __m128i zero = _mm_setzero_si128();
			for (; i < paired; ++i)
			{
				const std::size_t at = std::size_t(columns.x0[i]) * 4;
				// The left and right pixel of each row, as 16-bit channels.
				const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + at)), zero);
				const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + at)), zero);
				const __m128 p00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(top, zero)), p10 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(top, zero));
				const __m128 p01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bottom, zero)), p11 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(bottom, zero));
				const __m128 wx = _mm_loadu_ps(&columns.weightRight[std::size_t(i) * 4]);
				const __m128 wxLeft = _mm_loadu_ps(&columns.weightLeft[std::size_t(i) * 4]);
				const __m128 h0 = _mm_add_ps(_mm_mul_ps(wx, p10), _mm_mul_ps(wxLeft, p00));
				const __m128 h1 = _mm_add_ps(_mm_mul_ps(wxLeft, p01), _mm_mul_ps(wx, p11));
				const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(wy, h1), _mm_mul_ps(wyAbove, h0)));
				const int32 pixel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero));
				std::memcpy(out + std::size_t(i) * 4, &pixel, 4);
			}
			return i;
		}

		// The 8 bytes at first in the low half, those at second in the high one.
		__attribute__((target("avx2"), always_inline)) inline __m256i PairAVX2(const uint8* first, const uint8* second)
		{
			const __m256i a = _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(first)));
			const __m256i b = _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(second)));
			return _mm256_blend_epi32(a, b, 0xF0);
		}

		// Two pixels a step: each row's left and right pixel of one in each half of a vector, read as broadcasts and
		// widened by in-lane byte shuffles, which more execution ports run than cross-lane ones.
		__attribute__((target("avx2"))) uint32 HalfRowAVX2(const uint8* r0, const uint8* r1, const float dy, const HalfColumns& columns,
			const uint32 paired, uint8* out)
		{
			const __m256 wy = _mm256_set1_ps(dy), wyAbove = _mm256_set1_ps(1.0f - dy);
			const __m256i left = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1));
			const __m256i right = _mm256_broadcastsi128_si256(_mm_setr_epi8(4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1));
			uint32 i = 0;
			for (; i + 2 <= paired; i += 2)
			{
				const std::size_t a = std::size_t(columns.x0[i]) * 4, b = std::size_t(columns.x0[i + 1]) * 4;
				const __m256i top = PairAVX2(r0 + a, r0 + b), bottom = PairAVX2(r1 + a, r1 + b);
				const __m256 p00 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(top, left));
				const __m256 p10 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(top, right));
				const __m256 p01 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bottom, left));
				const __m256 p11 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bottom, right));
				const __m256 wx = _mm256_loadu_ps(&columns.weightRight[std::size_t(i) * 4]);
				const __m256 wxLeft = _mm256_loadu_ps(&columns.weightLeft[std::size_t(i) * 4]);
				const __m256 h0 = _mm256_add_ps(_mm256_mul_ps(wx, p10), _mm256_mul_ps(wxLeft, p00));
				const __m256 h1 = _mm256_add_ps(_mm256_mul_ps(wxLeft, p01), _mm256_mul_ps(wx, p11));
				const __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(wy, h1), _mm256_mul_ps(wyAbove, h0)));
				const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
				_mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t(i) * 4), _mm_packus_epi16(words, words));
			}
			return i;
		}

		// The 8 bytes at each pointer in a quarter of the vector, in turn.
		__attribute__((target("avx512f"), always_inline)) inline __m512i QuadAVX512(const uint8* p0, const uint8* p1, const uint8* p2,
			const uint8* p3)
		{
			const auto at = [](const uint8* p) {
				long long v;
				std::memcpy(&v, p, 8);
				return v;
			};
			__m512i v = _mm512_set1_epi64(at(p0));
			v = _mm512_mask_set1_epi64(v, 0x0C, at(p1));
			v = _mm512_mask_set1_epi64(v, 0x30, at(p2));
			return _mm512_mask_set1_epi64(v, 0xC0, at(p3));
		}

		// This target has fused multiply-add, and the compiler would fuse a plain product and sum: these round each.
		// The forms with a full mask of lanes, here and below, leave the compiler no unset source to warn of.
		constexpr __mmask16 AllLanes = 0xFFFF;
		__attribute__((target("avx512f"), always_inline)) inline __m512 Mul512(__m512 a, __m512 b)
		{
			return _mm512_maskz_mul_round_ps(AllLanes, a, b, _MM_FROUND_CUR_DIRECTION);
		}
		__attribute__((target("avx512f"), always_inline)) inline __m512 Add512(__m512 a, __m512 b)
		{
			return _mm512_maskz_add_round_ps(AllLanes, a, b, _MM_FROUND_CUR_DIRECTION);
		}
		__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512 Widen512(__m512i bytes, __m512i order)
		{
			return _mm512_maskz_cvtepi32_ps(AllLanes, _mm512_shuffle_epi8(bytes, order));
		}

		// Four pixels a step, as the two-pixel path lays out two.
		__attribute__((target("avx512f,avx512bw"))) uint32 HalfRowAVX512(const uint8* r0, const uint8* r1, const float dy,
			const HalfColumns& columns, const uint32 paired, uint8* out)
		{
			const __m512 wy = _mm512_set1_ps(dy), wyAbove = _mm512_set1_ps(1.0f - dy);
			const __m512i left = _mm512_maskz_broadcast_i32x4(AllLanes, _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1));
			const __m512i right = _mm512_maskz_broadcast_i32x4(AllLanes, _mm_setr_epi8(4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1));
			uint32 i = 0;
			for (; i + 4 <= paired; i += 4)
			{
				const uint32* x = &columns.x0[i];
				const std::size_t a = std::size_t(x[0]) * 4, b = std::size_t(x[1]) * 4, c = std::size_t(x[2]) * 4, d = std::size_t(x[3]) * 4;
				const __m512i top = QuadAVX512(r0 + a, r0 + b, r0 + c, r0 + d), bottom = QuadAVX512(r1 + a, r1 + b, r1 + c, r1 + d);
				const __m512 p00 = Widen512(top, left), p10 = Widen512(top, right), p01 = Widen512(bottom, left), p11 = Widen512(bottom, right);
				const __m512 wx = _mm512_loadu_ps(&columns.weightRight[std::size_t(i) * 4]);
				const __m512 wxLeft = _mm512_loadu_ps(&columns.weightLeft[std::size_t(i) * 4]);
				const __m512 h0 = Add512(Mul512(wx, p10), Mul512(wxLeft, p00));
				const __m512 h1 = Add512(Mul512(wxLeft, p01), Mul512(wx, p11));
				const __m512i v = _mm512_maskz_cvttps_epi32(AllLanes, Add512(Mul512(wy, h1), Mul512(wyAbove, h0)));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(i) * 4), _mm512_maskz_cvtepi32_epi8(AllLanes, v));
			}
			return i;
		}

		// Red and blue exchanged in each 32-bit pixel by shifts and masks.
		std::size_t SwapRBSSE2(uint8* p, std::size_t bytes)
		{
			const __m128i keep = _mm_set1_epi32(int32(0xFF00FF00)), low = _mm_set1_epi32(0xFF);
			std::size_t at = 0;
			for (; at + 16 <= bytes; at += 16)
			{
				const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
				const __m128i r = _mm_and_si128(v, low), b = _mm_and_si128(_mm_srli_epi32(v, 16), low);
				_mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), _mm_or_si128(_mm_and_si128(v, keep), _mm_or_si128(_mm_slli_epi32(r, 16), b)));
			}
			return at;
		}

		__attribute__((target("avx2"))) std::size_t SwapRBAVX2(uint8* p, std::size_t bytes)
		{
			const __m256i order = _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
			std::size_t at = 0;
			for (; at + 32 <= bytes; at += 32)
			{
				const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
				_mm256_storeu_si256(reinterpret_cast<__m256i*>(p + at), _mm256_shuffle_epi8(v, order));
			}
			return at;
		}
#endif

		// The paired columns by the widest vectors the processor has, the rest one by one.
		void HalfRow(const Color* row0, const Color* row1, const float dy, const HalfColumns& columns, const uint32 paired, Color* out)
		{
			uint32 i = 0;
#if defined(__x86_64__)
			const uint8* r0 = &row0->r;
			const uint8* r1 = &row1->r;
			const int32 width = VectorWidth();
			if (width == 512)
				i = HalfRowAVX512(r0, r1, dy, columns, paired, &out->r);
			else if (width == 256)
				i = HalfRowAVX2(r0, r1, dy, columns, paired, &out->r);
			if (width >= 128)
				i = HalfRowSSE2(r0, r1, dy, columns, i, paired, &out->r);
#endif
			for (; i < columns.x0.size(); ++i)
				HalfPixel(row0, row1, dy, columns, i, out[i]);
		}
	}

	namespace detail
	{
		void LimitImageVectorsForTesting(const int32 bits)
		{
#if defined(__x86_64__)
			VectorBits.store(bits);
#else
			(void)bits;
#endif
		}
	}

	Image::Image(const uint32 width, const uint32 height) noexcept
	{
		try
		{
			resize(width, height);
		}
		catch (const std::bad_alloc&)
		{
			clear();
			ReportNoMemory(width, height);
		}
	}

	Image::Image(const uint32 width, const uint32 height, const Color& color) noexcept
	{
		try
		{
			assign(width, height, color);
		}
		catch (const std::bad_alloc&)
		{
			clear();
			ReportNoMemory(width, height);
		}
	}

	Image::Image(const Image& other) noexcept
	{
		*this = other;
	}

	Image::Image(Image&& other) noexcept
		: m_pixels(std::move(other.m_pixels)), m_width(other.m_width), m_height(other.m_height)
	{
		other.m_pixels.clear();
		other.m_width = other.m_height = 0;
	}

	Image::Image(const String& path)
		: Image(Load(path))
	{
	}

	Image::Image(IReader& reader, const ImageFormat format)
		: Image(ImageCodec::Decode(reader, format))
	{
	}

	Image& Image::operator=(const Image& other) noexcept
	{
		if (this == &other)
			return *this;
		try
		{
			m_pixels = other.m_pixels;
			m_width = other.m_width;
			m_height = other.m_height;
		}
		catch (const std::bad_alloc&)
		{
			clear();
			ReportNoMemory(other.m_width, other.m_height);
		}
		return *this;
	}

	Image& Image::operator=(Image&& other) noexcept
	{
		if (this != &other)
		{
			m_pixels = std::move(other.m_pixels);
			m_width = other.m_width;
			m_height = other.m_height;
			other.m_pixels.clear();
			other.m_width = other.m_height = 0;
		}
		return *this;
	}

	Image Image::ForOverwrite(const uint32 width, const uint32 height)
	{
		Image image;
		if (!FitsLimits(width, height) || width == 0 || height == 0)
			return image;
		image.m_pixels.resize(static_cast<std::size_t>(width) * height);
		image.m_width = width;
		image.m_height = height;
		return image;
	}

	void Image::resize(const uint32 width, const uint32 height)
	{
		if (!FitsLimits(width, height))
		{
			clear();
			return;
		}
		if (width == m_width && height == m_height)
			return;
		m_pixels.resize(static_cast<std::size_t>(width) * height, Color(0, 0, 0, 0));
		if (m_pixels.empty())
			m_width = m_height = 0;
		else
		{
			m_width = width;
			m_height = height;
		}
	}

	void Image::assign(const uint32 width, const uint32 height, const Color& color)
	{
		if (!FitsLimits(width, height))
		{
			clear();
			return;
		}
		if (width == m_width && height == m_height)
			return;
		m_pixels.assign(static_cast<std::size_t>(width) * height, color);
		if (m_pixels.empty())
			m_width = m_height = 0;
		else
		{
			m_width = width;
			m_height = height;
		}
	}

	void Image::clear()
	{
		m_pixels.clear();
		m_pixels.shrink_to_fit();
		m_width = m_height = 0;
	}

	void Image::swapRB()
	{
		std::size_t i = 0;
#if defined(__x86_64__)
		// The exchange is bound by memory; wider vectors than these gain nothing.
		const int32 width = VectorWidth();
		uint8* bytes = dataAsUint8();
		std::size_t done = width >= 256 ? SwapRBAVX2(bytes, size_bytes()) : 0;
		if (width >= 128)
			done += SwapRBSSE2(bytes + done, size_bytes() - done);
		i = done / sizeof(Color);
#endif
		for (; i < m_pixels.size(); ++i)
			std::swap(m_pixels[i].r, m_pixels[i].b);
	}

	void Image::scale(const int32 width, const int32 height, const Interpolation interpolation)
	{
		if (isEmpty())
			return;
		const uint32 w = ClampSide(width);
		const uint32 h = ClampSide(height);
		if (w == m_width && h == m_height)
			return;
		Image target = UnsetImage(w, h);
		if (target.isEmpty())
			return;
		ScaleInto(*this, target, interpolation);
		*this = std::move(target);
	}

	Image Image::scaled(const int32 width, const int32 height, const Interpolation interpolation) const
	{
		Image result;
		ImageProcessing::Resize(*this, result, width, height, interpolation);
		return result;
	}

	Image Image::fitted(int32 width, int32 height, const bool allowScaleUp, const Interpolation interpolation) const
	{
		if (isEmpty())
			return Image();
		if (!allowScaleUp)
		{
			width = std::min<int64>(width, m_width);
			height = std::min<int64>(height, m_height);
		}
		const double rh = static_cast<double>(height) / m_height;
		const double rw = static_cast<double>(width) / m_width;
		int32 w = width;
		int32 h = height;
		// The products stay within the box, so the truncation cannot overflow.
		if (rh > rw)
			h = std::max<int32>(static_cast<int32>(std::max(0.0, m_height * rw)), 1);
		else
			w = std::max<int32>(static_cast<int32>(std::max(0.0, m_width * rh)), 1);
		return scaled(w, h, interpolation);
	}

	Image Image::downsampleHalf() const
	{
		if (isEmpty())
			return Image();
		const uint32 nw = std::max<uint32>(m_width / 2, 1);
		const uint32 nh = std::max<uint32>(m_height / 2, 1);
		const float sx = static_cast<float>(m_width - 1) / static_cast<float>(std::max<uint32>(nw - 1, 1));
		const float sy = static_cast<float>(m_height - 1) / static_cast<float>(std::max<uint32>(nh - 1, 1));
		Image result = UnsetImage(nw, nh);
		if (result.isEmpty())
			return result;
		std::optional<HalfColumns> allocated;
		try
		{
			allocated.emplace(nw);
		}
		catch (const std::bad_alloc&)
		{
			ReportNoMemory(nw, nh);
			return Image();
		}
		HalfColumns& columns = *allocated;
		for (uint32 i = 0; i < nw; ++i)
		{
			const float fx = sx * static_cast<float>(i);
			const uint32 x0 = std::min(static_cast<uint32>(fx), m_width - 1);
			columns.set(i, x0, std::min(x0 + 1, m_width - 1), fx - static_cast<float>(x0));
		}
		// Columns whose right neighbour is the next source pixel; those after (at the right edge) repeat the last.
		uint32 paired = 0;
		while (paired < nw && columns.x1[paired] == columns.x0[paired] + 1)
			++paired;
		const auto rows = [&](const cv::Range& range) {
			for (int32 j = range.start; j < range.end; ++j)
			{
				const float fy = sy * static_cast<float>(j);
				const uint32 y0 = std::min(static_cast<uint32>(fy), m_height - 1);
				const uint32 y1 = std::min(y0 + 1, m_height - 1);
				HalfRow((*this)[y0], (*this)[y1], fy - static_cast<float>(y0), columns, paired, result[j]);
			}
		};
		// Large images in bands on the vision library's threads, as its own scaling runs; a mip level of a small
		// texture costs less than waking them.
		if (static_cast<std::size_t>(nw) * nh >= ParallelHalfPixels)
			cv::parallel_for_(cv::Range(0, static_cast<int32>(nh)), rows);
		else
			rows(cv::Range(0, static_cast<int32>(nh)));
		return result;
	}

	MemoryReader Image::encodePNG(const int32 filterFlags) const
	{
		if (isEmpty())
			return MemoryReader();
		MemoryWriter writer;
		if (!ImageCodec::EncodePNG(*this, writer, filterFlags))
			return MemoryReader();
		return writer.retrieve();
	}

	MemoryReader Image::encodeJPEG(const int32 quality) const
	{
		if (isEmpty())
			return MemoryReader();
		MemoryWriter writer;
		if (!ImageCodec::EncodeJPEG(*this, writer, quality))
			return MemoryReader();
		return writer.retrieve();
	}

	bool Image::save(const String& path, ImageFormat format) const
	{
		if (isEmpty())
		{
			LogMessage(LogLevel::Fail, 83, u"Image::save", path);
			return false;
		}
		if (format == ImageFormat::Unknown)
			format = ImageCodec::FormatFromExtension(path);
		return ImageCodec::Save(*this, format, path);
	}

	namespace ImageProcessing
	{
		Interpolation ResolveInterpolation(const Interpolation interpolation, const uint32 srcWidth, const uint32 srcHeight,
			const uint32 dstWidth, const uint32 dstHeight)
		{
			const int32 code = static_cast<int32>(interpolation);
			if (code >= 0 && code < static_cast<int32>(Interpolation::Unspecified))
				return interpolation;
			if (dstWidth < srcWidth / 2 || dstHeight < srcHeight / 2)
				return Interpolation::Area;
			return Interpolation::Lanczos;
		}

		void Resize(const Image& source, Image& destination, const int32 width, const int32 height, const Interpolation interpolation)
		{
			if (source.isEmpty())
			{
				destination.clear();
				return;
			}
			if (&source == &destination)
			{
				destination.scale(width, height, interpolation);
				return;
			}
			const uint32 w = ClampSide(width);
			const uint32 h = ClampSide(height);
			if (w == source.width() && h == source.height())
			{
				destination = source;
				return;
			}
			// The scaling writes every pixel: a destination of another size is replaced rather than filled.
			if (destination.width() != w || destination.height() != h)
				destination = UnsetImage(w, h);
			ScaleInto(source, destination, interpolation);
		}
	}
}
