#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include "../Foundation/String.hpp"

namespace tvl
{
	class Image;

	// Writes screenshots on a thread of its own, in the order they were taken: encoding a picture and writing its
	// file takes longer than a frame. The thread starts with the first screenshot and runs behind the program's
	// threads. Each screenshot is a file the program asked for, so none is dropped: when depth of them wait
	// already, the next waits for room. What the saving throws is logged under the file's name. hand and finish
	// are called on one thread, the frame's.
	class ScreenshotWriter
	{
	public:
		// Writes the picture to the path and logs its own failures.
		using Save = std::function<void(const Image& picture, const String& path)>;

		ScreenshotWriter(std::size_t depth, Save save);
		// Writes the screenshots still waiting, as finish() does.
		~ScreenshotWriter();
		ScreenshotWriter(const ScreenshotWriter&) = delete;
		ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

		// Queues the screenshot; without a thread to write it (none could be made), it is written here.
		void hand(std::shared_ptr<const Image> picture, String path);
		// Returns once every screenshot handed over is written. Those the thread has not begun are written on the
		// calling thread, which waits for them anyway: the writer's thread runs behind every busy thread of the
		// machine, and at the end of the program the files should not wait on them. The next screenshot starts
		// a thread again.
		void finish();
		// Screenshots handed over that no thread has begun to write.
		std::size_t waiting() const;

	private:
		struct Item
		{
			std::shared_ptr<const Image> picture;
			String path;
		};

		void run();
		void write(Item& item);

		const std::size_t m_depth;
		Save m_save;
		mutable std::mutex m_mutex;
		std::condition_variable m_wake;
		std::condition_variable m_room;
		std::deque<Item> m_queue;
		bool m_stopping = false;
		std::thread m_thread;
	};
}
