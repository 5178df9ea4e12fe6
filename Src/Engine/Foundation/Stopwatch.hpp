#pragma once
#include "Time.hpp"
#include "Types.hpp"

namespace tvl
{
	// Elapsed milliseconds on the engine's tick; a stopwatch that was never started reads 0.
	class Stopwatch
	{
	public:
		Stopwatch() = default;

		bool isActive() const { return m_active; }
		bool isPaused() const { return m_paused; }
		bool isRunning() const { return m_active && !m_paused; }

		// Runs from 0 unless it is running already; a paused one resumes.
		void start()
		{
			if (!m_active) restart();
			else if (m_paused) resume();
		}

		void restart()
		{
			m_accumulatedMs = 0;
			m_startTick = Time::GetMilliseconds();
			m_active = true;
			m_paused = false;
		}

		void reset()
		{
			m_accumulatedMs = 0;
			m_active = false;
			m_paused = false;
		}

		void pause()
		{
			if (!isRunning()) return;
			m_accumulatedMs = ms();
			m_paused = true;
		}

		void resume()
		{
			if (!m_paused) return;
			m_startTick = Time::GetMilliseconds();
			m_active = true;
			m_paused = false;
		}

		int32 ms() const
		{
			if (!m_active) return 0;
			if (m_paused) return m_accumulatedMs;
			// Unsigned difference, so the tick's wrap does not matter.
			const uint32 elapsed = Time::GetMilliseconds() - m_startTick;
			return int32(uint32(m_accumulatedMs) + elapsed);
		}

	private:
		uint32 m_startTick = 0;
		int32 m_accumulatedMs = 0;
		bool m_active = false;
		bool m_paused = false;
	};
}
