/*
 * Connects the handle table template to the log and the profiler, keeping both out of its header.
 */
#include "HandleManager.hpp"
#include "ITovelProfiler.hpp"
#include "Log.hpp"
#include "TovelEngine.hpp"

namespace tvl::detail
{
	void LogHandleTableFull(const String& name)
	{
		LogMessage(LogLevel::Fail, 79, name);
	}

	void ReportAssetReleased()
	{
		// Records can be released while no engine or profiler exists; those go uncounted.
		if (TovelEngine::Exists())
			if (ITovelProfiler* profiler = TovelEngine::GetProfiler())
				profiler->onAssetReleased();
	}
}
