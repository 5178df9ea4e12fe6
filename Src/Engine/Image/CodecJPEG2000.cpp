/*
 * Converts pictures to and from JPEG 2000 in the JP2 container through OpenJPEG. Decoding loads
 * the rest of the reader into memory, checks the header's size before the samples are decoded,
 * then reduces the components to opaque 8-bit pixels. Encoding copies all four channels into the
 * library's image and collects the output in memory. Both directions hand the library a
 * MemoryStream as user data for the callbacks, and Resources frees the library's objects on early
 * returns as well.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>
#include <openjpeg.h>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "CodecReport.hpp"
#include "ImageCodec.hpp"

// OpenJPEG 2 has no memory stream of its own: these callbacks read from and write to a buffer.
namespace tvl
{
	namespace
	{
		struct MemoryStream
		{
			// Not owned. Reading stays within its size; writing grows it, and pos may lie before
			// its end after a seek back.
			std::vector<uint8>* bytes = nullptr;
			std::size_t pos = 0;
		};

		OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			// OpenJPEG takes this value, not 0, as the end of the stream. A request that runs past
			// the end gets the bytes that are left.
			if (s->pos >= s->bytes->size())
				return static_cast<OPJ_SIZE_T>(-1);
			const std::size_t n = std::min<std::size_t>(count, s->bytes->size() - s->pos);
			std::memcpy(buffer, s->bytes->data() + s->pos, n);
			s->pos += n;
			return n;
		}

		// The codec is C: a buffer that cannot grow is a failed write, never an exception through it.
		bool Grow(MemoryStream& s, std::size_t size) noexcept
		{
			try
			{
				// Never shrinks: a write after a seek back overwrites bytes and must not cut off
				// those behind it.
				if (size > s.bytes->size())
					s.bytes->resize(size);
				return true;
			}
			catch (const std::bad_alloc&)
			{
				detail::CodecReport::Note(detail::CodecFailure::OutOfMemory);
				return false;
			}
		}

		OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T count, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			if (!Grow(*s, s->pos + count))
				return static_cast<OPJ_SIZE_T>(-1);
			std::memcpy(s->bytes->data() + s->pos, buffer, count);
			s->pos += count;
			return count;
		}

		OPJ_OFF_T StreamSkipRead(OPJ_OFF_T count, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			const int64 target = static_cast<int64>(s->pos) + count;
			if (target < 0 || static_cast<uint64>(target) > s->bytes->size())
				return -1;
			s->pos = static_cast<std::size_t>(target);
			return count;
		}

		OPJ_OFF_T StreamSkipWrite(OPJ_OFF_T count, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			const int64 target = static_cast<int64>(s->pos) + count;
			if (target < 0)
				return -1;
			// Skipping past the end makes the gap real, since resize fills it with zeros: skipping
			// 10 from an end at 50 leaves a size of 60.
			if (!Grow(*s, static_cast<std::size_t>(target)))
				return -1;
			s->pos = static_cast<std::size_t>(target);
			return count;
		}

		OPJ_BOOL StreamSeekRead(OPJ_OFF_T pos, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			if (pos < 0 || static_cast<uint64>(pos) > s->bytes->size())
				return OPJ_FALSE;
			s->pos = static_cast<std::size_t>(pos);
			return OPJ_TRUE;
		}

		OPJ_BOOL StreamSeekWrite(OPJ_OFF_T pos, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			if (pos < 0)
				return OPJ_FALSE;
			if (!Grow(*s, static_cast<std::size_t>(pos)))
				return OPJ_FALSE;
			s->pos = static_cast<std::size_t>(pos);
			return OPJ_TRUE;
		}

		void QuietMessage(const char*, void*) {}

		void SetQuiet(opj_codec_t* codec)
		{
			opj_set_info_handler(codec, QuietMessage, nullptr);
			opj_set_warning_handler(codec, QuietMessage, nullptr);
			opj_set_error_handler(codec, QuietMessage, nullptr);
		}

		opj_stream_t* CreateStream(MemoryStream& memory, bool input)
		{
			opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
			if (!stream)
				return nullptr;
			// The stream gets a bare pointer and no free function, so memory stays the caller's
			// and must outlive every use of the stream.
			opj_stream_set_user_data(stream, &memory, nullptr);
			if (input)
			{
				// Tells the library how much input there is, from which it works out how many
				// bytes are left.
				opj_stream_set_user_data_length(stream, memory.bytes->size());
				opj_stream_set_read_function(stream, StreamRead);
				opj_stream_set_skip_function(stream, StreamSkipRead);
				opj_stream_set_seek_function(stream, StreamSeekRead);
			}
			else
			{
				opj_stream_set_write_function(stream, StreamWrite);
				opj_stream_set_skip_function(stream, StreamSkipWrite);
				opj_stream_set_seek_function(stream, StreamSeekWrite);
			}
			return stream;
		}

		struct Resources
		{
			opj_codec_t* codec = nullptr;
			opj_stream_t* stream = nullptr;
			opj_image_t* image = nullptr;

			~Resources()
			{
				if (stream) opj_stream_destroy(stream);
				if (codec) opj_destroy_codec(codec);
				if (image) opj_image_destroy(image);
			}
		};

		// Brings a sample to 8 bits. A signed one is first moved up by half its range, so -128 at
		// 8 bits becomes 0. Deeper ones are shifted down and rounded by the highest bit dropped:
		// at 12 bits 2056 gives 129, and 4095 gives 256, which the clamp brings to 255.
		uint8 ToByte(int64 v, const opj_image_comp_t& comp)
		{
			if (comp.sgnd)
				v += int64(1) << (comp.prec - 1);
			if (comp.prec > 8)
				v = (v >> (comp.prec - 8)) + ((v >> (comp.prec - 9)) & 1);
			return static_cast<uint8>(std::clamp<int64>(v, 0, 255));
		}

		bool UsableComponent(const opj_image_comp_t& comp)
		{
			// The bounds on prec keep the shift counts in ToByte valid, and the sizes above zero
			// keep comp.w - 1 and comp.h - 1 from wrapping.
			return comp.data && comp.w > 0 && comp.h > 0 && comp.prec >= 1 && comp.prec <= 31;
		}

		Image DecodeWithLibrary(IReader& reader)
		{
			std::vector<uint8> data;
			if (!ReadRemaining(reader, data))
				return Image();

			Resources r;
			opj_dparameters_t parameters;
			opj_set_default_decoder_parameters(&parameters);
			r.codec = opj_create_decompress(OPJ_CODEC_JP2);
			if (!r.codec)
				return Image();
			SetQuiet(r.codec);
			if (!opj_setup_decoder(r.codec, &parameters))
				return Image();
			MemoryStream memory{ &data, 0 };
			r.stream = CreateStream(memory, true);
			if (!r.stream || !opj_read_header(r.stream, r.codec, &r.image) || !r.image)
				return Image();
			// The header's extent is checked before the codec allocates the samples.
			if (r.image->x1 <= r.image->x0 || r.image->y1 <= r.image->y0 || r.image->numcomps < 1
				|| TooLarge(r.image->x1 - r.image->x0, r.image->y1 - r.image->y0))
				return Image();
			// The codec allocates every component it decodes: more than colour and alpha is of no use,
			// and a picture larger than the data can plausibly hold is refused before decoding.
			const uint64 pixels = uint64(r.image->x1 - r.image->x0) * (r.image->y1 - r.image->y0);
			if (r.image->numcomps > 4 || !FitsDecodeBudget(pixels, data.size(), 1024))
				return Image();
			if (!opj_decode(r.codec, r.stream, r.image) || !opj_end_decompress(r.codec, r.stream))
				return Image();

			const opj_image_t& img = *r.image;
			const opj_image_comp_t& c0 = img.comps[0];
			// The output takes the size of component 0, which with subsampling can differ from the
			// header's extent, so its sides are checked again.
			if (!UsableComponent(c0) || c0.w > Image::MaxSide || c0.h > Image::MaxSide)
				return Image();
			// Grey files repeat component 0; subsampled colour components are sampled at the
			// matching place of their own smaller grid.
			const bool colour = img.numcomps >= 3 && UsableComponent(img.comps[1]) && UsableComponent(img.comps[2]);
			// A file with two components counts as grey. A fourth component is not used, and the
			// pixels come out opaque.
			const opj_image_comp_t* comps[3] = { &c0, colour ? &img.comps[1] : &c0, colour ? &img.comps[2] : &c0 };

			Image image = Image::ForOverwrite(c0.w, c0.h);
			for (uint32 y = 0; y < c0.h; ++y)
			{
				Color* row = image[y];
				for (uint32 x = 0; x < c0.w; ++x)
				{
					uint8 v[3];
					for (int c = 0; c < 3; ++c)
					{
						const opj_image_comp_t& comp = *comps[c];
						// Scales the position to the component's own grid: with 640 columns in
						// component 0 and 320 here, x 101 reads column 50.
						const std::size_t cx = std::min<std::size_t>(std::size_t(x) * comp.w / c0.w, comp.w - 1);
						const std::size_t cy = std::min<std::size_t>(std::size_t(y) * comp.h / c0.h, comp.h - 1);
						v[c] = ToByte(comp.data[cy * comp.w + cx], comp);
					}
					row[x] = Color(v[0], v[1], v[2], 255);
				}
			}
			return image;
		}

		bool EncodeWithLibrary(const Image& image, IWriter& writer, double rate)
		{
			rate = std::clamp(rate, 0.0, 1000.0);
			if (image.isEmpty())
				return false;
			const uint32 w = image.width(), h = image.height();
			opj_image_cmptparm_t params[4];
			std::memset(params, 0, sizeof(params));
			for (opj_image_cmptparm_t& p : params)
			{
				p.dx = p.dy = 1;
				p.w = w;
				p.h = h;
				p.x0 = p.y0 = 0;
				p.prec = 8;
				p.sgnd = 0;
			}
			Resources r;
			r.image = opj_image_create(4, params, OPJ_CLRSPC_SRGB);
			if (!r.image)
				return false;
			r.image->x0 = r.image->y0 = 0;
			r.image->x1 = w;
			r.image->y1 = h;
			const uint8* src = image.dataAsUint8();
			for (std::size_t i = 0; i < image.num_pixels(); ++i)
				for (int c = 0; c < 4; ++c)
					r.image->comps[c].data[i] = src[i * 4 + c];

			opj_cparameters_t parameters;
			// The defaults ask for 6 resolution levels, which the loop below lowers for small
			// pictures: a smaller side of 10 ends at 4, since 1 << 3 is 8 but 1 << 4 is 16.
			opj_set_default_encoder_parameters(&parameters);
			parameters.tcp_numlayers = 1;
			// This is a compression ratio, so a larger rate makes a smaller file; 0 asks for no
			// limit.
			parameters.tcp_rates[0] = static_cast<float>(rate);
			parameters.cp_disto_alloc = 1;
			// Applies the colour transform to the first three components; alpha is coded on its
			// own.
			parameters.tcp_mct = 1;
			// The codec refuses more resolution levels than the smaller side can halve into.
			while (parameters.numresolution > 1 && (1u << (parameters.numresolution - 1)) > std::min(w, h))
				--parameters.numresolution;

			r.codec = opj_create_compress(OPJ_CODEC_JP2);
			if (!r.codec)
				return false;
			SetQuiet(r.codec);
			if (!opj_setup_encoder(r.codec, &parameters, r.image))
				return false;
			std::vector<uint8> bytes;
			MemoryStream memory{ &bytes, 0 };
			r.stream = CreateStream(memory, false);
			if (!r.stream)
				return false;
			if (!opj_start_compress(r.codec, r.image, r.stream) || !opj_encode(r.codec, r.stream) || !opj_end_compress(r.codec, r.stream))
				return false;
			// The stream buffers its writes; destroying it hands the rest to the callbacks.
			opj_stream_destroy(r.stream);
			// Cleared so that the destructor of r does not destroy the stream a second time.
			r.stream = nullptr;
			// The writer gets its first byte here, so an encode that failed above has written
			// nothing.
			return WriteExactly(writer, bytes.data(), bytes.size());
		}
	}

	namespace ImageCodec
	{
		Image DecodeJPEG2000(IReader& reader)
		{
			return detail::GuardDecode(u"ImageCodec::DecodeJPEG2000", RemainingBytes(reader), [&] { return DecodeWithLibrary(reader); });
		}

		bool EncodeJPEG2000(const Image& image, IWriter& writer, double rate)
		{
			return detail::GuardEncode(u"ImageCodec::EncodeJPEG2000", image.width(), image.height(),
				[&] { return EncodeWithLibrary(image, writer, rate); });
		}
	}
}
