#include "CAddon.hpp"
#include "Log.hpp"

namespace tvl
{
	ITovelAddon* ITovelAddon::Create()
	{
		return new CAddon();
	}

	bool CAddon::update()
	{
		// By index: an add-on may add another while it updates.
		for (std::size_t i = 0; i < m_order.size(); ++i)
		{
			// Kept alive for the call even if the add-on empties its own entry.
			const std::shared_ptr<IAddon> addon = *m_order[i];
			if (addon && !addon->update())
			{
				m_once.log(LogLevel::Fail, 0, u"アドオン: ", addon->name(), u" の処理に失敗しました。");
				return false;
			}
		}
		return true;
	}

	bool CAddon::add(const std::shared_ptr<IAddon>& addon)
	{
		if (!addon)
			return false;
		const String name = addon->name();
		if (m_addons.contains(name))
		{
			m_once.log(LogLevel::Fail, 1, u"アドオン: ", name, u" は既に登録されています。");
			return false;
		}
		if (!addon->init())
		{
			m_once.log(LogLevel::Fail, 2, u"アドオン: ", name, u" の初期化に失敗しました。");
			return false;
		}
		m_order.push_back(&m_addons.emplace(name, addon).first->second);
		return true;
	}

	bool CAddon::exists(const String& name) const
	{
		return m_addons.contains(name);
	}

	std::shared_ptr<IAddon>* CAddon::get(const String& name)
	{
		auto it = m_addons.find(name);
		return it != m_addons.end() ? &it->second : nullptr;
	}
}
