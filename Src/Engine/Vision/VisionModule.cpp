#include "VisionModule.hpp"
#include <mutex>
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl
{
	const VisionModule* LoadVisionModule()
	{
		using EntryPoint = const VisionModule* (*)();
		static std::mutex mutex;
		// Kept loaded: the classifiers and detectors it made may outlive any caller.
		static platform::SharedLibrary module;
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
