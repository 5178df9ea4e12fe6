/*
 * Checks that a thread sent to the background gets nice 19, that a thread it starts inherits this,
 * and that the calling thread keeps its own value.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>
#include <Platform/Thread/Background.hpp>

namespace
{
	int OwnNice()
	{
		// Linux keeps a nice value per thread, so the kernel's thread id is asked about here, not
		// the process id.
		return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
	}
}

TEST(BackgroundThreadTest, TheThreadAndThoseItStartsGoBehindTheOthers)
{
	const int before = OwnNice();
	bool lowered = false;
	int own = 0, started = 0;
	std::thread worker([&] {
		lowered = tvl::platform::RunThisThreadInBackground();
		own = OwnNice();
		std::thread([&] { started = OwnNice(); }).join();
	});
	worker.join();
	ASSERT_TRUE(lowered);
	EXPECT_EQ(own, 19);
	EXPECT_EQ(started, 19);
	EXPECT_EQ(OwnNice(), before) << "the other threads of the process keep theirs";
}
