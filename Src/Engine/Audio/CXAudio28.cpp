/*
 * Plays sounds through a software mixer, each with its own copy of the samples, a main voice and a
 * list of one-shot voices. Playing, pausing and stopping the main voice are requests stored on the
 * sound: accept records one and runs tick at once, and update, called about every 20 ms by a
 * thread, runs tick again to move fades on and notice sounds that ended. One-shots bypass the
 * requests and are driven directly. The sound table and the sounds in it are guarded by m_mutex,
 * which the public calls and update take and the helpers expect to be held. init must come before
 * create, since sounds need the mixer.
 */
#include "CXAudio28.hpp"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include "Sound.hpp"
#include "../Core/Log.hpp"
#include "../../Platform/Audio/Spatial.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"

namespace tvl
{
	namespace audio = platform::audio;

	ITovelSound* ITovelSound::Create()
	{
		return new CXAudio28();
	}

	namespace
	{
		constexpr std::size_t MaxOneShots = 20;

		bool IsPlayRequest(SoundRequest r) { return r == SoundRequest::Play || r == SoundRequest::PlayFadeIn; }
		bool IsPauseRequest(SoundRequest r) { return r == SoundRequest::Pause || r == SoundRequest::PauseFadeOut; }

		// Must agree with the sample layout that build leaves in the wave.
		audio::SampleFormat FormatOf(bool spatial)
		{
			return spatial ? audio::SampleFormat::FloatMono : audio::SampleFormat::Int16Stereo;
		}

		void LogCreateVoiceFailed() { Log(LogLevel::Fail, u"Sound: CreateSourceVoice failed"); }
		void LogSubmitFailed() { Log(LogLevel::Fail, u"Sound: SubmitSourceBuffer failed"); }
	}

	// ---- SourceVoice ----

	CXAudio28::SourceVoice& CXAudio28::SourceVoice::operator=(SourceVoice&& o) noexcept
	{
		// The voice held so far is destroyed before the new one is taken over, and the source's id
		// becomes 0, so that exactly one object destroys each mixer voice.
		if (this != &o)
		{
			if (mixer && id)
				mixer->destroyVoice(id);
			mixer = o.mixer;
			id = std::exchange(o.id, 0);
			channels = o.channels;
			playedBase = o.playedBase;
			playedOffset = o.playedOffset;
			volumeLeft = o.volumeLeft;
			volumeRight = o.volumeRight;
			speed = o.speed;
			minSpeed = o.minSpeed;
			maxSpeed = o.maxSpeed;
			playing = o.playing;
		}
		return *this;
	}

	CXAudio28::SourceVoice::~SourceVoice()
	{
		if (mixer && id)
			mixer->destroyVoice(id);
	}

	// The flag is set only if the mixer accepted the start. It stays set when the sound runs out,
	// so callers also ask hasBuffer.
	void CXAudio28::SourceVoice::start()
	{
		if (mixer->start(id))
			playing = true;
		else
			Log(LogLevel::Fail, u"Sound: Start failed");
	}

	void CXAudio28::SourceVoice::stop()
	{
		playing = false;
		mixer->stop(id);
	}

	bool CXAudio28::SourceVoice::setChannelVolumes(double left, double right)
	{
		// A mono (3D) voice has one level: the mean of the pair.
		const float levels[2] = { float(left), float(right) };
		const float mono = float((left + right) * 0.5);
		return channels == 2 ? mixer->setChannelVolumes(id, 2, levels) : mixer->setChannelVolumes(id, 1, &mono);
	}

	// ---- life ----

	CXAudio28::~CXAudio28()
	{
		// Order matters: the flag makes update return false and the thread is joined, so nothing
		// ticks any more. The table goes while the mixer lives, because voices destroy themselves
		// through a raw pointer to it. The device, which was given that pointer too, closes before
		// the mixer is dropped.
		m_running.exchange(false);
		if (m_thread.joinable())
			m_thread.join();
		m_table.clear();
		m_device.close();
		m_mixer.reset();
	}

	// Has an effect only before init, which reads the flag. There is then no device and no thread,
	// so the caller must call update itself.
	void CXAudio28::useOfflineMixer(uint32 rate)
	{
		m_offline = true;
		m_offlineRate = rate;
	}

