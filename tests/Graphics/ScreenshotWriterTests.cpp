/*
 * Tests the writer that saves screenshots on a thread of its own. Saves stands in for the saving
 * function: it records each path with the thread that saved it, and its gate can hold a save so
 * that the queue fills in a known way. The tests hand over pictures, wait on Saves or on the
 * writer's queue, and then compare order and threads.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "support/TestSupport.hpp"
#include <Engine/Graphics/ScreenshotWriter.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	namespace
	{
		using namespace std::chrono_literals;

		// The files the writer saved and the threads it saved them on, and a gate that holds the saving until the
		// test opens it.
		struct Saves
		{
			std::mutex mutex;
			std::condition_variable changed;
			bool open = true;
			std::vector<std::string> paths;
			std::vector<std::thread::id> threads;

			ScreenshotWriter::Save save()
			{
				return [this](const Image&, const String& path) {
					const std::string name = Unicode::ToUTF8(path);
					std::unique_lock lock(mutex);
					// The wait gives up the mutex, so setOpen() can get in while a save is held.
					// One condition variable serves both the gate and waitFor(), hence notify_all.
					changed.wait(lock, [&] { return open; });
					if (name == "throws.png")
						throw std::runtime_error("disk on fire");
					paths.push_back(name);
					threads.push_back(std::this_thread::get_id());
					changed.notify_all();
				};
			}

			void setOpen(bool value)
			{
				std::lock_guard lock(mutex);
				open = value;
				changed.notify_all();
			}

			bool waitFor(std::size_t count)
			{
				std::unique_lock lock(mutex);
				// The time limit turns a lost save into a failed test instead of a hang.
				return changed.wait_for(lock, 60s, [&] { return paths.size() >= count; });
			}
		};

		std::shared_ptr<const Image> Picture()
		{
			return std::make_shared<const Image>(4, 4);
		}

		void WaitUntilNoneWaits(const ScreenshotWriter& writer)
		{
			// Zero means that the queue has been taken, not that it has been saved: a picture may
			// still be held at the gate.
			while (writer.waiting() > 0)
				std::this_thread::sleep_for(1ms);
		}
	}

	TEST(ScreenshotWriterTest, ScreenshotsAreWrittenInOrderOnTheWritersThreadAndAFailureIsLogged)
	{
		test::LogCapture log;
		Saves s;
		ScreenshotWriter writer(4, s.save());
		for (const char16_t* path : { u"a.png", u"throws.png", u"b.png", u"a.png" })
			writer.hand(Picture(), path);
		// Three and not four, as the save that throws records no path.
		ASSERT_TRUE(s.waitFor(3));
		EXPECT_EQ(s.paths, (std::vector<std::string>{ "a.png", "b.png", "a.png" })) << "the last one asked for is the last written";
		for (const std::thread::id& id : s.threads)
			EXPECT_NE(id, std::this_thread::get_id());
		writer.finish();
		EXPECT_EQ(log.countText(LogLevel::Error, "スクリーンショット \"throws.png\" の保存中に例外が発生しました: disk on fire"), 1u);

		// After a finish the next screenshot starts a thread again.
		writer.hand(Picture(), u"c.png");
		ASSERT_TRUE(s.waitFor(4));
		EXPECT_NE(s.threads.back(), std::this_thread::get_id());
	}

	TEST(ScreenshotWriterTest, NoneIsDroppedAndThoseNotBegunAreFinishedOnTheWaitingThread)
	{
		Saves s;
		s.setOpen(false);
		ScreenshotWriter writer(2, s.save());
		writer.hand(Picture(), u"1.png");
		// The thread holds the first at the gate; two more fill the queue.
		WaitUntilNoneWaits(writer);
		writer.hand(Picture(), u"2.png");
		writer.hand(Picture(), u"3.png");
		std::atomic<bool> handed{ false };
		// hand() blocks while the queue is full, so the fourth needs a thread of its own; the test
		// thread must stay free to open the gate.
		std::thread more([&] {
			writer.hand(Picture(), u"4.png");
			handed = true;
		});
		std::this_thread::sleep_for(50ms);
		EXPECT_FALSE(handed) << "waits for room";
		EXPECT_EQ(writer.waiting(), 2u);
		s.setOpen(true);
		more.join();
		ASSERT_TRUE(s.waitFor(4));
		EXPECT_EQ(s.paths, (std::vector<std::string>{ "1.png", "2.png", "3.png", "4.png" }));

		// The gate opens once finish() has taken what the thread had not begun.
		s.setOpen(false);
		writer.hand(Picture(), u"5.png");
		WaitUntilNoneWaits(writer);
		writer.hand(Picture(), u"6.png");
		// finish() must run while 5.png is held and 6.png still waits. Taking 6.png empties the
		// queue, which lets this thread open the gate; opened earlier, the writer's thread could
		// save 6.png itself.
		std::thread opener([&] {
			WaitUntilNoneWaits(writer);
			s.setOpen(true);
		});
		writer.finish();
		opener.join();
		ASSERT_EQ(s.paths.size(), 6u);
		EXPECT_EQ(s.paths[4], "5.png");
		EXPECT_NE(s.threads[4], std::this_thread::get_id());
		EXPECT_EQ(s.paths[5], "6.png");
		EXPECT_EQ(s.threads[5], std::this_thread::get_id());
	}
}
