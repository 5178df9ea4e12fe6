#pragma once
extern "C"
{
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#include <Platform/Library/SharedLibrary.hpp>
#include <Platform/Media/MediaModule.hpp>
#include "FuzzSupport.hpp"

namespace tvl::fuzz
{
	// FFmpeg's own buffers stay within its allocation limit; what is checked is what the engine promises. The
	// media module is taken from where the build puts it, wherever the target runs: without it nothing is fuzzed.
	inline void QuietFFmpeg()
	{
		static const bool once = [] {
			av_log_set_level(AV_LOG_QUIET);
			av_max_alloc(32 << 20);
			platform::OverrideLibrary(platform::MediaModuleName, TOVEL_MEDIA_MODULE);
			Require(platform::media::LoadMediaModule() != nullptr, "the media module cannot be loaded");
			return true;
		}();
		(void)once;
	}
}

// The module is loaded before fuzzing starts, so the fuzzer counts its code's coverage from the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	tvl::fuzz::QuietFFmpeg();
	return 0;
}
