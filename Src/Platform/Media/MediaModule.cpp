/*
 * Forwards audio and video calls through the function table of a module loaded on demand, and
 * answers with a failure value when there is no table. The audio functions keep no state here,
 * while the scaler, decoder and encoder classes each own an object made by the module. For the
 * decoder and encoder a set m_state means open: open() sets it only on success, close() drops it,
 * and the accessors give zero, false or empty values without it.
 */
#include "MediaModule.hpp"
#include "../Library/SharedLibrary.hpp"

// The engine's side of audio and video files: each call goes to the media module.
namespace tvl::platform::media
{
	const MediaModule* LoadMediaModule()
	{
		return LoadModuleTable<MediaModule>(MediaModuleName, "TovelMediaModule", MediaModuleVersion);
	}

	AudioError ReadAudioTags(const std::string& path, AudioTags& tags)
	{
		const MediaModule* m = LoadMediaModule();
		return m ? m->readAudioTags(path, tags) : AudioError::Open;
	}

	AudioError DecodeAudioFile(const std::string& path, DecodedAudio& out)
	{
		const MediaModule* m = LoadMediaModule();
		return m ? m->decodeAudioFile(path, out) : AudioError::Open;
	}

	AudioError DecodeAudioStream(ByteSource& source, DecodedAudio& out)
	{
		const MediaModule* m = LoadMediaModule();
		return m ? m->decodeAudioStream(source, out) : AudioError::Open;
	}

	bool CanEncodeAudio(AudioContainer container)
	{
		const MediaModule* m = LoadMediaModule();
		return m && m->canEncodeAudio(container);
	}

	AudioError EncodeAudioFile(const std::string& path, AudioContainer container, const std::int16_t* interleavedStereo,
		std::size_t frames, std::uint32_t rate, std::uint32_t bitRate)
	{
		// No encoder is there to take the sound.
		const MediaModule* m = LoadMediaModule();
		return m ? m->encodeAudioFile(path, container, interleavedStereo, frames, rate, bitRate) : AudioError::NoStream;
	}

	PictureScaler::PictureScaler() = default;
	PictureScaler::~PictureScaler() = default;

	bool PictureScaler::toRGBA(const Picture& picture, std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::size_t rowBytes)
	{
		if (!picture)
			return false;
		// Made at the first picture and then kept, so its conversion setup can serve later
		// pictures of the same form and size. If making it fails, the next call tries again.
		if (!m_scaler)
		{
			// A picture comes from the module, so it is loaded by now.
			const MediaModule* m = LoadMediaModule();
			if (m)
				m_scaler.reset(m->createPictureScaler());
			if (!m_scaler)
				return false;
		}
		return m_scaler->toRGBA(picture, rgba, width, height, rowBytes);
	}

	struct VideoDecoder::State
	{
		// Not null once m_state is set, so the methods test m_state alone.
		std::unique_ptr<IVideoDecoder> decoder;
	};

	VideoDecoder::VideoDecoder() = default;
	VideoDecoder::~VideoDecoder() = default;

	void VideoDecoder::close()
	{
		m_state.reset();
	}

	bool VideoDecoder::open(const std::string& path, std::uint32_t soundRate)
	{
		// The old file goes first, so a failed open leaves nothing open.
		close();
		// Stands when the module or its decoder cannot be had; otherwise the decoder's own answer
		// replaces it.
		m_refusal = VideoRefusal::Open;
		m_refusedWidth = m_refusedHeight = 0;
		const MediaModule* m = LoadMediaModule();
		auto s = std::make_unique<State>();
		if (m)
			s->decoder.reset(m->createVideoDecoder());
		if (!s->decoder)
			return false;
		m_refusal = s->decoder->open(path, soundRate, m_refusedWidth, m_refusedHeight);
		if (m_refusal != VideoRefusal::None)
			return false;
		m_state = std::move(s);
		return true;
	}

	bool VideoDecoder::hasVideo() const { return m_state && m_state->decoder->hasVideo(); }
	bool VideoDecoder::hasSound() const { return m_state && m_state->decoder->hasSound(); }
	std::uint32_t VideoDecoder::width() const { return m_state ? m_state->decoder->width() : 0; }
	std::uint32_t VideoDecoder::height() const { return m_state ? m_state->decoder->height() : 0; }
	std::int64_t VideoDecoder::durationUs() const { return m_state ? m_state->decoder->durationUs() : 0; }
	// Error, not End, so a closed decoder does not pass for a finished file.
	VideoDecoder::Item VideoDecoder::next() { return m_state ? m_state->decoder->next() : Item::Error; }
	bool VideoDecoder::rewind() { return m_state && m_state->decoder->rewind(); }

	const Picture& VideoDecoder::picture() const
	{
		// Static, so the returned reference stays valid with nothing open.
		static const Picture none;
		return m_state ? m_state->decoder->picture() : none;
	}

	const std::vector<float>& VideoDecoder::sound() const
	{
		static const std::vector<float> none;
		return m_state ? m_state->decoder->sound() : none;
	}

	struct VideoEncoder::State
	{
		std::unique_ptr<IVideoEncoder> encoder;
	};

	VideoEncoder::VideoEncoder() = default;

	VideoEncoder::~VideoEncoder()
	{
		// Finishes the file, since destroying the module's encoder without its close() would drop
		// it.
		close();
	}

	bool VideoEncoder::open(const std::string& path, VideoCodecKind codec, std::uint32_t width, std::uint32_t height, std::int32_t rate,
		std::int32_t scale, std::int64_t bitRate, std::uint32_t threads)
	{
		// Finishes a file still being written; its failure is cleared next, so a caller who needs
		// the outcome calls close() beforehand.
		close();
		m_failure = VideoFileFailure();
		const MediaModule* m = LoadMediaModule();
		IVideoEncoder* encoder = m ? m->openVideoEncoder(path, codec, width, height, rate, scale, bitRate, threads, m_failure) : nullptr;
		if (!encoder)
			return false;
		m_state = std::make_unique<State>();
		m_state->encoder.reset(encoder);
		return true;
	}

	bool VideoEncoder::write(const std::uint8_t* rgba, std::int64_t timeUs)
	{
		if (!m_state || !rgba)
			return false;
		if (m_state->encoder->write(rgba, timeUs))
			return true;
		// The first failure is kept: a later failing close() does not hide why a write failed.
		if (!m_failure)
			m_failure = m_state->encoder->failure();
		return false;
	}

	bool VideoEncoder::close()
	{
		if (!m_state)
			return false;
		// The failure must be read before the reset destroys the encoder. Either way nothing is
		// open afterwards, and a second close() returns false.
		const bool ok = m_state->encoder->close();
		if (!ok && !m_failure)
			m_failure = m_state->encoder->failure();
		m_state.reset();
		return ok;
	}

	bool VideoEncoder::isOpen() const { return m_state != nullptr; }
	std::uint32_t VideoEncoder::codedWidth() const { return m_state ? m_state->encoder->codedWidth() : 0; }
	std::uint32_t VideoEncoder::codedHeight() const { return m_state ? m_state->encoder->codedHeight() : 0; }
}