	bool CXAudio28::init()
	{
		if (m_offline)
		{
			m_mixer = std::make_shared<audio::Mixer>(m_offlineRate, 2);
		}
		else
		{
			if (!m_device.open())
			{
				Log(LogLevel::Fail, u"XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。");
				return false;
			}
			m_mixer = std::make_shared<audio::Mixer>(m_device.rate(), m_device.channels());
			Log(LogLevel::Info, u"サウンドデバイス: ", Unicode::FromUTF8(m_device.driverName()), u" (", m_device.rate(), u" Hz)");
		}
		m_channelMask = m_mixer->channelMask();

		// Half a second of a 440 Hz tone at half amplitude, kept as the Null sound; init fails
		// without it.
		const Wave null = Wave::Generate(0.5, [](double t) { return std::sin(2.0 * std::numbers::pi * 440.0 * t) * 0.5; }, 44100);
		std::shared_ptr<SoundData> data = build(null, 1.0, false);
		if (!data->created)
		{
			Log(LogLevel::Fail, u"XAudio2: Null Sound の作成に失敗しました。");
			return false;
		}
		{
			std::lock_guard lock(m_mutex);
			m_table.setNullData(std::move(data));
		}
		if (!m_offline)
		{
			// The device gets the mixer only after the Null sound is in place.
			m_device.start(m_mixer.get());
			m_thread = std::thread([this] {
				platform::RunGuarded("サウンドスレッド", [this] {
					// The pause sets how finely fades move: one of 200 ms takes about ten steps.
					while (update())
						std::this_thread::sleep_for(std::chrono::milliseconds(20));
				});
			});
		}
		return true;
	}

	// The result is never null; created stays false when the wave is empty, there is no mixer or
	// the voice could not be made.
	std::shared_ptr<CXAudio28::SoundData> CXAudio28::build(const Wave& wave, double maxSpeed, bool spatial)
	{
		auto d = std::make_shared<SoundData>();
		// The sound keeps its own copy because buffers point straight into these samples; they
		// must stay put while a voice may play them.
		d->wave = wave;
		d->spatial = spatial;
		if (d->wave.isEmpty() || !m_mixer)
			return d;
		// A mono float takes four bytes, as a 16-bit stereo pair does, so wave.size() still counts
		// frames afterwards.
		if (spatial)
			d->wave.mixToFloatMono();
		maxSpeed = std::clamp(maxSpeed, 1.0 / 1024.0, 1024.0);
		const audio::VoiceId id = m_mixer->createVoice(FormatOf(spatial), d->wave.samplingRate(), float(maxSpeed), spatial);
		if (!id)
		{
			LogCreateVoiceFailed();
			return d;
		}
		d->voice.mixer = m_mixer.get();
		d->voice.id = id;
		d->voice.channels = spatial ? 1 : 2;
		d->voice.maxSpeed = maxSpeed;
		d->created = true;
		return d;
	}

	// Returns 0 on failure, which is also the ID of the Null sound.
	uint32 CXAudio28::create(const Wave& wave, double maxSpeed, bool spatial)
	{
		if (wave.isEmpty())
		{
			Log(LogLevel::Fail, u"XAudio2: 空の Wave から Sound を作成することはできません。");
			return 0;
		}
		try
		{
			// Built before the lock is taken, so copying a long wave does not hold up the ticks.
			std::shared_ptr<SoundData> d = build(wave, maxSpeed, spatial);
			if (!d->created)
			{
				Log(LogLevel::Fail, u"XAudio2: Sound の作成に失敗しました。");
				return 0;
			}
			std::lock_guard lock(m_mutex);
			return m_table.add(std::move(d));
		}
		catch (const std::bad_alloc&)
		{
			detail::LogSoundOutOfMemory(wave.size());
			return 0;
		}
	}

	void CXAudio28::release(uint32 id)
	{
		// Declared before the lock and so destroyed after it: if this is the last reference,
		// voices and samples are freed with the mutex already released.
		std::shared_ptr<SoundData> last;
		std::lock_guard lock(m_mutex);
		if (auto it = m_table.find(id))
			last = (*it)->second;
		m_table.release(id);
	}

