#include <algorithm>
#include <mutex>
#include <vector>
#include <turbojpeg.h>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "CodecReport.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		// One shared handle per direction, made on first use and kept to the end of the program; one that
		// memory was short for at the first use is made at a later one. The logger encodes from any thread,
		// so each handle is used under its lock.
		class SharedHandle
		{
		public:
			explicit SharedHandle(bool compressor) : m_compressor(compressor) {}
			~SharedHandle()
			{
				if (m_handle)
					tjDestroy(m_handle);
			}
			SharedHandle(const SharedHandle&) = delete;
			SharedHandle& operator=(const SharedHandle&) = delete;

			// Under the lock.
			tjhandle handle()
			{
				if (!m_handle)
					m_handle = m_compressor ? tjInitCompress() : tjInitDecompress();
				return m_handle;
			}
			// After a failed call: the library may leave a handle unusable once one of its own allocations
			// failed inside (every later call then fails), so the next use starts from a new one.
			void reset()
			{
				if (m_handle)
					tjDestroy(m_handle);
				m_handle = nullptr;
			}
			std::mutex& mutex() { return m_mutex; }

		private:
			bool m_compressor;
			tjhandle m_handle = nullptr;
			std::mutex m_mutex;
		};

		SharedHandle& Decompressor()
		{
			static SharedHandle handle(false);
			return handle;
		}

		SharedHandle& Compressor()
		{
			static SharedHandle handle(true);
			return handle;
		}

		Image DecodeWithLibrary(IReader& reader)
		{
			InputBytes data;
			if (!TakeRemaining(reader, data) || data.size > 0xFFFFFFFFu)
				return Image();

			SharedHandle& shared = Decompressor();
			std::lock_guard lock(shared.mutex());
			const tjhandle handle = shared.handle();
			if (!handle)
			{
				detail::ReportDecodeFailure(u"ImageCodec::DecodeJPEG", detail::CodecFailure::OutOfMemory, int64(data.size));
				return Image();
			}
			int width = 0, height = 0, subsampling = 0, colorspace = 0;
			if (tjDecompressHeader3(handle, data.data, static_cast<unsigned long>(data.size), &width, &height, &subsampling, &colorspace) != 0)
			{
				shared.reset();
				return Image();
			}
			if (width <= 0 || height <= 0 || TooLarge(width, height))
				return Image();
			// Huffman coding spends at least a bit on every 8 x 8 block.
			if (!FitsDecodeBudget(uint64(width) * uint64(height), data.size, 512))
				return Image();
			Image image = Image::ForOverwrite(static_cast<uint32>(width), static_cast<uint32>(height));
			// Warnings count too: a truncated file would otherwise come back half grey.
			if (tjDecompress2(handle, data.data, static_cast<unsigned long>(data.size), image.dataAsUint8(),
					width, width * 4, height, TJPF_RGBA, 0) != 0)
			{
				shared.reset();
				return Image();
			}
			return image;
		}

		bool EncodeWithLibrary(const Image& image, IWriter& writer, int32 quality)
		{
			if (image.isEmpty())
				return false;
			quality = std::clamp(quality, 0, 100);
			const int width = static_cast<int>(image.width()), height = static_cast<int>(image.height());
			const unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
			if (capacity == static_cast<unsigned long>(-1))
				return false;
			std::vector<uint8> buffer(capacity);
			unsigned char* out = buffer.data();
			unsigned long size = capacity;
			{
				SharedHandle& shared = Compressor();
				std::lock_guard lock(shared.mutex());
				const tjhandle handle = shared.handle();
				if (!handle)
				{
					detail::ReportEncodeOutOfMemory(u"ImageCodec::EncodeJPEG", image.width(), image.height());
					return false;
				}
				if (tjCompress2(handle, image.dataAsUint8(), width, width * 4, height, TJPF_RGBX,
						&out, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0)
				{
					shared.reset();
					return false;
				}
			}
			return WriteExactly(writer, buffer.data(), size);
		}
	}

	namespace ImageCodec
	{
		Image DecodeJPEG(IReader& reader)
		{
			return detail::GuardDecode(u"ImageCodec::DecodeJPEG", RemainingBytes(reader), [&] { return DecodeWithLibrary(reader); });
		}

		bool EncodeJPEG(const Image& image, IWriter& writer, int32 quality)
		{
			return detail::GuardEncode(u"ImageCodec::EncodeJPEG", image.width(), image.height(), [&] { return EncodeWithLibrary(image, writer, quality); });
		}
	}
}
