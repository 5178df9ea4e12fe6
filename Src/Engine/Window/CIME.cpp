/*
 * Moves the input method's composition to position 0, 0 when a composition starts, and logs once
 * that its font cannot be set.
 */
#include "CIME.hpp"
#include <atomic>
#include "../Core/Log.hpp"
#include <Platform/Video/Video.hpp>

namespace tvl
{
	ITovelIME* ITovelIME::Create()
	{
		return new CIME();
	}

	void CIME::setWindow(WindowHandle window)
	{
		m_window = window;
	}

	void CIME::onStartComposition()
	{
		if (!platform::SetCompositionPosition(m_window, 0, 0))
			return;
		// Input methods here take no font from the program.
		static std::atomic_flag logged;
		// test_and_set returns the former value, so only the first call in the process logs.
		if (!logged.test_and_set())
			Log(LogLevel::Info, u"IME の変換フォントはこの環境では設定できません。");
	}
}