	// Unknown IDs find nothing; ID 0 is the Null sound.
	std::shared_ptr<CXAudio28::SoundData> CXAudio28::find(uint32 id) const
	{
		// The caller must hold m_mutex. A sound without a voice counts as not found, so callers
		// may use the voice of what they get.
		auto it = m_table.find(id);
		if (!it || !(*it)->second->created)
			return nullptr;
		return (*it)->second;
	}

	// ---- requests ----

	bool CXAudio28::play(uint32 id, double fadeMs)
	{
		// Unknown IDs are ignored and still give true. A fade time of 0 or less selects the
		// immediate request, here and in pause and stop.
		std::lock_guard lock(m_mutex);
		if (auto d = find(id))
			accept(*d, fadeMs > 0.0 ? SoundRequest::PlayFadeIn : SoundRequest::Play, std::max(fadeMs, 0.0));
		return true;
	}

	void CXAudio28::pause(uint32 id, double fadeMs)
	{
		std::lock_guard lock(m_mutex);
		if (auto d = find(id))
			accept(*d, fadeMs > 0.0 ? SoundRequest::PauseFadeOut : SoundRequest::Pause, std::max(fadeMs, 0.0));
	}

	void CXAudio28::stop(uint32 id, double fadeMs)
	{
		std::lock_guard lock(m_mutex);
		if (auto d = find(id))
			accept(*d, fadeMs > 0.0 ? SoundRequest::StopFadeOut : SoundRequest::Stop, std::max(fadeMs, 0.0));
	}

	void CXAudio28::accept(SoundData& d, SoundRequest r, double fadeMs)
	{
		// A sound already playing is not restarted or faded anew; once tick has marked it
		// Finished, the same request is taken again.
		if (IsPlayRequest(r) && IsPlayRequest(d.request) && d.phase == RequestPhase::Applied)
			return;
		// Holds in every phase, so a second pause neither restarts a running fade-out nor cuts it
		// short.
		if (IsPauseRequest(r) && IsPauseRequest(d.request))
			return;
		d.request = r;
		d.fadeMs = fadeMs;
		d.phase = RequestPhase::Pending;
		d.stopwatch.reset();
		// Ticked at once, so that the request does not wait for the thread's next round.
		tick(d);
	}

	// An unchanged factor costs no mixer call unless forced. A factor of 0.5 reaches the mixer as
	// 0.25.
	void CXAudio28::setFactor(SoundData& d, double x, bool force)
	{
		if (x == d.factor && !force)
			return;
		d.factor = x;
		// The fade acts on the square of the level; left and right act through the channel volumes.
		m_mixer->setVolume(d.voice.id, float(x * x));
	}

