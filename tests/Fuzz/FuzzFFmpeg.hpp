#pragma once
extern "C"
{
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace tvl::fuzz
{
	// FFmpeg's own buffers stay within its allocation limit; what is checked is what the engine promises.
	inline void QuietFFmpeg()
	{
		static const bool once = [] {
			av_log_set_level(AV_LOG_QUIET);
			av_max_alloc(32 << 20);
			return true;
		}();
		(void)once;
	}
}
