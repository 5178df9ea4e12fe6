/*
 * Computes the magnitude spectrum of 256 to 16384 real samples. init must come first, as it builds
 * the twiddle and order tables and the work buffers. The analyze methods fill the start of m_re
 * and call transform, which runs the stages in place, turns the values into magnitudes and sorts
 * them by frequency into m_out. The buffers are shared by all calls, so a result handed out from
 * m_out is overwritten by the next analysis, and one object can't serve two threads at once.
 */
#include "CFFT.hpp"
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <xmmintrin.h>
#include "Sound.hpp"
#include "Wave.hpp"

namespace tvl
{
	namespace
	{
		constexpr uint32 SizeCount = 7;   // N = 256 .. 16384

		uint32 PointsOf(FFTSampleLength n) { return CFFT::MinPoints << uint32(n); }
		bool Valid(FFTSampleLength n) { return uint32(n) < SizeCount; }

		// Offset of stage size M in the twiddle block: 6 M / 4 floats for each smaller size.
		std::size_t TwiddleOffset(uint32 size)
		{
			// Size 8 starts at 0, size 16 at 12 and size 32 at 12 + 24 = 36.
			std::size_t offset = 0;
			for (uint32 m = 8; m < size; m <<= 1)
				offset += std::size_t(m) / 4 * 6;
			return offset;
		}

		std::size_t OrderOffset(uint32 points)
		{
			std::size_t offset = 0;
			for (uint32 m = CFFT::MinPoints; m < points; m <<= 1)
				offset += m;
			return offset;
		}

		// Frequency k of an N-point stage ends up in sub-block k mod 4, as frequency k / 4 of the next.
		uint32 Landing(uint32 k, uint32 points)
		{
			// With 8 points, k = 5 goes to sub-block 1 of width 2 and there to place 1, so to
			// index 3. The recursion ends at 1 or 2 points, where the order is already natural.
			if (points <= 2)
				return k;
			const uint32 quarter = points / 4;
			return (k % 4) * quarter + Landing(k / 4, quarter);
		}
	}

	ITovelFFT* ITovelFFT::Create()
	{
		return new CFFT();
	}

	bool CFFT::init()
	{
		// The offset of the size after the largest one is the length of the whole table.
		m_twiddles.assign(TwiddleOffset(MaxPoints * 2), 0.0f);
		for (uint32 m = 8; m <= MaxPoints; m <<= 1)
		{
			float* t = m_twiddles.data() + TwiddleOffset(m);
			const uint32 q = m / 4;
			for (uint32 k = 1; k <= 3; ++k)
				for (uint32 j = 0; j < q; ++j)
				{
					const double a = 2.0 * std::numbers::pi * double(k) * double(j) / double(m);
					t[(2 * (k - 1)) * q + j] = float(std::cos(a));
					t[(2 * (k - 1) + 1) * q + j] = float(-std::sin(a));
				}
		}
		m_order.assign(OrderOffset(MaxPoints * 2), 0);
		for (uint32 n = MinPoints; n <= MaxPoints; n <<= 1)
		{
			uint16* order = m_order.data() + OrderOffset(n);
			for (uint32 k = 0; k < n; ++k)
				order[k] = uint16(Landing(k, n));
		}
		m_re.assign(MaxPoints, 0.0f);
		m_im.assign(MaxPoints, 0.0f);
		m_out.assign(MaxPoints, 0.0f);
		return true;
	}

	const float* CFFT::twiddles(uint32 size) const
	{
		return m_twiddles.data() + TwiddleOffset(size);
	}

