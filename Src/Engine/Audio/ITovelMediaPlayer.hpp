#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class Image;

	enum class PlayerState : int32
	{
		Closed = 0,
		Ready = 1,
		OpenPending = 2,
		Started = 3,
		Paused = 4,
		Stopped = 5,
		Closing = 6,
	};

	// One video at a time, drawn into the main window with its sound.
	class ITovelMediaPlayer
	{
	public:
		static ITovelMediaPlayer* Create();

		virtual ~ITovelMediaPlayer() = default;
		virtual bool init(WindowHandle window) = 0;
		// mp4, avi, wmv or mov; true once the file opened, even when its first picture is not there yet.
		virtual bool open(const String& path) = 0;
		// The region is in client pixels.
		virtual bool play(const Rect& region) = 0;
		virtual bool playFullSize() = 0;
		virtual void pause() = 0;
		// Back to the start.
		virtual void stop() = 0;
		// 0..1; 0 mutes.
		virtual void setVolume(double volume) = 0;
		virtual double getVolume() = 0;
		virtual bool isReady() = 0;
		virtual bool hasAudio() = 0;
		virtual double lengthSec() = 0;
		virtual double posSec() = 0;
		virtual Size getSize() = 0;
		// The picture shown now at the video's own size; true with an empty image when there is none.
		virtual bool getFrame(Image& image) = 0;
		virtual bool update() = 0;
		virtual void repaint() = 0;
		// From the window thread, for the private player message.
		virtual void onPlayerEvent(uint64 event) = 0;
		virtual bool isPlaying() = 0;
		virtual bool isVideoActive() = 0;
		// The frame loop calls this instead of presenting while a video is active: a new picture is drawn
		// over the frame and presented. False when nothing was presented.
		virtual bool presentFrame() = 0;
	};
}
