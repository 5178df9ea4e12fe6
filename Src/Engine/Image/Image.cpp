#include "Image.hpp"
#include <algorithm>
#include <cmath>
#include <new>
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
		for (Color& c : m_pixels)
			std::swap(c.r, c.b);
	}

	void Image::scale(const int32 width, const int32 height, const Interpolation interpolation)
	{
		if (isEmpty())
			return;
		const uint32 w = ClampSide(width);
		const uint32 h = ClampSide(height);
		if (w == m_width && h == m_height)
			return;
		Image target(w, h);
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
		Image result(nw, nh);
		if (result.isEmpty())
			return result;
		for (uint32 j = 0; j < nh; ++j)
		{
			const float fy = sy * static_cast<float>(j);
			const uint32 y0 = std::min(static_cast<uint32>(fy), m_height - 1);
			const uint32 y1 = std::min(y0 + 1, m_height - 1);
			const float dy = fy - static_cast<float>(y0);
			for (uint32 i = 0; i < nw; ++i)
			{
				const float fx = sx * static_cast<float>(i);
				const uint32 x0 = std::min(static_cast<uint32>(fx), m_width - 1);
				const uint32 x1 = std::min(x0 + 1, m_width - 1);
				const float dx = fx - static_cast<float>(x0);
				const uint8* p00 = &(*this)[y0][x0].r;
				const uint8* p10 = &(*this)[y0][x1].r;
				const uint8* p01 = &(*this)[y1][x0].r;
				const uint8* p11 = &(*this)[y1][x1].r;
				uint8* out = &result[j][i].r;
				for (int c = 0; c < 4; ++c)
				{
					const float v = dy * ((1.0f - dx) * p01[c] + dx * p11[c]) + (1.0f - dy) * (dx * p10[c] + (1.0f - dx) * p00[c]);
					out[c] = static_cast<uint8>(std::clamp(v, 0.0f, 255.0f));
				}
			}
		}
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
			destination.resize(w, h);
			ScaleInto(source, destination, interpolation);
		}
	}
}
