#include "GraphicsLinks.hpp"
#include "HandleManager.hpp"
#include "../Core/Log.hpp"
#include "../Core/StartupChecks.hpp"
#include "../../Platform/Dialog/MessageBox.hpp"

namespace tvl
{
	namespace detail
	{
		void LogHandleTableFull(const String& name)
		{
			LogMessage(LogLevel::Fail, 79, name);
		}

		void ReportAssetReleased()
		{
			graphics::ReportAssetReleased();
		}
	}

	namespace graphics
	{
		// The configuration and profiler components do not offer these reads and counts yet:
		// absent keys and uncounted events are what they report until they do.
		String ConfigText(const String&)
		{
			return String();
		}

		Optional<uint32> ConfigUInt32(const String&)
		{
			return none;
		}

		bool ConfigBool(const String& key, bool fallback)
		{
			return ConfigBoolOr(key, fallback);
		}

		void ReportAssetCreated() {}
		void ReportAssetReleased() {}
		void ReportFullScreenPasses(uint32) {}

		bool PrintScreenClicked()
		{
			return false;
		}

		bool ControlPressed()
		{
			return false;
		}

		void ShowMessage(const String& text, const String& caption)
		{
			platform::ShowMessageBox(Unicode::ToUTF8(caption), Unicode::ToUTF8(text), platform::MessageBoxButtons::OK);
		}
	}
}
