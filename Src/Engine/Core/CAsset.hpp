/*
 * Declares the asset registry, a map of groups that each map asset names to shared pointers.
 * Single, tagged and group-wide operations share the private lookup and walking helpers, which
 * also report unknown names.
 */
#pragma once
#include <unordered_map>
#include "ITovelAsset.hpp"
#include "Log.hpp"

namespace tvl
{
	class CAsset final : public ITovelAsset
	{
	public:
		bool update() override;
		bool registerAsset(const String& group, const String& name, std::shared_ptr<IAsset> asset, bool preload) override;
		// The pointer carries no ownership: it is good only while the asset stays registered or is
		// held elsewhere.
		IAsset* get(const String& group, const String& name) override;
		bool isRegistered(const String& group, const String& name) const override;
		bool preload(const String& group, const String& name) override;
		bool preloadByTag(const String& group, const String& tag) override;
		bool preloadGroup(const String& group) override;
		bool release(const String& group, const String& name) override;
		bool releaseByTag(const String& group, const String& tag) override;
		bool releaseGroup(const String& group) override;
		void unregister(const String& group, const String& name) override;
		void unregisterByTag(const String& group, const String& tag) override;
		void unregisterGroup(const String& group) override;

	private:
		using Group = std::unordered_map<String, std::shared_ptr<IAsset>, std::hash<std::u16string>>;

		// The group, or null after logging once under the id.
		Group* findGroup(const String& group, int32 onceId, const char16_t* ending);
		// The asset of the group, or null after logging once under the id.
		IAsset* findAsset(const String& group, const String& name, int32 groupOnceId, int32 nameOnceId, const char16_t* groupEnding, const char16_t* nameEnding);
		// Defined in the source file, which is enough because the calls to both templates are made
		// there.
		template <class Call>
		bool forEachTagged(const String& group, const String& tag, int32 onceId, const char16_t* ending, Call call);
		template <class Call>
		bool forEachInGroup(const String& group, int32 onceId, const char16_t* ending, Call call);

		// Entries are added by registerAsset and not taken out again, even when a group has lost
		// its last asset.
		std::unordered_map<String, Group, std::hash<std::u16string>> m_groups;
		// Remembers which ids have logged, for the lookups of get, preload and release.
		OnceLines m_once;
	};
}
