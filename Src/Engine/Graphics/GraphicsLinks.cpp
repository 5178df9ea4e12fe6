/*
 * Forwards configuration reads, profiler counts, key queries, random numbers and message boxes
 * from graphics code to the components that provide them. Configuration, profiler and input are
 * looked up again on each call, so these functions can be called before a component exists. A
 * missing profiler drops the report, and missing input reads as no key down.
 */
#include "GraphicsLinks.hpp"
#include "../Core/ITovelConfig.hpp"
#include "../Core/ITovelProfiler.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/ITovelRandom.hpp"
#include "../Window/Key.hpp"
#include "../../Platform/Dialog/MessageBox.hpp"

namespace tvl
{
	namespace graphics
	{
		namespace
		{
			ITovelProfiler* Profiler()
			{
				return TovelEngine::Exists() ? TovelEngine::GetProfiler() : nullptr;
			}

			bool InputExists()
			{
				// Exists() has to come first: the short circuit keeps GetInput() from being called
				// without an engine.
				return TovelEngine::Exists() && TovelEngine::GetInput() != nullptr;
			}
		}

		String ConfigText(const String& key)
		{
			if (!TovelEngine::Exists() || !TovelEngine::GetConfig())
				return String();
			const Optional<String> text = ReadConfigText(key);
			return text ? *text : String();
		}

		Optional<uint32> ConfigUInt32(const String& key)
		{
			if (!TovelEngine::Exists() || !TovelEngine::GetConfig())
				return none;
			// Passes an empty result on, so the caller picks its own default, unlike ConfigBool,
			// which takes one.
			return ReadConfigUInt(key);
		}

		bool ConfigBool(const String& key, bool fallback)
		{
			if (!TovelEngine::Exists() || !TovelEngine::GetConfig())
				return fallback;
			const Optional<bool> value = ReadConfigBool(key);
			return value ? *value : fallback;
		}

		void ReportAssetCreated()
		{
			if (ITovelProfiler* profiler = Profiler())
				profiler->onAssetCreated();
		}

		void ReportAssetReleased()
		{
			if (ITovelProfiler* profiler = Profiler())
				profiler->onAssetReleased();
		}

		void ReportFullScreenPasses(uint32 count)
		{
			// The profiler counts in int32, so a count must stay below 2^31 to keep its value.
			if (ITovelProfiler* profiler = Profiler())
				profiler->addFullScreenPasses(int32(count));
		}

		void ReportDrawCallsDeferred(uint32 count)
		{
			if (ITovelProfiler* profiler = Profiler())
				profiler->addDrawCallsDeferred(int32(count));
		}

		void ReportDrawCallsForward(uint32 count)
		{
			if (ITovelProfiler* profiler = Profiler())
				profiler->addDrawCallsForward(int32(count));
		}

		bool PrintScreenClicked()
		{
			return InputExists() && KeyPrintScreen.clicked();
		}

		bool ControlPressed()
		{
			return InputExists() && KeyControl.pressed();
		}

		int32 RandomInt(int32 min, int32 max)
		{
			return Random(min, max);
		}

		void ShowMessage(const String& text, const String& caption)
		{
			// The platform call takes the caption first and UTF-8 text, so the arguments are
			// swapped as well as converted.
			platform::ShowMessageBox(Unicode::ToUTF8(caption), Unicode::ToUTF8(text), platform::MessageBoxButtons::OK);
		}
	}
}
