/*
 * Decodes MP3 data from a reader into a stereo Wave through libmpg123, whose functions are looked
 * up in a DLL at run time. init fills a table of function pointers and starts the library; until
 * it has succeeded, decode returns an empty Wave. decode goes through the stream twice with one
 * handle: a scan through the reader callbacks gives the length of the Wave, then the same bytes
 * are fed in chunks and the decoded frames are copied in. A failed setup gives an empty Wave,
 * while a stream that breaks off midway keeps what was decoded.
 */
#include "CMP3.hpp"
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>
#define MPG123_NO_LARGENAME
#include <mpg123.h>
#include "WaveCodec.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/IReader.hpp"
#include "../Foundation/ReaderCallbacks.hpp"

namespace tvl
{
	// The pointer types come from the prototypes in mpg123.h. decltype does not evaluate its
	// operand, so naming the functions here creates no link-time dependency on the library.
	struct MP3Api
	{
		decltype(&mpg123_init) init = nullptr;
		decltype(&mpg123_new) create = nullptr;
		decltype(&mpg123_delete) destroy = nullptr;
		decltype(&mpg123_exit) exit = nullptr;
		decltype(&mpg123_param) param = nullptr;
		decltype(&mpg123_rates) rates = nullptr;
		decltype(&mpg123_format) format = nullptr;
		decltype(&mpg123_open_feed) openFeed = nullptr;
		decltype(&mpg123_feed) feed = nullptr;
		decltype(&mpg123_decode_frame) decodeFrame = nullptr;
		decltype(&mpg123_getformat) getFormat = nullptr;
		decltype(&mpg123_scan) scan = nullptr;
		decltype(&mpg123_length) length = nullptr;
		decltype(&mpg123_open) open = nullptr;
		decltype(&mpg123_open_handle) openHandle = nullptr;
		decltype(&mpg123_replace_reader_handle) replaceReaderHandle = nullptr;
		decltype(&mpg123_close) close = nullptr;
		decltype(&mpg123_info) info = nullptr;
		// Set only after mpg123_init succeeds, so that the destructor calls exit only for a
		// library that was started.
		bool initialised = false;
	};

	ITovelMP3* ITovelMP3::Create()
	{
		return new CMP3();
	}

	namespace
	{
		// The source is the pointer given to openHandle. It must have been an IReader* when it
		// became void*, because the cast here goes straight back to that type.
		ssize_t ReadCallback(void* source, void* buffer, size_t count)
		{
			return ssize_t(ReadForCallback(*static_cast<IReader*>(source), buffer, count));
		}

		off_t SeekCallback(void* source, off_t offset, int origin)
		{
			return off_t(SeekForCallback(*static_cast<IReader*>(source), offset, origin));
		}

		// Closing the handle after the scan must leave the reader alone: it belongs to the caller,
		// and the second pass still reads from it.
		void CleanupCallback(void*) {}
	}

	CMP3::CMP3() : m_api(new MP3Api()) {}

	CMP3::~CMP3()
	{
		// m_library is destroyed after this body, so the exit pointer still leads into a loaded
		// library here.
		if (m_api->initialised)
			m_api->exit();
		delete m_api;
	}

	bool CMP3::init()
	{
		if (!m_library.open("engine/dll/libmpg123/libmpg123.dll"))
			return false;
		MP3Api& a = *m_api;
		const auto Resolve = [&](auto& function, const char* name) {
			// decltype(function) is a reference to the table field, and stripping the reference
			// leaves the pointer type to look up.
			function = m_library.function<std::remove_reference_t<decltype(function)>>(name);
			return function != nullptr;
		};
		// The chain stops at the first name not found, and no library function is called unless
		// the whole table is filled.
		const bool resolved = Resolve(a.init, "mpg123_init") && Resolve(a.create, "mpg123_new")
			&& Resolve(a.destroy, "mpg123_delete") && Resolve(a.exit, "mpg123_exit")
			&& Resolve(a.param, "mpg123_param") && Resolve(a.rates, "mpg123_rates")
			&& Resolve(a.format, "mpg123_format") && Resolve(a.openFeed, "mpg123_open_feed")
			&& Resolve(a.feed, "mpg123_feed") && Resolve(a.decodeFrame, "mpg123_decode_frame")
			&& Resolve(a.getFormat, "mpg123_getformat") && Resolve(a.scan, "mpg123_scan")
			&& Resolve(a.length, "mpg123_length") && Resolve(a.open, "mpg123_open")
			&& Resolve(a.openHandle, "mpg123_open_handle")
			&& Resolve(a.replaceReaderHandle, "mpg123_replace_reader_handle")
			&& Resolve(a.close, "mpg123_close") && Resolve(a.info, "mpg123_info");
		if (!resolved)
			return false;
		if (a.init() != MPG123_OK)
			return false;
		a.initialised = true;
		Log(LogLevel::Info, u"MP3 デコーダーは libmpg123 を使用します。");
		m_available = true;
		return true;
	}

