#include "VideoPlayback.hpp"
#include <algorithm>
#include <atomic>
#include <cstring>
#include "../Audio/Mixer.hpp"
#include "../Thread/ThreadGuard.hpp"

namespace tvl::platform::media
{
	namespace
	{
		// Decoding runs this far ahead of the clock.
		constexpr std::size_t MaxQueuedPictures = 16;
		constexpr std::uint32_t SoundAheadSeconds = 2;
		// How often a waiting decoder looks again when only the mixer can make room (it never signals).
		constexpr auto PollPeriod = std::chrono::milliseconds(5);
	}

	// The sound waiting for the mixer: a ring of interleaved stereo frames. The mixer only ever try-locks
	// it, so a push in progress costs one silent block, never a wait on the mixing thread.
	class VideoPlayback::Sound final : public audio::StreamSource
	{
	public:
		explicit Sound(std::uint32_t rate) : m_ring(std::size_t(rate) * SoundAheadSeconds * 2) {}

		std::uint32_t pull(float* out, std::uint32_t frames) override
		{
			if (!playing.load(std::memory_order_acquire))
				return 0;
			std::unique_lock lock(m_lock, std::try_to_lock);
			if (!lock.owns_lock())
				return 0;
			const std::size_t n = std::min<std::size_t>(frames, m_size / 2);
			for (std::size_t i = 0; i < n * 2; ++i)
				out[i] = m_ring[(m_read + i) % m_ring.size()];
			m_read = (m_read + n * 2) % m_ring.size();
			m_size -= n * 2;
			return std::uint32_t(n);
		}

		// False when there is no room for all of it yet.
		bool push(const std::vector<float>& samples)
		{
			std::lock_guard lock(m_lock);
			// A block larger than the whole ring could never go in: it is left out.
			if (samples.size() > m_ring.size())
				return true;
			if (samples.size() > m_ring.size() - m_size)
				return false;
			std::size_t write = (m_read + m_size) % m_ring.size();
			for (float v : samples)
			{
				m_ring[write] = v;
				write = (write + 1) % m_ring.size();
			}
			m_size += samples.size();
			return true;
		}

		void clear()
		{
			std::lock_guard lock(m_lock);
			m_read = m_size = 0;
		}

		std::atomic<bool> playing{ false };

	private:
		std::mutex m_lock;
		std::vector<float> m_ring;
		std::size_t m_read = 0, m_size = 0;
	};

	VideoPlayback::~VideoPlayback()
	{
		close();
	}

	bool VideoPlayback::open(const std::string& path, audio::Mixer* mixer, EventSink sink)
	{
		close();
		if (!m_decoder.open(path, mixer ? mixer->outputRate() : 0))
			return false;
		m_hasVideo = m_decoder.hasVideo();
		m_width = m_decoder.width();
		m_height = m_decoder.height();
		m_durationUs = m_decoder.durationUs();
		m_sink = std::move(sink);
		m_mixer = mixer;
		if (mixer && m_decoder.hasSound())
		{
			m_sound = std::make_shared<Sound>(mixer->outputRate());
			m_voice = mixer->createStreamVoice(2, mixer->outputRate(), 1.0f, m_sound);
			if (m_voice)
			{
				applyVolume();
				mixer->start(m_voice);
			}
		}
		{
			std::lock_guard lock(m_lock);
			m_quit = m_running = m_rewind = m_decodeEnded = false;
			m_clockBaseUs = m_endUs = m_soundUs = 0;
			m_pictures.clear();
			m_current = Picture();
			m_currentChanged = false;
		}
		m_thread = std::thread([this] { RunGuarded("動画再生スレッド", [this] { run(); }); });
		return true;
	}

	void VideoPlayback::close()
	{
		if (m_thread.joinable())
		{
			{
				std::lock_guard lock(m_lock);
				m_quit = true;
			}
			m_wake.notify_all();
			m_thread.join();
		}
		if (m_voice)
			m_mixer->destroyVoice(m_voice);
		m_voice = 0;
		m_sound.reset();
		m_mixer = nullptr;
		m_decoder.close();
		std::lock_guard lock(m_lock);
		m_pictures.clear();
		m_current = Picture();
		m_running = false;
	}

	std::int64_t VideoPlayback::clockUs() const
	{
		std::lock_guard lock(m_lock);
		return clockLocked();
	}

