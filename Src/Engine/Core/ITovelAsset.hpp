#pragma once
#include <memory>
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// An asset of the registry: it makes its resource on preload and can drop it and make it again.
	class IAsset
	{
	public:
		virtual ~IAsset() = default;
		virtual bool preload() = 0;
		virtual bool update() = 0;
		virtual bool release() = 0;
		virtual const std::vector<String>& getTags() const = 0;
	};

	// Named assets in named groups, reached from anywhere on the main thread.
	class ITovelAsset
	{
	public:
		static ITovelAsset* Create();

		virtual ~ITovelAsset() = default;
		// Every asset's update, once a frame; the results are not used.
		virtual bool update() = 0;
		virtual bool registerAsset(const String& group, const String& name, std::shared_ptr<IAsset> asset, bool preload) = 0;
		// Preloaded; null when missing or when the preload fails.
		virtual IAsset* get(const String& group, const String& name) = 0;
		virtual bool isRegistered(const String& group, const String& name) const = 0;
		virtual bool preload(const String& group, const String& name) = 0;
		virtual bool preloadByTag(const String& group, const String& tag) = 0;
		virtual bool preloadGroup(const String& group) = 0;
		virtual bool release(const String& group, const String& name) = 0;
		virtual bool releaseByTag(const String& group, const String& tag) = 0;
		virtual bool releaseGroup(const String& group) = 0;
		virtual void unregister(const String& group, const String& name) = 0;
		virtual void unregisterByTag(const String& group, const String& tag) = 0;
		virtual void unregisterGroup(const String& group) = 0;
	};
}
