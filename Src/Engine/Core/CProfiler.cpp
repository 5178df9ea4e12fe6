/*
 * Counts frames per second, collects draw counts per frame and detects applications that keep
 * creating and releasing assets. Draw counts add up in m_current until endFrame moves them to
 * m_last, so getStatistics reports the last finished frame. The asset callbacks count into slot 0
 * of two histories, which checkAssetChurn tests and then shifts.
 */
#include "CProfiler.hpp"
#include <algorithm>
#include "ITovelConfig.hpp"
#include "Log.hpp"
#include "StartupChecks.hpp"
#include "../../Platform/Time/Clock.hpp"

namespace tvl
{
	ITovelProfiler* ITovelProfiler::Create()
	{
		return new CProfiler();
	}

	CProfiler::CProfiler()
		: m_clock([] { return uint32(platform::MonotonicNanoseconds() / 1000000u); })
		, m_showBox([](const String& text, const String& caption) { ShowEngineMessageBox(text, caption); })
	{
	}

	bool CProfiler::init()
	{
		m_warningEnabled = ReadConfigBool(u"Asset.bEnableWarning").value_or(true);
		return true;
	}

	void CProfiler::countFrame()
	{
		const uint32 now = m_clock();
		// Unsigned difference, so the clock's wrap after 49 days does no harm.
		if (now - m_secondStart < 1000)
		{
			++m_frames;
		}
		else
		{
			m_fps = m_frames;
			// The frame that crosses the boundary is the first of the new second, so counting
			// restarts at 1, not 0.
			m_frames = 1;
			m_secondStart = now;
		}
	}

	void CProfiler::endFrame()
	{
		m_last = m_current;
		m_current = ProfilerStatistics{};
	}

	uint32 CProfiler::getFPS() const
	{
		return m_fps;
	}

	void CProfiler::onAssetCreated()
	{
		++m_creations[0];
	}

	void CProfiler::onAssetReleased()
	{
		++m_releases[0];
	}

	bool CProfiler::checkAssetChurn()
	{
		// A minimum above zero means that all 30 slots saw activity. One quiet frame puts a zero
		// in slot 0, which passes this check and the next 29 until it is shifted out.
		const int32 fewestCreations = *std::min_element(m_creations.begin(), m_creations.end());
		const int32 fewestReleases = *std::min_element(m_releases.begin(), m_releases.end());
		if (m_warningEnabled && fewestCreations > 0 && fewestReleases > 0)
		{
			const char16_t* text = u"アセットの生成と破棄を大量に繰り返しています。コードが間違っている可能性があります。この動作が意図的であり、アプリを終了させたくない場合は engine/config.ini の [Asset] bEnableWarning を false に設定してください。";
			Log(LogLevel::Error, text);
			if (m_showBox)
				m_showBox(text, u"Tovel アセットエラー");
			return false;
		}
		// Copied from the back because the ranges overlap; a forward copy would spread slot 0 over
		// the whole history.
		std::copy_backward(m_creations.begin(), m_creations.end() - 1, m_creations.end());
		std::copy_backward(m_releases.begin(), m_releases.end() - 1, m_releases.end());
		m_creations[0] = 0;
		m_releases[0] = 0;
		return true;
	}

	ProfilerStatistics CProfiler::getStatistics() const
	{
		return m_last;
	}

	void CProfiler::addDrawCallsDeferred(int32 n)
	{
		m_current.drawCallsDeferred += n;
	}

	void CProfiler::addDrawCallsForward(int32 n)
	{
		m_current.drawCallsForward += n;
	}

	void CProfiler::addDrawCalls2D(int32 n)
	{
		m_current.drawCalls2D += n;
	}

	void CProfiler::addFullScreenPasses(int32 n)
	{
		m_current.fullScreenPasses += n;
	}
}
