/*
 * Holds a frame counter, the draw statistics of the running and the finished frame, and two asset
 * histories. The clock and the message box are replaceable functions, so the logic can run without
 * real time or a window.
 */
#pragma once
#include <array>
#include <functional>
#include "ITovelProfiler.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class CProfiler final : public ITovelProfiler
	{
	public:
		CProfiler();

		bool init() override;
		void countFrame() override;
		void endFrame() override;
		uint32 getFPS() const override;
		void onAssetCreated() override;
		void onAssetReleased() override;
		bool checkAssetChurn() override;
		ProfilerStatistics getStatistics() const override;
		void addDrawCallsDeferred(int32 n) override;
		void addDrawCallsForward(int32 n) override;
		void addDrawCalls2D(int32 n) override;
		void addFullScreenPasses(int32 n) override;

		// Milliseconds since boot by default, truncated to 32 bits; tests drive their own.
		void setClock(std::function<uint32()> clock) { m_clock = std::move(clock); }
		// Shows the churn box (text, caption); tests record it instead.
		void setMessageBox(std::function<void(const String&, const String&)> show) { m_showBox = std::move(show); }
		void setWarningEnabled(bool enabled) { m_warningEnabled = enabled; }

	private:
		// Slots in each history, one per checkAssetChurn call; churn is reported only when none of
		// them is zero.
		static constexpr std::size_t HistoryLength = 30;

		std::function<uint32()> m_clock;
		std::function<void(const String&, const String&)> m_showBox;

		uint32 m_frames = 1;
		uint32 m_fps = 0;
		// Starts at 0, so with a clock already past 1000 the first countFrame closes a second and
		// sets m_fps to 1.
		uint32 m_secondStart = 0;
		bool m_warningEnabled = true;
		std::array<int32, HistoryLength> m_creations{};
		std::array<int32, HistoryLength> m_releases{};
		ProfilerStatistics m_current;
		ProfilerStatistics m_last;
	};
}
