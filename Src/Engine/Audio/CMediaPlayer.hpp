#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include "ITovelMediaPlayer.hpp"
#include "../Image/Image.hpp"

namespace tvl
{
	namespace platform::audio
	{
		class Mixer;
	}

	class CPlayer;

	// The media player on FFmpeg: one CPlayer at a time, whose events come back through the window thread.
	class CMediaPlayer final : public ITovelMediaPlayer
	{
	public:
		CMediaPlayer();
		~CMediaPlayer() override;

		bool init(WindowHandle window) override;
		bool open(const String& path) override;
		bool play(const Rect& region) override;
		bool playFullSize() override;
		void pause() override;
		void stop() override;
		void setVolume(double volume) override;
		double getVolume() override;
		bool isReady() override;
		bool hasAudio() override;
		double lengthSec() override;
		double posSec() override;
		Size getSize() override;
		bool getFrame(Image& image) override;
		bool update() override;
		void repaint() override;
		void onPlayerEvent(uint64 event) override;
		bool isPlaying() override;
		bool isVideoActive() override;
		bool presentFrame() override;

		// Tests: where events go instead of the window, and the mixer the sound plays through.
		void setEventPoster(std::function<void(uint64)> post) { m_post = std::move(post); }
		void setMixer(platform::audio::Mixer* mixer) { m_mixer = mixer; m_mixerSet = true; }
		PlayerState state() const;

	private:
		void closePlayer();

		WindowHandle m_window = nullptr;
		// Only the main thread changes the player; the window thread reads it under the lock.
		std::mutex m_playerLock;
		std::unique_ptr<CPlayer> m_player;
		uint32 m_serial = 0;
		std::function<void(uint64)> m_post;
		platform::audio::Mixer* m_mixer = nullptr;
		// Kept while a player may use it.
		std::shared_ptr<platform::audio::Mixer> m_engineMixer;
		bool m_mixerSet = false;
		Image m_frame;
		bool m_repaint = false;
	};
}
