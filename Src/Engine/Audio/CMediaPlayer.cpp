/*
 * Plays video files: CMediaPlayer keeps one CPlayer, which puts a small state machine around the
 * playback engine. Playback events arise on the decoding thread, are posted as one 64-bit number
 * and come back through onPlayerEvent, which sets the display and audio flags or marks the end. A
 * file must be opened first, and play succeeds only once the display flag is set; presentFrame
 * then scales the current picture into a reused image and hands it to the graphics. m_playerLock
 * guards the exchange of the player, m_transition the state changes of play, pause, stop and the
 * end.
 */
#include "CMediaPlayer.hpp"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include "ITovelSound.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/NativePath.hpp"
#include "../Graphics/ITovelGraphics.hpp"
#include "../../Platform/Media/VideoPlayback.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	namespace media = platform::media;

	namespace
	{
		// The event codes the player message carries in its low half; the high half names the player.
		constexpr uint32 TopologyReady = 111;
		constexpr uint32 EndOfPresentation = 211;
		// Together with the turn length this bounds the wait in CMediaPlayer::open to 50 * 50 ms =
		// 2.5 s.
		constexpr int OpenWaitTurns = 50;
		constexpr auto OpenWaitTurn = std::chrono::milliseconds(50);
	}

	// One opened file and its state; the events of its decoding thread come back through the window thread.
	class CPlayer
	{
	public:
		CPlayer(uint32 serial, std::function<void(uint64)> post) : m_serial(serial), m_post(std::move(post)) {}
		// The event callback captures this and uses m_state and m_post, so playback has to be
		// closed while those members still exist.
		~CPlayer() { close(); }

		uint32 serial() const { return m_serial; }
		PlayerState state() const { return m_state.load(); }

		bool open(const String& path, platform::audio::Mixer* mixer)
		{
			close();
			m_state = PlayerState::Ready;
			// Runs on the decoding thread and only posts. Player 3 becoming ready sends (3 << 32)
			// | 111, or 0x30000006F. Nothing is posted once close has begun.
			const bool opened = m_playback.open(detail::NativePath(path), mixer, [this](media::VideoPlayback::Event e) {
				if (m_state.load() != PlayerState::Closing)
					m_post((uint64(m_serial) << 32) | (e == media::VideoPlayback::Event::Ready ? TopologyReady : EndOfPresentation));
			});
			if (!opened)
			{
				// A picture the engine cannot hold, or one without a size, is refused before it is decoded.
				if (m_playback.refusal() == media::VideoRefusal::PictureTooLarge)
					Log(LogLevel::Fail, u"CPlayer::open(): 動画の画像が大きすぎます (", m_playback.refusedWidth(), u"x",
						m_playback.refusedHeight(), u"、一辺の上限は ", media::VideoDecoder::MaxPictureSide, u")。");
				else if (m_playback.refusal() == media::VideoRefusal::NoPictureSize)
					Log(LogLevel::Fail, u"CPlayer::open(): 動画の画像の大きさが不正です。");
				m_state = PlayerState::Closed;
				return false;
			}
			m_open = true;
			// The file is open but not playing; play accepts this state, though it still needs the
			// display flag that the ready event sets.
			m_state = PlayerState::OpenPending;
			return true;
		}

		void handleEvent(uint32 type)
		{
			if (type == TopologyReady)
			{
				// The display exists only for a stream with pictures, the volume only for one with sound.
				m_audio = m_playback.hasSound();
				// Set after m_audio because CMediaPlayer::open polls this flag: once it reads
				// true, the audio flag already has its value.
				m_display = m_playback.hasVideo();
			}
			else if (type == EndOfPresentation)
			{
				// A play that followed the end before its event came through has started the clip again.
				std::lock_guard lock(m_transition);
				if (!m_playback.running())
					m_state = PlayerState::Stopped;
			}
		}

		// Starts or resumes playback, and fails while no display exists. A player already started
		// returns true before setRegion, so its region stays as it was.
		bool play(const Rect& region)
		{
			std::lock_guard lock(m_transition);
			const PlayerState s = m_state.load();
			if (s == PlayerState::Started)
				return true;
			if (s != PlayerState::OpenPending && s != PlayerState::Paused && s != PlayerState::Stopped)
			{
				Log(LogLevel::Fail, u"CPlayer::play(): _state != OpenPending && m_state != Paused && m_state != Stopped");
				return false;
			}
			if (!m_open)
			{
				Log(LogLevel::Fail, u"CPlayer::play(): m_pSession == NULL || m_pSource == NULL");
				return false;
			}
			if (!setRegion(region))
			{
				Log(LogLevel::Fail, u"CPlayer::play(): failed: setRegion()");
				return false;
			}
			m_playback.start();
			m_state = PlayerState::Started;
			return true;
		}

		// Does nothing unless the clip is running, so a stopped or merely opened player keeps its
		// state.
		void pause()
		{
			std::lock_guard lock(m_transition);
			if (m_state.load() == PlayerState::Started && m_open)
			{
				m_playback.pause();
				m_state = PlayerState::Paused;
			}
		}

		// Unlike pause, this also acts on a paused clip. The stopped state still allows another
		// play without opening the file again.
		void stop()
		{
			std::lock_guard lock(m_transition);
			const PlayerState s = m_state.load();
			if ((s == PlayerState::Started || s == PlayerState::Paused) && m_open)
			{
				m_playback.stop();
				m_state = PlayerState::Stopped;
			}
		}

		// Without sound the call is ignored and volume() keeps its old value. Mute is switched
		// only when the volume crosses zero: 0.5 to 0 mutes, 0 to 0.3 unmutes, and 0.3 to 0.6
		// leaves it alone.
		void setVolume(double v)
		{
			if (!m_audio)
				return;
			v = std::clamp(v, 0.0, 1.0);
			if (m_volume != 0.0 && v == 0.0)
				m_playback.setMute(true);
			else if (m_volume == 0.0 && v != 0.0)
				m_playback.setMute(false);
			m_volume = v;
			m_playback.setVolume(float(v));
		}

		// Can be called repeatedly. The flags fall first so that hasDisplay and hasAudio answer
		// false during the shutdown, and Closing is set before the playback is closed so that the
		// callback stops posting.
		void close()
		{
			m_display = m_audio = false;
			if (m_open)
			{
				m_state = PlayerState::Closing;
				m_playback.close();
				m_open = false;
			}
			m_state = PlayerState::Closed;
		}

		bool hasDisplay() const { return m_display; }
		bool hasAudio() const { return m_audio; }
		double volume() const { return m_volume; }
		// Microseconds become seconds, so 2500000 gives 2.5; a player that is not open answers 0.
		double lengthSec() const { return m_open ? double(m_playback.durationUs()) / 1e6 : 0.0; }
		double posSec() const { return m_open ? double(m_playback.clockUs()) / 1e6 : 0.0; }
		Size nativeSize() const { return m_display ? Size{ int32(m_playback.width()), int32(m_playback.height()) } : Size{}; }
		const Rect& region() const { return m_region; }
		// A changed flag is passed through to the playback; getFrame passes null because it wants
		// the picture whether or not it is new.
		media::Picture picture(bool* changed) { return m_playback.currentPicture(changed); }
		media::PictureScaler& scaler() { return m_scaler; }

	private:
		bool setRegion(const Rect& region)
		{
			if (!m_display)
			{
				Log(LogLevel::Fail, u"CPlayer::setRegion() : !m_pVideoDisplay");
				return false;
			}
			m_region = region;
			return true;
		}

		const uint32 m_serial;
		std::function<void(uint64)> m_post;
		media::VideoPlayback m_playback;
		media::PictureScaler m_scaler;
		std::atomic<PlayerState> m_state{ PlayerState::Closed };
		// Play, pause and stop on the main thread and the end on the window thread change the state one at a time.
		// Never held while the decoding thread is waited for.
		std::mutex m_transition;
		std::atomic<bool> m_display{ false }, m_audio{ false };
		bool m_open = false;
		double m_volume = 1.0;
		Rect m_region;
	};

	ITovelMediaPlayer* ITovelMediaPlayer::Create()
	{
		return new CMediaPlayer();
	}

	// Each CPlayer gets its own copy of this function, so a poster set later applies from the next
	// open.
	CMediaPlayer::CMediaPlayer() : m_post([](uint64 e) { platform::PostPlayerEvent(e); }) {}

	CMediaPlayer::~CMediaPlayer()
	{
		closePlayer();
	}

	bool CMediaPlayer::init(WindowHandle window)
	{
		m_window = window;
		return true;
	}

	// Takes the player out under the lock and destroys it outside. An event being handled finishes
	// first with its player still alive, and one that arrives afterwards finds no player and is
	// dropped.
	void CMediaPlayer::closePlayer()
	{
		std::unique_ptr<CPlayer> old;
		{
			std::lock_guard lock(m_playerLock);
			old = std::move(m_player);
		}
		// Closing waits for the decoding thread, whose events may be on their way to onPlayerEvent.
		old.reset();
	}

	// Reads the pointer without the lock, which holds only on the main thread, where the player is
	// exchanged.
	PlayerState CMediaPlayer::state() const
	{
		return m_player ? m_player->state() : PlayerState::Closed;
	}

	// The old player is closed before anything is checked, so a refused extension also leaves no
	// clip open. If the file itself fails to open, the new CPlayer stays in place in the Closed
	// state.
	bool CMediaPlayer::open(const String& path)
	{
		closePlayer();
		const String ext = FileSystem::Extension(path);
		if (ext != u"avi" && ext != u"mp4" && ext != u"wmv" && ext != u"mov")
		{
			Log(LogLevel::Fail, u"failed: CMediaPlayer::open() 対応していない拡張子のファイルです。");
			return false;
		}
		if (!m_mixerSet && TovelEngine::Exists() && TovelEngine::GetSound())
		{
			// Replaced only here, after closePlayer, when no player can still be using the mixer
			// held before. A mixer given through setMixer takes precedence.
			m_engineMixer = TovelEngine::GetSound()->sharedMixer();
			m_mixer = m_engineMixer.get();
		}
		{
			// The lock covers only the exchange. Holding it during the wait below would block
			// onPlayerEvent, which has to set the flag being waited for. Serials start at 1, so a
			// late event of player 1 does not match player 2.
			std::lock_guard lock(m_playerLock);
			m_player = std::make_unique<CPlayer>(++m_serial, m_post);
		}
		if (!m_player->open(path, m_mixer))
			return false;
		// The first picture arrives through the window thread.
		for (int i = 0; i < OpenWaitTurns && !m_player->hasDisplay(); ++i)
			std::this_thread::sleep_for(OpenWaitTurn);
		// Also reached when the wait runs out, as it does for a clip without pictures; isReady
		// tells whether the display exists.
		return true;
	}

	bool CMediaPlayer::play(const Rect& region)
	{
		if (!m_player)
			return false;
		const bool wasStarted = m_player->state() == PlayerState::Started;
		if (!m_player->play(region))
			return false;
		// Entering the started state asks for one drawing even if the picture is the same, as
		// after a pause. A request already waiting is kept.
		m_repaint = m_repaint || !wasStarted;
		return true;
	}

	// Without a display the size is 0 by 0, and play then fails in setRegion.
	bool CMediaPlayer::playFullSize()
	{
		const Size size = getSize();
		return play(Rect{ 0, 0, size.width, size.height });
	}

	void CMediaPlayer::pause()
	{
		if (m_player)
			m_player->pause();
	}

	void CMediaPlayer::stop()
	{
		if (m_player)
			m_player->stop();
	}

	void CMediaPlayer::setVolume(double volume)
	{
		if (m_player)
			m_player->setVolume(volume);
	}

	double CMediaPlayer::getVolume()
	{
		return m_player ? m_player->volume() : 1.0;
	}

	bool CMediaPlayer::isReady()
	{
		return m_player && m_player->hasDisplay();
	}

	bool CMediaPlayer::hasAudio()
	{
		return m_player && m_player->hasAudio();
	}

	double CMediaPlayer::lengthSec()
	{
		return m_player ? m_player->lengthSec() : 0.0;
	}

	double CMediaPlayer::posSec()
	{
		return m_player ? m_player->posSec() : 0.0;
	}

	Size CMediaPlayer::getSize()
	{
		return m_player ? m_player->nativeSize() : Size{};
	}

	// Copies the current picture at its native size, four bytes per pixel; false means only that
	// no display exists yet.
	bool CMediaPlayer::getFrame(Image& image)
	{
		if (!isReady())
			return false;
		const media::Picture picture = m_player->picture(nullptr);
		image.clear();
		if (picture)
		{
			image.resize(picture.width, picture.height);
			if (image.isEmpty() || !m_player->scaler().toRGBA(picture, image.dataAsUint8(), image.width(), image.height(), std::size_t(image.width()) * 4))
				image.clear();
		}
		// A failed capture still answers true, with the empty image.
		return true;
	}

	bool CMediaPlayer::update()
	{
		return true;
	}

	void CMediaPlayer::repaint()
	{
		if (isReady())
			m_repaint = true;
	}

	void CMediaPlayer::onPlayerEvent(uint64 event)
	{
		std::lock_guard lock(m_playerLock);
		// Events of a player already closed are dropped.
		if (event == 0 || !m_player || uint32(event >> 32) != m_player->serial())
			return;
		m_player->handleEvent(uint32(event));
	}

	// Paused and closing players count as playing too, so presentFrame can still redraw a paused
	// clip when a repaint is requested.
	bool CMediaPlayer::isPlaying()
	{
		const PlayerState s = state();
		return s == PlayerState::Started || s == PlayerState::Paused || s == PlayerState::Closing;
	}

	bool CMediaPlayer::isVideoActive()
	{
		return isPlaying();
	}

	// Draws only when the picture is new or a repaint is pending; true requires that the graphics
	// accepted the frame.
	bool CMediaPlayer::presentFrame()
	{
		if (!isReady() || !isVideoActive() || !TovelEngine::Exists() || !TovelEngine::GetGraphics())
			return false;
		bool changed = false;
		const media::Picture picture = m_player->picture(&changed);
		if (!picture || !(changed || m_repaint))
			return false;
		const Rect& r = m_player->region();
		// A negative side becomes 0 and is then refused, and an oversized one is cut to
		// Image::MaxSide before the frame is allocated.
		const uint32 w = uint32(std::clamp<int32>(r.w, 0, int32(Image::MaxSide)));
		const uint32 h = uint32(std::clamp<int32>(r.h, 0, int32(Image::MaxSide)));
		if (w == 0 || h == 0)
			return false;
		if (m_frame.width() != w || m_frame.height() != h)
			m_frame.resize(w, h);
		if (m_frame.isEmpty() || !m_player->scaler().toRGBA(picture, m_frame.dataAsUint8(), w, h, std::size_t(w) * 4))
			return false;
		// Cleared only after the conversion has succeeded, so a failed one leaves the repaint
		// request for the next call.
		m_repaint = false;
		return TovelEngine::GetGraphics()->presentVideoFrame(m_frame, Point{ r.x, r.y });
	}
}
