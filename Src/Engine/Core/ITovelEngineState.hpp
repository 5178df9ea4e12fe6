#pragma once
#include <functional>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// Takes a setting's new text; on success the owning component has taken the value.
	using SettingValidator = std::function<bool(const String& text)>;

	// Named run-time settings held as texts, each guarded by its owner's validator.
	class ITovelEngineState
	{
	public:
		static ITovelEngineState* Create();

		virtual ~ITovelEngineState() = default;
		// The current text; empty for an unregistered key.
		virtual String get(const String& key) const = 0;
		virtual bool setInt(const String& key, int32 value) = 0;
		// Three decimals, trailing zeros dropped.
		virtual bool setDouble(const String& key, double value) = 0;
		virtual bool setBool(const String& key, bool value) = 0;
		// False for an unregistered key or a refused text; nothing is stored then.
		virtual bool setString(const String& key, const String& text) = 0;
		// An existing record stays; the given validator is still called once with the default text.
		virtual void registerSetting(const String& key, const String& defaultText, SettingValidator validator) = 0;
	};
}
