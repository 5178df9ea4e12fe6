/*
 * Stores engine settings as text under string keys. The typed setters turn their value into text
 * and go through setString, which accepts only registered keys and lets the setting's validator
 * refuse the text.
 */
#include "CEngineState.hpp"
#include "../Foundation/NumberText.hpp"

namespace tvl
{
	ITovelEngineState* ITovelEngineState::Create()
	{
		return new CEngineState();
	}

	String CEngineState::get(const String& key) const
	{
		const auto it = m_settings.find(key);
		// An unknown key reads as empty text, just like a setting whose text is empty.
		return it == m_settings.end() ? String() : it->second.text;
	}

	bool CEngineState::setInt(const String& key, int32 value)
	{
		return setString(key, ToString(value));
	}

	bool CEngineState::setDouble(const String& key, double value)
	{
		return setString(key, ToString(value, 3));
	}

	bool CEngineState::setBool(const String& key, bool value)
	{
		return setString(key, value ? String(u"true") : String(u"false"));
	}

	bool CEngineState::setString(const String& key, const String& text)
	{
		const auto it = m_settings.find(key);
		if (it == m_settings.end())
			return false;
		// Checked before storing, so a refused text leaves the old one in place.
		if (it->second.validator && !it->second.validator(text))
			return false;
		it->second.text = text;
		return true;
	}

	void CEngineState::registerSetting(const String& key, const String& defaultText, SettingValidator validator)
	{
		m_settings.try_emplace(key, Setting{ defaultText, validator });
		// A validator may also apply the value, as the logger's do, so the default is run through
		// it here; its answer is ignored.
		if (validator)
			validator(defaultText);
	}
}
