#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include "VideoFiles.hpp"

namespace tvl::platform::audio
{
	class Mixer;
}

// A playing video file: a thread decodes ahead, the sound goes to a streaming voice of the mixer and the
// pictures wait in a queue for the frame loop, which takes the one due by the clock.
namespace tvl::platform::media
{
	class VideoPlayback
	{
	public:
		enum class Event
		{
			Ready, // the streams are open and the first picture is decoded
			Ended, // everything was played; stopped, with the position back at the start
		};
		// Called on the decoding thread.
		using EventSink = std::function<void(Event)>;

		VideoPlayback() = default;
		~VideoPlayback();
		VideoPlayback(const VideoPlayback&) = delete;
		VideoPlayback& operator=(const VideoPlayback&) = delete;

		// The sound plays through the mixer when there is one; false when the file cannot be decoded.
		bool open(const std::string& path, audio::Mixer* mixer, EventSink sink);
		// Ends the thread and the voice; no event comes after it returns.
		void close();
		// Why the last open failed, and the picture size it refused (read after open returned).
		VideoRefusal refusal() const { return m_decoder.refusal(); }
		std::uint32_t refusedWidth() const { return m_decoder.refusedWidth(); }
		std::uint32_t refusedHeight() const { return m_decoder.refusedHeight(); }

		void start();
		void pause();
		// Back to the start, paused; a start() right after it plays from the start.
		void stop();
		// Whether the clock runs (between start() and pause(), stop() or the end).
		bool running() const;

		bool hasVideo() const { return m_hasVideo; }
		bool hasSound() const { return m_voice != 0; }
		std::uint32_t width() const { return m_width; }
		std::uint32_t height() const { return m_height; }
		std::int64_t durationUs() const { return m_durationUs; }
		std::int64_t clockUs() const;

		void setVolume(float volume);
		void setMute(bool mute);

		// The picture due now (the newest whose time has come), or the last one. changed, when given, says
		// whether it is another than at the previous call that asked.
		Picture currentPicture(bool* changed = nullptr);

	private:
		class Sound;
		void run();
		std::int64_t clockLocked() const;
		void backToStartLocked();
		// Makes the newest picture due the current one; true when that changed it.
		bool advanceLocked();
		void applyVolume();

		VideoDecoder m_decoder;
		EventSink m_sink;
		audio::Mixer* m_mixer = nullptr;
		std::uint32_t m_voice = 0;
		std::shared_ptr<Sound> m_sound;
		bool m_hasVideo = false;
		std::uint32_t m_width = 0, m_height = 0;
		std::int64_t m_durationUs = 0;
		float m_volume = 1.0f;
		bool m_mute = false;

		mutable std::mutex m_lock;
		std::condition_variable m_wake;
		std::thread m_thread;
		bool m_quit = false;
		bool m_running = false;
		bool m_rewind = false;
		// The clock: its reading when last stopped or started, and the steady time it started at.
		std::int64_t m_clockBaseUs = 0;
		std::chrono::steady_clock::time_point m_startedAt;
		std::deque<Picture> m_pictures;
		Picture m_current;
		bool m_currentChanged = false;
		std::int64_t m_endUs = 0;   // where the last decoded picture or sound ends
		std::int64_t m_soundUs = 0; // the length of the sound decoded so far
		bool m_decodeEnded = false;
	};
}