	std::int64_t VideoPlayback::clockLocked() const
	{
		if (!m_running)
			return m_clockBaseUs;
		return m_clockBaseUs + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_startedAt).count();
	}

	bool VideoPlayback::advanceLocked()
	{
		const std::int64_t now = clockLocked();
		bool took = false;
		while (!m_pictures.empty() && (m_pictures.front().ptsUs <= now || !m_current))
		{
			m_current = std::move(m_pictures.front());
			m_pictures.pop_front();
			m_currentChanged = took = true;
		}
		return took;
	}

	void VideoPlayback::start()
	{
		{
			std::lock_guard lock(m_lock);
			if (m_running)
				return;
			m_running = true;
			m_startedAt = std::chrono::steady_clock::now();
		}
		if (m_sound)
			m_sound->playing = true;
		m_wake.notify_all();
	}

	void VideoPlayback::pause()
	{
		std::lock_guard lock(m_lock);
		m_clockBaseUs = clockLocked();
		m_running = false;
		if (m_sound)
			m_sound->playing = false;
	}

	void VideoPlayback::stop()
	{
		{
			std::lock_guard lock(m_lock);
			backToStartLocked();
		}
		m_wake.notify_all();
	}

	// What the clock, the frame loop and the mixer see goes back to the start at once; only the seek is left to
	// the decoding thread. A start() may follow at any time: the seek never touches the clock or the sound's
	// switch, so it cannot stop a playback that began after it was asked for.
	void VideoPlayback::backToStartLocked()
	{
		m_running = false;
		m_clockBaseUs = 0;
		m_rewind = true;
		m_pictures.clear();
		m_current = Picture();
		m_currentChanged = true;
		if (m_sound)
		{
			m_sound->playing = false;
			m_sound->clear();
		}
	}

	bool VideoPlayback::running() const
	{
		std::lock_guard lock(m_lock);
		return m_running;
	}

	void VideoPlayback::setVolume(float volume)
	{
		m_volume = volume;
		applyVolume();
	}

	void VideoPlayback::setMute(bool mute)
	{
		m_mute = mute;
		applyVolume();
	}

	void VideoPlayback::applyVolume()
	{
		if (m_voice)
			m_mixer->setVolume(m_voice, m_mute ? 0.0f : m_volume);
	}

	Picture VideoPlayback::currentPicture(bool* changed)
	{
		std::lock_guard lock(m_lock);
		if (advanceLocked())
			m_wake.notify_all();
		if (changed)
		{
			*changed = m_currentChanged;
			m_currentChanged = false;
		}
		return m_current;
	}

	void VideoPlayback::run()
	{
		bool announced = false;
		std::vector<float> pendingSound;
		Picture pendingPicture;
		const auto announce = [&] {
			if (!announced && m_sink)
				m_sink(Event::Ready);
			announced = true;
		};

		std::unique_lock lock(m_lock);
		while (!m_quit)
		{
			if (m_rewind)
			{
				// What was decoded before the rewind was asked for is dropped with it.
				m_rewind = false;
				m_endUs = m_soundUs = 0;
				m_decodeEnded = false;
				pendingPicture = Picture();
				pendingSound.clear();
				lock.unlock();
				m_decoder.rewind();
				lock.lock();
				continue;
			}

			// Pictures nobody took in time are passed over, so the decoder never waits on the frame loop.
			advanceLocked();
			// Hand over what was decoded, as far as there is room.
			if (pendingPicture && m_pictures.size() < MaxQueuedPictures)
			{
				m_endUs = std::max(m_endUs, pendingPicture.ptsUs + pendingPicture.durationUs);
				m_pictures.push_back(std::move(pendingPicture));
				pendingPicture = Picture();
				announce();
			}
			if (!pendingSound.empty() && m_sound->push(pendingSound))
			{
				pendingSound.clear();
				if (!m_hasVideo)
					announce();
			}
			if (pendingPicture || !pendingSound.empty())
			{
				// Only the mixer makes room for sound, and it does not signal.
				m_wake.wait_for(lock, PollPeriod);
				continue;
			}

			if (m_decodeEnded)
			{
				announce();
				if (m_running && m_pictures.empty() && clockLocked() >= m_endUs)
				{
					// Played out: stopped as by stop(), so the start that the rewind decodes waits for the next play.
					backToStartLocked();
					lock.unlock();
					if (m_sink)
						m_sink(Event::Ended);
					lock.lock();
					continue;
				}
				m_wake.wait_for(lock, PollPeriod);
				continue;
			}

			lock.unlock();
			const VideoDecoder::Item item = m_decoder.next();
			if (item == VideoDecoder::Item::Picture)
				pendingPicture = m_decoder.picture();
			else if (item == VideoDecoder::Item::Sound && m_sound)
				pendingSound = m_decoder.sound();
			lock.lock();
			if (item == VideoDecoder::Item::Sound && m_sound)
			{
				const std::int64_t rate = std::int64_t(m_mixer->outputRate());
				// Sound carries no time of its own here: it follows what was decoded before it.
				m_soundUs += std::int64_t(pendingSound.size() / 2) * 1000000 / rate;
				m_endUs = std::max(m_endUs, m_soundUs);
			}
			if (item == VideoDecoder::Item::End || item == VideoDecoder::Item::Error)
				m_decodeEnded = true;
		}
	}
}
