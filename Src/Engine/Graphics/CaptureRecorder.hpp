#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "../Foundation/String.hpp"
#include "../Foundation/Types.hpp"

namespace tvl
{
	class Image;

	// The pictures read back from the frame: each goes to whatever takes it (a screenshot, the recordings) and
	// comes back here once the last holder lets go of it, so that a running recording neither allocates nor
	// copies a picture per frame on the frame thread. Holders may let go on any thread.
	class CapturePool
	{
	public:
		CapturePool();
		// A picture nobody else holds, its contents the taker's to overwrite.
		std::shared_ptr<Image> take();
		// Frees the idle pictures beyond keep.
		void trim(std::size_t keep);
		std::size_t idle() const;

	private:
		struct Shared;
		std::shared_ptr<Shared> m_shared;
	};

	// Writes one recording on a thread of its own: the frame thread hands each frame over and goes on. At most
	// depth frames wait or are being written; a frame that finds no room is dropped rather than waited for, and
	// the first drop is logged. After end() the thread writes the frames still waiting, finishes the file and
	// stops. What the writing throws is logged; the frames after it are not written and the file is finished
	// as not whole.
	class CaptureRecorder
	{
	public:
		// Writes the picture with the value handed over with it; false: the file cannot be completed, and the
		// frames after it are not written.
		using WriteFrame = std::function<bool(const Image& picture, uint32 value)>;
		// Finishes the file; whole is false when a write failed or threw.
		using Finish = std::function<void(bool whole)>;

		// name: the file, as the log lines call it.
		CaptureRecorder(String name, std::size_t depth, WriteFrame write, Finish finish);
		// Ends the recording and waits for its file.
		~CaptureRecorder();
		CaptureRecorder(const CaptureRecorder&) = delete;
		CaptureRecorder& operator=(const CaptureRecorder&) = delete;

		// Starts the thread, which opens the file with open (the frame thread waits for that); false when the
		// thread could not be made (logged) or open failed. Finish is then never called.
		bool start(const std::function<bool()>& open);
		// Whether a frame handed over now would be written: the frame thread asks before it reads one back.
		bool hasRoom() const;
		// Queues the frame, or drops it when there is no room.
		void hand(std::shared_ptr<const Image> picture, uint32 value);
		// A frame the recording should have had but did not get, since it had no room.
		void drop();
		// No more frames; returns at once.
		void end();
		// The file is finished and the thread has nothing left to do.
		bool finished() const;
		// Returns once the file is finished.
		void wait();
		// Returns once every frame handed over is written.
		void waitUntilIdle();
		// Frames written, and dropped, so far.
		std::size_t written() const;
		std::size_t dropped() const;

	private:
		struct Item
		{
			std::shared_ptr<const Image> picture;
			uint32 value = 0;
		};

		void run(const std::function<bool()>& open);
		void logDrop();

		const String m_name;
		const std::size_t m_depth;
		WriteFrame m_write;
		Finish m_finish;
		mutable std::mutex m_mutex;
		std::condition_variable m_wake;
		std::condition_variable m_idle;
		std::deque<Item> m_queue;
		// The frame being written counts against the depth until it is done.
		std::size_t m_busy = 0;
		std::size_t m_written = 0;
		std::size_t m_dropped = 0;
		bool m_opened = false;
		bool m_ending = false;
		bool m_finished = false;
		std::thread m_thread;
	};
}
