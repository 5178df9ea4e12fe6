/*
 * Forwards each operation on a sound to the engine's sound service, passing the id that the handle
 * holds. The service is looked up again on every call instead of being stored, so a Sound stays
 * usable when no engine exists: commands then do nothing and queries give neutral values.
 * Construction creates the sound first and then applies the loop, because setLoop() and
 * setLoopBySec() need the new id and its wave.
 */
#include "Sound.hpp"
#include "../Core/ITovelProfiler.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	namespace
	{
		ITovelSound* Sounds()
		{
			return TovelEngine::Exists() ? TovelEngine::GetSound() : nullptr;
		}

		// getWave() returns a reference, so its fallback must outlive the call; the static does.
		const Wave& NoWave()
		{
			static const Wave empty;
			return empty;
		}
	}

	namespace detail
	{
		void LogSoundOutOfMemory(std::size_t frames) noexcept
		{
			Log(LogLevel::Fail, u"XAudio2: ", uint64(frames), u" サンプルの Sound のメモリを確保できませんでした (", OutOfMemoryReason, u")");
		}
	}

	void SoundHandle::Release(uint32 id)
	{
		if (ITovelSound* sounds = Sounds())
			sounds->release(id);
	}

	Sound::Sound(const Wave& wave, const SoundLoop& loop, uint32 kind, double maxSpeed)
	{
		// Without the service, id 0 goes to adopt(). The speed limit and the 3D choice are passed
		// only here.
		if (!adopt(Sounds() ? Sounds()->create(wave, maxSpeed, kind == Kind3D) : 0))
			detail::LogSoundOutOfMemory(wave.size());
		if (TovelEngine::Exists() && TovelEngine::GetProfiler())
			TovelEngine::GetProfiler()->onAssetCreated();
		if (!loop.loop)
			return;
		// One second value alone is ignored: with just beginSec set and default samples,
		// setLoop(true, 0, 0) loops the whole sound.
		if (loop.beginSec && loop.endSec)
			setLoopBySec(true, *loop.beginSec, *loop.endSec);
		else
			setLoop(true, loop.beginSample, loop.endSample);
	}

	Sound::Sound(const String& path, const SoundLoop& loop, uint32 kind, double maxSpeed)
		: Sound(Wave(path), loop, kind, maxSpeed)
	{
	}

	bool Sound::play(double fadeMs) const { return Sounds() && Sounds()->play(id(), fadeMs); }
	void Sound::pause(double fadeMs) const { if (Sounds()) Sounds()->pause(id(), fadeMs); }
	void Sound::stop(double fadeMs) const { if (Sounds()) Sounds()->stop(id(), fadeMs); }
	bool Sound::isPlaying() const { return Sounds() && Sounds()->isPlaying(id()); }

	bool Sound::playMulti(double left, double right, double speed) const
	{
		return Sounds() && Sounds()->playMulti(id(), { left, right }, speed);
	}
	bool Sound::playMulti3D(const SoundEmitter& emitter, const SoundListener& listener) const
	{
		return Sounds() && Sounds()->playMulti3D(id(), emitter, listener);
	}
	void Sound::pauseMulti() const { if (Sounds()) Sounds()->pauseMulti(id()); }
	void Sound::resumeMulti() const { if (Sounds()) Sounds()->resumeMulti(id()); }
	void Sound::stopMulti() const { if (Sounds()) Sounds()->stopMulti(id()); }
	bool Sound::set3D(const SoundEmitter& emitter, const SoundListener& listener) const
	{
		return Sounds() && Sounds()->set3D(id(), emitter, listener);
	}

	void Sound::setLoop(bool loop) const
	{
		if (Sounds())
			Sounds()->setLoop(id(), loop, 0, loop ? uint32(lengthSample()) : 0);
	}

	void Sound::setLoop(bool loop, uint32 beginSample, uint32 endSample) const
	{
		if (!Sounds())
			return;
		uint32 begin = 0, end = 0;
		if (loop)
		{
			// On id 0 the caller's positions are dropped and the full length loops. Otherwise only
			// an end of 0 is replaced: (1000, 0) on 44100 samples loops 1000 to 44100.
			const uint32 length = uint32(lengthSample());
			begin = id() == 0 ? 0 : beginSample;
			end = (id() == 0 || endSample == 0) ? length : endSample;
		}
		Sounds()->setLoop(id(), loop, begin, end);
	}

	void Sound::setLoopBySec(bool loop, double beginSec, double endSec) const
	{
		const double rate = double(getWave().samplingRate());
		// Fractions are cut off: 1.5 s at 44100 Hz gives 66150. Converting a double outside
		// uint32's range is undefined, so negative, NaN and too large values become 0, which as an
		// end means the end of the sound.
		const auto frames = [&](double sec) {
			const double v = sec * rate;
			return (v > 0.0 && v < 4294967296.0) ? uint32(v) : 0u;
		};
		setLoop(loop, frames(beginSec), frames(endSec));
	}

	bool Sound::isLoop() const { return Sounds() && Sounds()->isLoop(id()); }
	void Sound::setVolume(double left, double right) const { if (Sounds()) Sounds()->setVolume(id(), { left, right }); }
	void Sound::setSpeed(double speed) const { if (Sounds()) Sounds()->setSpeed(id(), speed); }
	double Sound::getSpeed() const { return Sounds() ? Sounds()->getSpeed(id()) : 1.0; }
	uint64 Sound::lengthSample() const { return getWave().lengthSample(); }
	uint64 Sound::posSample() const { return Sounds() ? Sounds()->posSample(id()) : 0; }
	void Sound::setPosSample(uint32 pos) const { if (Sounds()) Sounds()->setPosSample(id(), pos); }
	const Wave& Sound::getWave() const { return Sounds() ? Sounds()->getWave(id()) : NoWave(); }
}