	void CFFT::radix4Stage(uint32 points, uint32 size)
	{
		// Each block splits into quarters a, b, c and d, which are replaced in place by the inputs
		// of four independent transforms of a quarter of the size.
		const uint32 q = size / 4;
		const float* t = twiddles(size);
		const float *c1 = t, *s1 = t + q, *c2 = t + 2 * q, *s2 = t + 3 * q, *c3 = t + 4 * q, *s3 = t + 5 * q;
		for (uint32 block = 0; block < points; block += size)
		{
			float* r0 = m_re.data() + block;
			float* i0 = m_im.data() + block;
			float *r1 = r0 + q, *r2 = r0 + 2 * q, *r3 = r0 + 3 * q;
			float *i1 = i0 + q, *i2 = i0 + 2 * q, *i3 = i0 + 3 * q;
			uint32 j = 0;
			// Quarters are powers of two, so this loop covers them fully except at size 8, where q
			// = 2 leaves everything to the scalar loop below.
			for (; j + 4 <= q; j += 4)
			{
				// All four quarters are read before the first store, because the results overwrite
				// them.
				const __m128 ar = _mm_loadu_ps(r0 + j), ai = _mm_loadu_ps(i0 + j);
				const __m128 br = _mm_loadu_ps(r1 + j), bi = _mm_loadu_ps(i1 + j);
				const __m128 cr = _mm_loadu_ps(r2 + j), ci = _mm_loadu_ps(i2 + j);
				const __m128 dr = _mm_loadu_ps(r3 + j), di = _mm_loadu_ps(i3 + j);
				const __m128 sacr = _mm_add_ps(ar, cr), saci = _mm_add_ps(ai, ci);
				const __m128 dacr = _mm_sub_ps(ar, cr), daci = _mm_sub_ps(ai, ci);
				const __m128 sbdr = _mm_add_ps(br, dr), sbdi = _mm_add_ps(bi, di);
				const __m128 dbdr = _mm_sub_ps(br, dr), dbdi = _mm_sub_ps(bi, di);
				_mm_storeu_ps(r0 + j, _mm_add_ps(sacr, sbdr));
				_mm_storeu_ps(i0 + j, _mm_add_ps(saci, sbdi));
				// y1 = (a - c) - i (b - d), y2 = (a + c) - (b + d), y3 = (a - c) + i (b - d), each times its twiddle.
				const __m128 y1r = _mm_add_ps(dacr, dbdi), y1i = _mm_sub_ps(daci, dbdr);
				const __m128 y2r = _mm_sub_ps(sacr, sbdr), y2i = _mm_sub_ps(saci, sbdi);
				const __m128 y3r = _mm_sub_ps(dacr, dbdi), y3i = _mm_add_ps(daci, dbdr);
				const __m128 w1r = _mm_loadu_ps(c1 + j), w1i = _mm_loadu_ps(s1 + j);
				const __m128 w2r = _mm_loadu_ps(c2 + j), w2i = _mm_loadu_ps(s2 + j);
				const __m128 w3r = _mm_loadu_ps(c3 + j), w3i = _mm_loadu_ps(s3 + j);
				_mm_storeu_ps(r1 + j, _mm_sub_ps(_mm_mul_ps(y1r, w1r), _mm_mul_ps(y1i, w1i)));
				_mm_storeu_ps(i1 + j, _mm_add_ps(_mm_mul_ps(y1r, w1i), _mm_mul_ps(y1i, w1r)));
				_mm_storeu_ps(r2 + j, _mm_sub_ps(_mm_mul_ps(y2r, w2r), _mm_mul_ps(y2i, w2i)));
				_mm_storeu_ps(i2 + j, _mm_add_ps(_mm_mul_ps(y2r, w2i), _mm_mul_ps(y2i, w2r)));
				_mm_storeu_ps(r3 + j, _mm_sub_ps(_mm_mul_ps(y3r, w3r), _mm_mul_ps(y3i, w3i)));
				_mm_storeu_ps(i3 + j, _mm_add_ps(_mm_mul_ps(y3r, w3i), _mm_mul_ps(y3i, w3r)));
			}
			for (; j < q; ++j)
			{
				const float sacr = r0[j] + r2[j], saci = i0[j] + i2[j];
				const float dacr = r0[j] - r2[j], daci = i0[j] - i2[j];
				const float sbdr = r1[j] + r3[j], sbdi = i1[j] + i3[j];
				const float dbdr = r1[j] - r3[j], dbdi = i1[j] - i3[j];
				r0[j] = sacr + sbdr;
				i0[j] = saci + sbdi;
				const float y1r = dacr + dbdi, y1i = daci - dbdr;
				const float y2r = sacr - sbdr, y2i = saci - sbdi;
				const float y3r = dacr - dbdi, y3i = daci + dbdr;
				r1[j] = y1r * c1[j] - y1i * s1[j];
				i1[j] = y1r * s1[j] + y1i * c1[j];
				r2[j] = y2r * c2[j] - y2i * s2[j];
				i2[j] = y2r * s2[j] + y2i * c2[j];
				r3[j] = y3r * c3[j] - y3i * s3[j];
				i3[j] = y3r * s3[j] + y3i * c3[j];
			}
		}
	}

