#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	// The last completed frame's draw counts.
	struct ProfilerStatistics
	{
		int32 drawCallsDeferred = 0;
		int32 drawCallsForward = 0;
		int32 drawCalls2D = 0;
		int32 fullScreenPasses = 0;

		constexpr bool operator==(const ProfilerStatistics&) const = default;
	};

	// Frames per second, draw counts, and the stop when resources are created and released every frame.
	class ITovelProfiler
	{
	public:
		static ITovelProfiler* Create();

		virtual ~ITovelProfiler() = default;
		// Reads "Asset.bEnableWarning" (true when missing).
		virtual bool init() = 0;
		virtual void countFrame() = 0;
		virtual void endFrame() = 0;
		virtual uint32 getFPS() const = 0;
		virtual void onAssetCreated() = 0;
		virtual void onAssetReleased() = 0;
		// False, after a log line and a box, when each of the last 30 frames both created and released.
		virtual bool checkAssetChurn() = 0;
		virtual ProfilerStatistics getStatistics() const = 0;
		virtual void addDrawCallsDeferred(int32 n) = 0;
		virtual void addDrawCallsForward(int32 n) = 0;
		virtual void addDrawCalls2D(int32 n) = 0;
		virtual void addFullScreenPasses(int32 n) = 0;
	};
}
