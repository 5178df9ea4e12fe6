#pragma once
#include <unordered_map>
#include <vector>
#include "ITovelAddon.hpp"
#include "Log.hpp"

namespace tvl
{
	// Add-ons by name; they update in the order they were added.
	class CAddon final : public ITovelAddon
	{
	public:
		bool update() override;
		bool add(const std::shared_ptr<IAddon>& addon) override;
		bool exists(const String& name) const override;
		std::shared_ptr<IAddon>* get(const String& name) override;

	private:
		std::unordered_map<String, std::shared_ptr<IAddon>, std::hash<std::u16string>> m_addons;
		// The map's own entries (their addresses stay put), so a replacement through get is seen.
		std::vector<std::shared_ptr<IAddon>*> m_order;
		OnceLines m_once;
	};
}