	// Carries the current request one step further. Play, Pause and Stop go from Pending to
	// Applied in one tick, and a play becomes Finished when its voice runs dry. Fade-outs go from
	// Pending to Fading and reach Applied when the time is up. Work tied to a phase change, such
	// as stopping the voice, is done only on that change, so repeated ticks do no harm.
	void CXAudio28::tick(SoundData& d)
	{
		// Read only while a fade runs, and unsigned: the stopwatch counts on the 32-bit tick, which wraps.
		const auto elapsed = [&] { return double(uint32(d.stopwatch.ms())); };
		// Used by the fading requests alone, whose fadeMs is above 0, so the division is sound.
		const auto fraction = [&](double ms) { return std::min(ms / d.fadeMs, 1.0); };
		switch (d.request)
		{
		case SoundRequest::Play:
		case SoundRequest::PlayFadeIn:
			if (d.request == SoundRequest::Play)
			{
				// No fade: the full level applies at once, even if a fade had left it lower.
				d.stopwatch.reset();
				setFactor(d, 1.0);
			}
			else if (d.phase == RequestPhase::Pending || (d.phase == RequestPhase::Applied && d.factor < 1.0))
			{
				// At 50 ms of a 200 ms fade the factor is 0.25, and the mixer gets 0.0625.
				d.stopwatch.start();
				// A fade-in starts from silence even where the stored factor is 0 already (a new voice plays at 1).
				setFactor(d, fraction(elapsed()), d.phase == RequestPhase::Pending);
				// A finished fade stops its clock, so a sound that plays for weeks never reads it again.
				if (d.factor >= 1.0)
					d.stopwatch.reset();
			}
			if (d.phase == RequestPhase::Pending)
			{
				// Set when a stop with fade-out was overtaken by another request before its
				// rewind. The sound then starts from the beginning, as it would have after the
				// full stop.
				if (d.rewindPending)
				{
					d.rewindPending = false;
					seek(d, 0);
				}
				d.phase = RequestPhase::Applied;
				// If this fails, the next tick finds no playing voice and ends the request as
				// Finished.
				startMain(d);
			}
			else if (d.phase == RequestPhase::Applied && !(d.voice.playing && d.voice.hasBuffer()))
			{
				// A looping buffer repeats without end, so this is reached when an unlooped sound
				// is through or the voice was stopped from elsewhere.
				d.phase = RequestPhase::Finished;
			}
			break;
		case SoundRequest::Pause:
			d.stopwatch.reset();
			setFactor(d, 0.0);
			if (d.phase == RequestPhase::Pending)
			{
				d.phase = RequestPhase::Applied;
				d.voice.stop();
			}
			break;
		case SoundRequest::Stop:
			d.stopwatch.reset();
			setFactor(d, 0.0);
			if (d.phase == RequestPhase::Pending)
			{
				d.phase = RequestPhase::Applied;
				d.voice.stop();
				// The voice is stopped by now, so seek queues the beginning without starting it.
				seek(d, 0);
			}
			break;
		case SoundRequest::PauseFadeOut:
		case SoundRequest::StopFadeOut:
		{
			// The fade is over and the voice stopped; nothing remains to do.
			if (d.phase == RequestPhase::Applied)
				break;
			d.stopwatch.start();
			const double ms = elapsed();
			const double level = 1.0 - fraction(ms);
			// A fade-out may only lower the level. If it interrupts a fade-in at 0.4, a fade of
			// 1000 ms keeps 0.4 until 600 ms have passed and falls from there, without a jump up.
			if (level < d.factor)
				setFactor(d, level);
			if (d.phase == RequestPhase::Pending)
			{
				d.phase = RequestPhase::Fading;
				// Noted at the start of the fade, so that a play arriving before its end still
				// begins at 0.
				if (d.request == SoundRequest::StopFadeOut)
					d.rewindPending = true;
			}
			else if (d.phase == RequestPhase::Fading && ms >= d.fadeMs)
			{
				d.phase = RequestPhase::Applied;
				d.stopwatch.reset();
				// Stopped before the rewind, since seek restarts a voice that was playing.
				d.voice.stop();
				if (d.request == SoundRequest::StopFadeOut)
				{
					seek(d, 0);
					d.rewindPending = false;
				}
			}
			break;
		}
		}
	}

	// One round over all sounds; the result tells the thread whether to go on. Sounds without a
	// mixer voice are skipped.
	bool CXAudio28::update()
	{
		std::lock_guard lock(m_mutex);
		const auto tickOne = [&](uint32, const std::shared_ptr<SoundData>& d) {
			if (d->created)
				tick(*d);
		};
		m_table.forEach(tickOne);
		return m_running.load();
	}

	// ---- the main voice ----

	audio::Buffer CXAudio28::playbackBuffer(const SoundData& d, uint32 playBegin) const
	{
		audio::Buffer b;
		// Points into the sound's own samples without copying them.
		b.data = d.wave.data();
		b.frames = uint32(d.wave.size());
		b.playBegin = playBegin;
		if (d.loop)
		{
			b.loopBegin = d.loopBegin;
			// A region from 1000 to 5000 has length 4000. Equal ends give 0, which position treats
			// as a loop running to the end of the sound.
			b.loopLength = d.loopEnd - d.loopBegin;
			b.loopCount = audio::LoopInfinite;
		}
		return b;
	}

	// A buffer still queued, as after a pause, is played on from where it is; only an empty queue
	// gets the sound from its beginning.
	void CXAudio28::startMain(SoundData& d)
	{
		if (!d.voice.hasBuffer() && !m_mixer->submit(d.voice.id, playbackBuffer(d, 0)))
		{
			LogSubmitFailed();
			return;
		}
		if (!d.voice.playing)
			d.voice.start();
	}

