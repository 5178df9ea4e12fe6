#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <Engine/Core/CSystem.hpp>
#include <Engine/Core/WinMain.hpp>
#include "CoreTestSupport.hpp"
#include "support/FailingAllocations.hpp"

using namespace tvl;
using namespace tvl::coretest;
namespace failing = tvl::test::failing;

// The process entry of these tests is GoogleTest's; the engine's thread code still names the application.
void Main()
{
}

namespace
{
	std::unique_ptr<LoggedEngine> StartedEngine()
	{
		failing::Pause pause;
		auto e = std::make_unique<LoggedEngine>(std::vector<std::string>{ "zero" });
		e->folder.write("Credits.txt", BOM + "@@ libfoo1\nCopyright 2020 A\n@@ libbar\nPublic domain\n");
		EXPECT_TRUE(e->logger().init());
		Log(LogLevel::Info, u"running");
		return e;
	}

	bool EndsWith(const std::string& text, const std::string& end)
	{
		return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
	}
}

// The engine's destruction writes the log's foot: whichever allocations fail, no destructor lets it out (the
// process would end), and the log still ends as a page.
TEST(ShutDownUnderFailingAllocations, NoDestructorThrowsAndTheLogEndsAsAPage)
{
	std::uint64_t total = 0;
	{
		auto e = StartedEngine();
		failing::Scope scope;
		failing::FailFrom(~std::uint64_t(0));
		e->shutDown();
		total = failing::Allocations();
		failing::Clear();
		EXPECT_NE(e->log().find("<p class=\"c1\">libbar</p>"), std::string::npos) << "the credits with memory enough";
	}
	ASSERT_GT(total, 0u);
	for (std::uint64_t n = 1; n <= total; ++n)
	{
		for (const bool single : { true, false })
		{
			auto e = StartedEngine();
			{
				failing::Scope scope;
				single ? failing::FailOnly(n) : failing::FailFrom(n);
				e->shutDown();
			}
			const std::string log = e->log();
			const std::string run = (single ? "allocation " : "allocations from ") + std::to_string(n) + " of " + std::to_string(total);
			EXPECT_EQ(log.rfind(BOM + "<!DOCTYPE html>", 0), 0u) << run;
			EXPECT_NE(log.find("running"), std::string::npos) << run;
			EXPECT_TRUE(EndsWith(log, "</body>\n</html>\n")) << run << ": the log ends with\n" << log.substr(log.size() > 200 ? log.size() - 200 : 0);
		}
	}
}

// The handler's line needs memory; without any it is still written, from its pieces.
TEST(EscapedExceptionsUnderFailingAllocations, TheLineIsWrittenWithoutMemory)
{
	testing::internal::CaptureStderr();
	{
		failing::Scope scope;
		failing::FailFrom(1);
		LogEscapedException("メインスレッド", "std::bad_alloc", "std::bad_alloc");
	}
	const std::string err = testing::internal::GetCapturedStderr();
	PendingExitEvents().store(0);
	EXPECT_EQ(err, "[error]メインスレッドで例外 std::bad_alloc が捕捉されませんでした (std::bad_alloc)。アプリケーションを終了します。\n");
}