	Wave CMP3::decode(IReader& reader)
	{
		if (!m_available)
			return Wave();
		const MP3Api& a = *m_api;
		mpg123_handle* h = a.create(nullptr, nullptr);
		if (!h)
			return Wave();
		// Destroys the handle on each way out below, including the early returns and the exception
		// path.
		struct Release
		{
			const MP3Api& a;
			mpg123_handle* h;
			~Release() { a.destroy(h); }
		} release{ a, h };

		// A limit of -1 lets the decoder search through any amount of junk for the next frame
		// instead of giving up.
		a.param(h, MPG123_RESYNC_LIMIT, -1, 0.0);
		// ID3v2 tags are skipped, not parsed: the library would allocate a tag at the size its header claims,
		// wherever in the stream one turns up, and the decoder needs nothing from them.
		if (a.param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_SEEKBUFFER | MPG123_FUZZY | MPG123_SKIP_ID3V2, 0.0) != MPG123_OK
			|| a.param(h, MPG123_INDEX_SIZE, -1, 0.0) != MPG123_OK)
			return Wave();
		// The copy loop below reads the output as int16, so signed 16-bit output is requested for
		// each rate the library lists, in mono and stereo.
		const long* rates = nullptr;
		size_t rateCount = 0;
		a.rates(&rates, &rateCount);
		for (size_t i = 0; i < rateCount; ++i)
			if (a.format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
				return Wave();
		if (a.replaceReaderHandle(h, ReadCallback, SeekCallback, CleanupCallback) != MPG123_OK || !reader.isOpened())
			return Wave();

		// The length pass: the Wave is allocated once, at its exact length.
		if (a.openHandle(h, &reader) != MPG123_OK)
			return Wave();
		const bool scanned = a.scan(h) == MPG123_OK;
		const off_t frames = scanned ? a.length(h) : -1;
		a.close(h);
		if (frames < 1 || a.openFeed(h) != MPG123_OK)
			return Wave();

		// The scan has moved the reader, and the feed pass needs the stream from its first byte.
		reader.setPos(0);
		Wave wave;
		try
		{
			// 44100 only holds until the first MPG123_NEW_FORMAT result brings the stream's own
			// rate.
			wave = Wave(std::size_t(frames), 44100);
			std::vector<uint8> chunk(65536);
			std::size_t cursor = 0;
			int channels = 2;
			for (;;)
			{
				const int64 got = reader.read(chunk.data(), int64(chunk.size()));
				if (got <= 0)
					break;
				if (a.feed(h, chunk.data(), size_t(got)) == MPG123_ERR)
					break;
				int result;
				// One chunk can hold many frames, so decoding repeats until the library asks for
				// more input. A format change delivers no samples but must not end the loop.
				do
				{
					off_t frameNumber = 0;
					unsigned char* audio = nullptr;
					size_t bytes = 0;
					result = a.decodeFrame(h, &frameNumber, &audio, &bytes);
					if (result == MPG123_NEW_FORMAT)
					{
						long rate = 0;
						int encoding = 0;
						a.getFormat(h, &rate, &channels, &encoding);
						wave.setSamplingRate(uint32(std::clamp<long>(rate, 0, 0x7FFFFFFF)));
					}
					if (result == MPG123_OK && audio && bytes > 0)
					{
						// A sample takes two bytes per channel: 4608 bytes of stereo are 4608 / (2
						// * 2) = 1152 samples.
						const std::size_t count = bytes / (2 * std::size_t(channels));
						// cursor never passes the size, so the subtraction cannot wrap. A stream
						// that decodes to more samples than the scan counted is given up rather
						// than written past the end.
						if (count > wave.size() - cursor)
							return Wave();
						const int16* s = reinterpret_cast<const int16*>(audio);
						for (std::size_t i = 0; i < count; ++i)
							wave[cursor + i] = channels == 2 ? WaveSample{ s[2 * i], s[2 * i + 1] } : WaveSample{ s[i], s[i] };
						cursor += count;
					}
				} while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
				// Any other result, an error or the end of the stream, stops the feeding, and the
				// samples copied so far are kept.
				if (result != MPG123_NEED_MORE)
					break;
			}
		}
		catch (const std::bad_alloc&)
		{
			WaveCodec::NoteOutOfMemory();
			return Wave();
		}
		return wave;
	}
}
