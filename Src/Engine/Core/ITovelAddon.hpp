#pragma once
#include <memory>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// A per-frame service of the application, run inside System::Update.
	class IAddon
	{
	public:
		virtual ~IAddon() = default;
		virtual String name() const = 0;
		virtual bool init() = 0;
		virtual bool update() = 0;
	};

	class ITovelAddon
	{
	public:
		static ITovelAddon* Create();

		virtual ~ITovelAddon() = default;
		// Every add-on's update; the first failure ends it with false.
		virtual bool update() = 0;
		// Runs the add-on's init; stored only when that succeeds and the name is free.
		virtual bool add(const std::shared_ptr<IAddon>& addon) = 0;
		virtual bool exists(const String& name) const = 0;
		// Null for a name that is not stored.
		virtual std::shared_ptr<IAddon>* get(const String& name) = 0;
	};
}
