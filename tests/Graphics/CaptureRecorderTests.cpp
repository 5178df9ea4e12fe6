/*
 * Drives CaptureRecorder with callbacks in place of an encoder, and CapturePool on its own.
 * Pictures go from the pool to the recorder, whose thread passes them to the write callback;
 * Writes notes the values and the finish there and can hold a write back. The tests therefore call
 * wait before reading those notes, and declare Writes and the pool before the recorder so that
 * they outlive it.
 */
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>
#include "support/TestSupport.hpp"
#include <Engine/Graphics/CaptureRecorder.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	namespace
	{
		// What the recording's thread did, and a gate that holds its writes until the test opens it.
		struct Writes
		{
			std::mutex mutex;
			std::condition_variable changed;
			bool open = true;
			std::vector<uint32> values;
			std::vector<bool> finishes;

			// The value is noted before result is asked, so a write that fails or throws still
			// shows up in values. Without a result function every write succeeds.
			CaptureRecorder::WriteFrame write(std::function<bool(uint32)> result = nullptr)
			{
				return [this, result](const Image&, uint32 value) {
					std::unique_lock lock(mutex);
					// The lock is released while the thread waits, so setOpen can get in; the
					// predicate covers a gate that is already open and spurious wakeups.
					changed.wait(lock, [&] { return open; });
					values.push_back(value);
					return result ? result(value) : true;
				};
			}

			CaptureRecorder::Finish finish()
			{
				return [this](bool whole) {
					std::lock_guard lock(mutex);
					finishes.push_back(whole);
				};
			}

			void setOpen(bool value)
			{
				std::lock_guard lock(mutex);
				open = value;
				changed.notify_all();
			}
		};

		const std::function<bool()> Opens = [] { return true; };
	}

	TEST(CaptureRecorderTest, FramesBeyondTheDepthAreDroppedAndTheDropIsLoggedOnce)
	{
		test::LogCapture log;
		Writes w;
		// Closed before the recording starts, so no write can complete and the depth is reached on
		// each run.
		w.setOpen(false);
		CapturePool pool;
		CaptureRecorder recorder(u"rec.mp4", 2, w.write(), w.finish());
		ASSERT_TRUE(recorder.start(Opens));
		{
			// The block ends the test's own references, so that both pictures can return to the
			// pool for the idle count at the end.
			std::shared_ptr<Image> first = pool.take(), second = pool.take();
			ASSERT_NE(first, second);
			first->resize(4, 4);
			second->resize(4, 4);
			EXPECT_TRUE(recorder.hasRoom());
			recorder.hand(first, 10);
			recorder.hand(second, 20);
			// One is being written (or waits), one waits: the depth is reached.
			EXPECT_FALSE(recorder.hasRoom());
			// With both places taken this hand is one drop; drop() adds a second without a
			// picture, which makes the 2 expected below.
			recorder.hand(first, 30);
			recorder.drop();
		}
		EXPECT_EQ(recorder.dropped(), 2u);
		const std::string line = "録画 \"rec.mp4\" の書き込みが追いつかないため、フレームを間引きます。";
		EXPECT_EQ(log.countText(LogLevel::Warning, line), 1u);

		// Ending does not wait for the writes still held.
		recorder.end();
		EXPECT_FALSE(recorder.finished());
		// Both earlier pictures are still out, so the pool makes a third one here. It comes back
		// unwritten, as 40 is handed after the end.
		recorder.hand(pool.take(), 40);
		w.setOpen(true);
		recorder.wait();
		EXPECT_TRUE(recorder.finished());
		EXPECT_EQ(w.values, (std::vector<uint32>{ 10, 20 })) << "in order; nothing after the end";
		EXPECT_EQ(w.finishes, std::vector<bool>{ true });
		EXPECT_EQ(recorder.written(), 2u);
		// The recording gave its pictures back: the two taken, and the one handed after the end.
		EXPECT_EQ(pool.idle(), 3u);
	}

	TEST(CaptureRecorderTest, AWriteThatFailsOrThrowsEndsTheFileAsNotWhole)
	{
		struct Case
		{
			const char* what;
			std::function<bool(uint32)> result;
			const char* line; // logged at level Error
		};
		const Case cases[] = {
			{ "fails", [](uint32 v) { return v != 2; }, nullptr },
			{ "throws",
				[](uint32 v) -> bool {
					if (v == 2)
						throw std::runtime_error("disk on fire");
					return true;
				},
				"録画 \"rec.gif\" の書き込み中に例外が発生しました: disk on fire" },
		};
		for (const Case& c : cases)
		{
			SCOPED_TRACE(c.what);
			test::LogCapture log;
			Writes w;
			CapturePool pool;
			CaptureRecorder recorder(u"rec.gif", 3, w.write(c.result), w.finish());
			ASSERT_TRUE(recorder.start(Opens));
			for (uint32 v = 1; v <= 3; ++v)
			{
				recorder.hand(pool.take(), v);
				// Waiting after each hand keeps the depth of 3 out of play and settles the failure
				// at 2 before 3 is handed.
				recorder.waitUntilIdle();
			}
			recorder.end();
			recorder.wait();
			EXPECT_EQ(w.values, (std::vector<uint32>{ 1, 2 })) << "no frame after the failed one";
			EXPECT_EQ(w.finishes, std::vector<bool>{ false });
			if (c.line)
			{
				EXPECT_EQ(log.countText(LogLevel::Error, c.line), 1u);
			}
			else
			{
				EXPECT_EQ(log.count() + log.texts().size(), 0u);
			}
		}
	}

	TEST(CaptureRecorderTest, AnOpenThatFailsOrThrowsStartsNothing)
	{
		struct Case
		{
			const char* what;
			std::function<bool()> open;
			const char* line;
		};
		const Case cases[] = {
			{ "fails", [] { return false; }, nullptr },
			{ "throws", []() -> bool { throw std::runtime_error("no codec"); }, "録画 \"rec.mp4\" の書き込み中に例外が発生しました: no codec" },
		};
		for (const Case& c : cases)
		{
			SCOPED_TRACE(c.what);
			test::LogCapture log;
			Writes w;
			CaptureRecorder recorder(u"rec.mp4", 3, w.write(), w.finish());
			EXPECT_FALSE(recorder.start(c.open));
			EXPECT_TRUE(recorder.finished());
			EXPECT_FALSE(recorder.hasRoom());
			// Ending and waiting must return even though no recording ever started.
			recorder.end();
			recorder.wait();
			EXPECT_TRUE(w.finishes.empty()) << "nothing was opened to finish";
			if (c.line)
			{
				EXPECT_EQ(log.countText(LogLevel::Error, c.line), 1u);
			}
		}
	}

	TEST(CapturePoolTest, PicturesComeBackOnceTheLastHolderLetsGo)
	{
		CapturePool pool;
		std::shared_ptr<Image> a = pool.take();
		const Image* address = a.get();
		a->resize(8, 8);
		// A reference to const Image keeps the picture out of the pool just as well.
		std::shared_ptr<const Image> held = a;
		a.reset();
		EXPECT_EQ(pool.idle(), 0u) << "still held";
		held.reset();
		EXPECT_EQ(pool.idle(), 1u);
		const std::shared_ptr<Image> again = pool.take();
		EXPECT_EQ(again.get(), address);
		EXPECT_EQ(again->width(), 8u) << "reused as it was, not made again";
		const std::shared_ptr<Image> other = pool.take();
		EXPECT_NE(other.get(), address);
		{
			// Both again and other are still held, so this is a further picture, and the one idle
			// after the block.
			const std::shared_ptr<Image> third = pool.take();
		}
		EXPECT_EQ(pool.idle(), 1u);
		pool.trim(0);
		EXPECT_EQ(pool.idle(), 0u);
	}
}
