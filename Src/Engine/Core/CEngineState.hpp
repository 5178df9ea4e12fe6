/*
 * Declares the settings table, in which each key holds its current text and an optional check that
 * setString runs before a change.
 */
#pragma once
#include <unordered_map>
#include "ITovelEngineState.hpp"

namespace tvl
{
	class CEngineState final : public ITovelEngineState
	{
	public:
		String get(const String& key) const override;
		bool setInt(const String& key, int32 value) override;
		bool setDouble(const String& key, double value) override;
		bool setBool(const String& key, bool value) override;
		bool setString(const String& key, const String& text) override;
		void registerSetting(const String& key, const String& defaultText, SettingValidator validator) override;

	private:
		struct Setting
		{
			String text;
			// May be empty, in which case setString takes any text.
			SettingValidator validator;
		};

		// Lets String serve as a key by hashing it as a std::u16string.
		struct KeyHash
		{
			std::size_t operator()(const String& s) const { return std::hash<std::u16string>()(s); }
		};

		std::unordered_map<String, Setting, KeyHash> m_settings;
	};
}
