#include <fcntl.h>
#include <unistd.h>
#include <Engine/Core/CLogger.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include "FuzzSupport.hpp"

// The input is the message table; its first lines are logged with no argument and with a
// string, an integer and a character, as callers pass them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const tvl::String table = tvl::fuzz::WriteInput(data, size, "LogMessages.txt");
	tvl::TovelEngine engine;
	auto* logger = static_cast<tvl::CLogger*>(tvl::TovelEngine::GetLogger());
	tvl::CLogger::Paths paths;
	paths.logFile = tvl::fuzz::WriteInput(nullptr, 0, "log.html");
	paths.messages = table;
	paths.credits = u"";
	logger->setPaths(paths);
	if (!logger->init())
		return 0;
	// The debugger copy of every line would flood the fuzzer's output.
	const int savedStderr = ::dup(2);
	const int null = ::open("/dev/null", O_WRONLY);
	::dup2(null, 2);
	for (tvl::uint32 number = 0; number < 16 && logger->getMessage(number).first; ++number)
	{
		tvl::LogMessage(tvl::LogLevel::Error, number);
		tvl::LogMessage(tvl::LogLevel::Error, number, tvl::String(u"ファイル"), tvl::int32(-42), u'x');
	}
	::dup2(savedStderr, 2);
	::close(savedStderr);
	::close(null);
	return 0;
}