	void CXAudio28::seek(SoundData& d, uint32 pos)
	{
		// A looping sound ignores targets at or behind the loop's end, where playback would be
		// outside the region.
		if (d.loop && pos >= d.loopEnd)
			return;
		pos = std::min<uint32>(pos, uint32(d.wave.size()));
		// The start position belongs to the buffer, so a jump means replacing the queued one, with
		// the voice halted meanwhile. If the new buffer is refused, the voice stays stopped.
		const bool wasPlaying = d.voice.playing;
		d.voice.stop();
		m_mixer->flush(d.voice.id);
		if (!m_mixer->submit(d.voice.id, playbackBuffer(d, pos)))
		{
			LogSubmitFailed();
			return;
		}
		// The counter is corrected before it is folded into the loop, so the next reading is pos itself
		// even when the sound has already wrapped round its loop.
		SourceVoice& v = d.voice;
		// With 30000 frames counted, a jump to 10000 adds 20000 to playedOffset, and one to 50000
		// adds 20000 to playedBase. Two unsigned corrections serve in place of one that could turn
		// negative.
		const uint64 raw = v.playedBase + v.state().samplesPlayed - v.playedOffset;
		if (raw > pos)
			v.playedOffset += raw - pos;
		else
			v.playedBase += pos - raw;
		if (wasPlaying)
			v.start();
	}

	uint64 CXAudio28::position(SoundData& d)
	{
		SourceVoice& v = d.voice;
		const audio::VoiceState s = v.state();
		// With nothing queued, the corrections from earlier seeks no longer apply and are dropped.
		if (s.buffersQueued == 0)
			v.playedBase = v.playedOffset = 0;
		const uint64 p = v.playedBase + s.samplesPlayed - v.playedOffset;
		const uint64 frames = d.wave.size();
		if (d.loopBegin == d.loopEnd)
		{
			// An empty region loops from its begin to the end of the sound.
			if (d.loop && d.loopBegin > 0)
				return p < frames ? p : d.loopBegin + (p - d.loopBegin) % (frames - d.loopBegin);
			// A sound played exactly to its end reads 0.
			return p % frames;
		}
		if (p < d.loopEnd)
			return p;
		// With a region from 1000 to 5000, a count of 9500 gives 1000 + 8500 % 4000 = 1500.
		return d.loopBegin + (p - d.loopBegin) % (d.loopEnd - d.loopBegin);
	}

	bool CXAudio28::isPlaying(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		// Both tests are needed: the flag outlives a sound that ran out, and a paused voice can
		// still have its buffer.
		return d && d->voice.playing && d->voice.hasBuffer();
	}