	FFTResult CFFT::transform(uint32 points, uint32 sampleRate)
	{
		// The input is real, and m_im still holds values of the previous transform.
		std::fill_n(m_im.begin(), points, 0.0f);
		uint32 size = points;
		// 256 points run stages 256, 64 and 16 and leave size 4; 512 points run 512, 128, 32 and 8
		// and leave size 2.
		for (; size >= 8; size /= 4)
			radix4Stage(points, size);
		float* re = m_re.data();
		float* im = m_im.data();
		if (size == 4)
		{
			// The last radix-4 stage needs no twiddles.
			for (uint32 b = 0; b < points; b += 4)
			{
				const float sacr = re[b] + re[b + 2], saci = im[b] + im[b + 2];
				const float dacr = re[b] - re[b + 2], daci = im[b] - im[b + 2];
				const float sbdr = re[b + 1] + re[b + 3], sbdi = im[b + 1] + im[b + 3];
				const float dbdr = re[b + 1] - re[b + 3], dbdi = im[b + 1] - im[b + 3];
				re[b] = sacr + sbdr, im[b] = saci + sbdi;
				re[b + 1] = dacr + dbdi, im[b + 1] = daci - dbdr;
				re[b + 2] = sacr - sbdr, im[b + 2] = saci - sbdi;
				re[b + 3] = dacr - dbdi, im[b + 3] = daci + dbdr;
			}
		}
		else
		{
			for (uint32 b = 0; b < points; b += 2)
			{
				const float ar = re[b], ai = im[b];
				re[b] = ar + re[b + 1], im[b] = ai + im[b + 1];
				re[b + 1] = ar - re[b + 1], im[b + 1] = ai - im[b + 1];
			}
		}

		// A sine of amplitude A on an exact frequency sums to A * points / 2, so this scale gives
		// back A; a constant offset shows up doubled at index 0.
		const float scale = 2.0f / float(points);
		for (uint32 k = 0; k < points; ++k)
			re[k] = scale * std::sqrt(re[k] * re[k] + im[k] * im[k]);
		const uint16* order = m_order.data() + OrderOffset(points);
		for (uint32 k = 0; k < points; ++k)
			m_out[k] = re[order[k]];
		// Only half the points are reported, as the upper half mirrors the lower for real input.
		// 44100 Hz over 4096 points gives steps of about 10.8 Hz.
		return { double(sampleRate) / double(points), points / 2, sampleRate, m_out.data() };
	}

	FFTResult CFFT::analyze(const float* samples, uint32 count, uint32 sampleRate, FFTSampleLength n)
	{
		if (!Valid(n) || m_re.empty() || !samples || count != PointsOf(n))
			return {};
		std::copy_n(samples, count, m_re.begin());
		return transform(count, sampleRate);
	}

	FFTResult CFFT::analyzeWave(const Wave& wave, uint32 position, FFTSampleLength n)
	{
		if (!Valid(n) || m_re.empty())
			return {};
		const uint32 points = PointsOf(n);
		// Signed 64-bit, since position may be smaller than points. Position 5000 with 4096 points
		// reads frames 903 to 4998; near the beginning the window is held at frame 0.
		const int64 wanted = int64(position) - int64(points) - 1;
		const std::size_t start = std::size_t(std::max<int64>(wanted, 0));
		const std::size_t end = std::min(wave.size(), start + points);
		std::size_t i = 0;
		// The channels are summed in 32 bits and scaled as their mean over 32768: two channels at
		// 16384 give 0.5.
		for (std::size_t f = start; f < end; ++f, ++i)
			m_re[i] = float(int32(wave[f].left) + int32(wave[f].right)) * (1.0f / 65536.0f);
		// Where the wave ends early, m_re would otherwise keep magnitudes of the previous
		// transform.
		std::fill(m_re.begin() + std::ptrdiff_t(i), m_re.begin() + points, 0.0f);
		return transform(points, wave.samplingRate());
	}

	FFTResult CFFT::analyzeSound(const Sound& sound, FFTSampleLength n)
	{
		if (!Valid(n))
			return {};
		// Half a window ahead puts the playing position near the middle: 10000 with 4096 points
		// reads frames 7951 to 12046.
		return analyzeWave(sound.getWave(), uint32(sound.posSample() + PointsOf(n) / 2), n);
	}
}
