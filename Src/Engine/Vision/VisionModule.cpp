#include "VisionModule.hpp"
#include <mutex>
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl
{
	const VisionModule* LoadVisionModule()
	{
		using EntryPoint = const VisionModule* (*)();
		static std::mutex mutex;
		// Never unloaded, not even at exit: the classifiers and detectors it made may outlive any caller, and the
		// vision library's worker threads may still run.
		static platform::SharedLibrary& module = *new platform::SharedLibrary;
		static const VisionModule* loaded = nullptr;
		std::lock_guard lock(mutex);
		if (!loaded && module.open(platform::VisionModuleName))
		{
			const auto entry = module.function<EntryPoint>("TovelVisionModule");
			loaded = entry ? entry() : nullptr;
			if (!loaded)
				module.close();
		}
		return loaded;
	}
}