	void CXAudio28::setLoop(uint32 id, bool loop, uint32 beginSample, uint32 endSample)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return;
		const uint32 frames = uint32(d->wave.size());
		// A created sound has at least one frame, so the subtraction cannot wrap. For 1000 frames,
		// a request of 2000 to 3000 becomes 999 to 1000, and an end before the begin gives an
		// empty region.
		const uint32 begin = std::min(beginSample, frames - 1);
		const uint32 end = endSample < begin ? begin : std::min(endSample, frames);
		// The mixer learns the region only from a submitted buffer, hence the rewind below.
		d->loop = loop;
		d->loopBegin = begin;
		d->loopEnd = end;
		// Stopped first, so the rewind does not start it again.
		d->voice.stop();
		seek(*d, 0);
	}

	void CXAudio28::setPosSample(uint32 id, uint32 pos)
	{
		std::lock_guard lock(m_mutex);
		if (auto d = find(id))
			seek(*d, pos);
	}

	uint64 CXAudio28::posSample(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d ? position(*d) : 0;
	}

	void CXAudio28::setVolume(uint32 id, const SoundVolume& volume)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return;
		const double left = std::clamp(volume.left, 0.0, 1.0);
		const double right = std::clamp(volume.right, 0.0, 1.0);
		SourceVoice& v = d->voice;
		if (left == v.volumeLeft && right == v.volumeRight)
			return;
		v.volumeLeft = left;
		v.volumeRight = right;
		v.setChannelVolumes(left, right);
	}

	SoundVolume CXAudio28::getVolume(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d ? SoundVolume{ d->voice.volumeLeft, d->voice.volumeRight } : SoundVolume{};
	}

	void CXAudio28::setSpeed(uint32 id, double speed)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return;
		SourceVoice& v = d->voice;
		// maxSpeed is the ratio the voice was created with, so a higher speed is cut to it.
		const double s = std::clamp(speed, v.minSpeed, v.maxSpeed);
		if (s == v.speed)
			return;
		v.speed = s;
		m_mixer->setFrequencyRatio(v.id, float(s));
	}

	double CXAudio28::getSpeed(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d ? d->voice.speed : 1.0;
	}

	SoundSpeedRange CXAudio28::getSpeedRange(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d ? SoundSpeedRange{ d->voice.minSpeed, d->voice.maxSpeed } : SoundSpeedRange{};
	}

	// The reference outlives the lock, so it may be used only while the sound exists. An unknown
	// ID gives the Null sound's wave, or an empty one before init.
	const Wave& CXAudio28::getWave(uint32 id)
	{
		static const Wave empty;
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			d = find(0);
		return d ? d->wave : empty;
	}

	bool CXAudio28::isLoop(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d && d->loop;
	}

	SoundLoopRange CXAudio28::getLoopRange(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d ? SoundLoopRange{ d->loopBegin, d->loopEnd } : SoundLoopRange{};
	}

	bool CXAudio28::isSpatial(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		return d && d->spatial;
	}

	void CXAudio28::setMasterVolume(double volume)
	{
		std::lock_guard lock(m_mutex);
		const double v = std::clamp(volume, 0.0, 1.0);
		if (v == m_masterVolume)
			return;
		m_masterVolume = v;
		if (m_mixer)
			m_mixer->setMasterVolume(float(v));
	}

	double CXAudio28::getMasterVolume()
	{
		std::lock_guard lock(m_mutex);
		return m_masterVolume;
	}

	// ---- one-shots and 3D ----

	void CXAudio28::prune(SoundData& d)
	{
		// Shots that have played out are dropped; paused ones still have their buffer and stay.
		std::erase_if(d.oneShots, [](const SourceVoice& v) { return !v.hasBuffer(); });
	}

	// Appends a voice with its buffer queued but does not start it, so the caller can set volume
	// and speed before the first sample sounds.
	bool CXAudio28::newOneShot(SoundData& d, double maxSpeed)
	{
		prune(d);
		// Firing a new shot resumes the paused ones.
		for (SourceVoice& v : d.oneShots)
			if (!v.playing)
				v.start();
		// Counted after pruning. With 20 shots alive the oldest is cut off, its voice being
		// destroyed with it.
		if (d.oneShots.size() >= MaxOneShots)
			d.oneShots.pop_front();
		const audio::VoiceId id = m_mixer->createVoice(FormatOf(d.spatial), d.wave.samplingRate(), float(maxSpeed), d.spatial);
		if (!id)
		{
			LogCreateVoiceFailed();
			return false;
		}
		SourceVoice& v = d.oneShots.emplace_back();
		v.mixer = m_mixer.get();
		v.id = id;
		v.channels = d.spatial ? 1 : 2;
		v.maxSpeed = maxSpeed;
		// Filled in here without loop fields, so a shot plays once through even if the sound
		// loops.
		audio::Buffer b;
		b.data = d.wave.data();
		b.frames = uint32(d.wave.size());
		// On failure the voice stays in the list without a buffer, and the next prune removes it.
		if (!m_mixer->submit(id, b))
		{
			LogSubmitFailed();
			return false;
		}
		return true;
	}

	bool CXAudio28::playMulti(uint32 id, const SoundVolume& volume, double speed)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return false;
		// The voice's limit is no higher than needed: speed 1.5 gives 1.5, speed 0.5 gives 1.
		const double maxSpeed = std::max(speed, 1.0);
		if (!newOneShot(*d, maxSpeed))
			return false;
		SourceVoice& v = d->oneShots.back();
		v.volumeLeft = std::clamp(volume.left, 0.0, 1.0);
		v.volumeRight = std::clamp(volume.right, 0.0, 1.0);
		v.setChannelVolumes(v.volumeLeft, v.volumeRight);
		v.speed = std::clamp(speed, v.minSpeed, maxSpeed);
		m_mixer->setFrequencyRatio(v.id, float(v.speed));
		v.start();
		return true;
	}

	bool CXAudio28::applySpatial(SoundData& d, SourceVoice& v, const SoundEmitter& emitter, const SoundListener& listener)
	{
		const auto f = [](const Vec3& p) { return audio::Vector3{ float(p.x), float(p.y), float(p.z) }; };
		audio::SpatialInput in;
		in.listenerPosition = f(listener.position);
		in.listenerVelocity = f(listener.velocity);
		in.emitterPosition = f(emitter.position);
		in.emitterVelocity = f(emitter.velocity);
		in.curveDistanceScaler = float(emitter.curveDistanceScaler);
		in.dopplerScaler = float(emitter.dopplerScaler);
		// The filter frequency below is 2 sin(pi/6 * c) for a low-pass coefficient c: 1 stays 1,
		// 0.5 becomes about 0.518 and 0 closes it.
		const audio::SpatialResult r = audio::CalculateSpatial(m_channelMask, in);
		// The Doppler ratio stands in for the stored speed while placed.
		return m_mixer->setOutputMatrix(v.id, 1, r.channels, r.matrix)
			&& m_mixer->setFrequencyRatio(v.id, r.doppler)
			&& m_mixer->setFilter(v.id, float(2.0 * std::sin(std::numbers::pi / 6.0 * r.lowPassDirect)), 1.0f);
	}

	bool CXAudio28::playMulti3D(uint32 id, const SoundEmitter& emitter, const SoundListener& listener)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d || !d->spatial)
			return false;
		// The limit of 2 leaves the Doppler shift room to raise the pitch.
		if (!newOneShot(*d, 2.0))
			return false;
		SourceVoice& v = d->oneShots.back();
		// Neutral values first; the placement then replaces them. Its result is not examined, so
		// the shot starts in either case.
		v.setChannelVolumes(1.0, 1.0);
		m_mixer->setFrequencyRatio(v.id, 1.0f);
		applySpatial(*d, v, emitter, listener);
		v.start();
		return true;
	}

	bool CXAudio28::set3D(uint32 id, const SoundEmitter& emitter, const SoundListener& listener)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d || !d->spatial)
			return false;
		// Acts on the main voice alone; one-shots keep the placement they were fired with.
		return applySpatial(*d, d->voice, emitter, listener);
	}

	void CXAudio28::pauseMulti(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return;
		prune(*d);
		for (SourceVoice& v : d->oneShots)
			v.stop();
	}

	void CXAudio28::resumeMulti(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return;
		prune(*d);
		for (SourceVoice& v : d->oneShots)
			if (!v.playing)
				v.start();
	}

	void CXAudio28::stopMulti(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d)
			return;
		prune(*d);
		// Destroying the voices ends the shots for good, so resumeMulti finds nothing afterwards.
		d->oneShots.clear();
	}

	bool CXAudio28::readSamples(uint32 id, uint32 offset, WaveSample* destination, uint32 count)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		if (!d || !destination)
			return false;
		// With 100 frames and offset 90, a count of 10 is accepted and 11 refused; a refused read
		// copies nothing. For a spatial sound the copied data are the mono floats made in build.
		const std::size_t frames = d->wave.size();
		// Written so that offset + count cannot wrap.
		if (offset >= frames || count > frames - offset)
			return false;
		std::memcpy(destination, d->wave.data() + offset, std::size_t(count) * sizeof(WaveSample));
		return true;
	}

	CXAudio28::RequestView CXAudio28::requestState(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		// A copy taken under the lock; an unknown ID reads as a pending Stop at level 0.
		return d ? RequestView{ d->request, d->phase, d->factor } : RequestView{ SoundRequest::Stop, RequestPhase::Pending, 0.0 };
	}

	std::size_t CXAudio28::oneShotCount(uint32 id)
	{
		std::lock_guard lock(m_mutex);
		auto d = find(id);
		// Nothing is pruned here, so shots that have played out count until the next call that
		// prunes.
		return d ? d->oneShots.size() : 0;
	}
}
