/*
 * Keeps assets in named groups and runs preload, release and removal on one asset, on those with a
 * tag or on a whole group. Lookups for get, preload and release go through findGroup and
 * findAsset, which log a miss under an id belonging to that operation. The unregister methods
 * search the map themselves and warn on every miss. Emptied groups stay in the map, so they still
 * count as known.
 */
#include "CAsset.hpp"
#include <algorithm>
#include "Log.hpp"

namespace tvl
{
	namespace
	{
		// Sentence endings, one pair for each operation; MissingGroup and MissingName put the
		// group and asset names in front of them.
		constexpr const char16_t* GetGroup = u" のアセットを取得しようとしました。";
		constexpr const char16_t* GetName = u" を取得しようとしました。";
		constexpr const char16_t* PreloadGroup = u" のアセットをプリロードしようとしました。";
		constexpr const char16_t* PreloadName = u" をプリロードしようとしました。";
		constexpr const char16_t* ReleaseGroup = u" のアセットをリリースしようとしました。";
		constexpr const char16_t* ReleaseName = u" をリリースしようとしました。";
		constexpr const char16_t* UnregisterGroup = u" のアセットを登録解除しようとしました。";
		constexpr const char16_t* UnregisterName = u" を登録解除しようとしました。";

		String MissingGroup(const String& group, const char16_t* ending)
		{
			return Format(u"登録されていないアセットグループ ", group, ending);
		}

		String MissingName(const String& group, const String& name, const char16_t* ending)
		{
			return Format(u"登録されていない ", group, u" アセット \"", name, u"\"", ending);
		}

		bool HasTag(const IAsset& asset, const String& tag)
		{
			const std::vector<String>& tags = asset.getTags();
			return std::find(tags.begin(), tags.end(), tag) != tags.end();
		}
	}

	ITovelAsset* ITovelAsset::Create()
	{
		return new CAsset();
	}

	bool CAsset::update()
	{
		// An asset must not register or unregister assets from its update, since changing the maps
		// can invalidate the iterators of this walk.
		for (auto& [groupName, group] : m_groups)
			for (auto& [name, asset] : group)
				asset->update();
		return true;
	}

	bool CAsset::registerAsset(const String& group, const String& name, std::shared_ptr<IAsset> asset, bool preload)
	{
		// Creates the group on its first use; there is no separate step for registering a group.
		Group& g = m_groups[group];
		if (g.contains(name))
		{
			Log(LogLevel::Fail, group, u" アセット名 \"", name, u"\" はすでに登録されています。違う名前を使用してください。");
			return false;
		}
		IAsset& stored = *g.emplace(name, std::move(asset)).first->second;
		// A failed preload returns false but leaves the asset registered, so a second try under
		// the same name is refused as a duplicate. The asset must not be null, as it is
		// dereferenced here.
		return preload ? stored.preload() : true;
	}

	CAsset::Group* CAsset::findGroup(const String& group, int32 onceId, const char16_t* ending)
	{
		auto it = m_groups.find(group);
		if (it != m_groups.end())
			return &it->second;
		m_once.log(LogLevel::Fail, onceId, MissingGroup(group, ending));
		return nullptr;
	}

	// Takes two ids and two endings because the group and the name can each be missing, and each
	// case has its own line.
	IAsset* CAsset::findAsset(const String& group, const String& name, int32 groupOnceId, int32 nameOnceId, const char16_t* groupEnding, const char16_t* nameEnding)
	{
		Group* g = findGroup(group, groupOnceId, groupEnding);
		if (!g)
			return nullptr;
		auto it = g->find(name);
		if (it != g->end())
			return it->second.get();
		m_once.log(LogLevel::Fail, nameOnceId, MissingName(group, name, nameEnding));
		return nullptr;
	}

	IAsset* CAsset::get(const String& group, const String& name)
	{
		IAsset* asset = findAsset(group, name, 0, 1, GetGroup, GetName);
		// Each get calls preload on the asset, and a failed preload gives null just as an unknown
		// name does, though without a line from here.
		return asset && asset->preload() ? asset : nullptr;
	}

	// Asks without logging, so it suits a test before registering or getting.
	bool CAsset::isRegistered(const String& group, const String& name) const
	{
		auto it = m_groups.find(group);
		return it != m_groups.end() && it->second.contains(name);
	}

	bool CAsset::preload(const String& group, const String& name)
	{
		IAsset* asset = findAsset(group, name, 2, 3, PreloadGroup, PreloadName);
		return asset && asset->preload();
	}

	bool CAsset::release(const String& group, const String& name)
	{
		IAsset* asset = findAsset(group, name, 6, 7, ReleaseGroup, ReleaseName);
		return asset && asset->release();
	}

	// Goes on after a failed call, so one bad asset does not keep the others from being handled.
	// The result is false if the group is unknown or a call failed, and true when no asset carries
	// the tag.
	template <class Call>
	bool CAsset::forEachTagged(const String& group, const String& tag, int32 onceId, const char16_t* ending, Call call)
	{
		Group* g = findGroup(group, onceId, ending);
		if (!g)
			return false;
		bool ok = true;
		for (auto& [name, asset] : *g)
		{
			// One call for each matching tag, as the asset lists them.
			for (const String& t : asset->getTags())
			{
				// The tag test comes first, so call runs only on a match.
				if (t == tag && !call(*asset))
					ok = false;
			}
		}
		return ok;
	}

	// As forEachTagged but without the tag test: an empty group gives true, an unknown one false.
	template <class Call>
	bool CAsset::forEachInGroup(const String& group, int32 onceId, const char16_t* ending, Call call)
	{
		Group* g = findGroup(group, onceId, ending);
		if (!g)
			return false;
		bool ok = true;
		for (auto& [name, asset] : *g)
		{
			if (!call(*asset))
				ok = false;
		}
		return ok;
	}

	bool CAsset::preloadByTag(const String& group, const String& tag)
	{
		// Ids 0 to 9 are shared out over the operations of this class; a new operation needs an
		// unused one, or its line could be held back by another's.
		return forEachTagged(group, tag, 4, PreloadGroup, [](IAsset& a) { return a.preload(); });
	}

	bool CAsset::preloadGroup(const String& group)
	{
		return forEachInGroup(group, 5, PreloadGroup, [](IAsset& a) { return a.preload(); });
	}

	bool CAsset::releaseByTag(const String& group, const String& tag)
	{
		return forEachTagged(group, tag, 8, ReleaseGroup, [](IAsset& a) { return a.release(); });
	}

	bool CAsset::releaseGroup(const String& group)
	{
		return forEachInGroup(group, 9, ReleaseGroup, [](IAsset& a) { return a.release(); });
	}

	// Drops only the map's share of the asset; it lives on while someone else holds a shared
	// pointer to it.
	void CAsset::unregister(const String& group, const String& name)
	{
		auto it = m_groups.find(group);
		if (it == m_groups.end())
		{
			Log(LogLevel::Warning, MissingGroup(group, UnregisterGroup));
			return;
		}
		if (it->second.erase(name) == 0)
			Log(LogLevel::Warning, MissingName(group, name, UnregisterName));
	}

	void CAsset::unregisterByTag(const String& group, const String& tag)
	{
		auto it = m_groups.find(group);
		if (it == m_groups.end())
		{
			Log(LogLevel::Warning, MissingGroup(group, UnregisterGroup));
			return;
		}
		// Each asset is tested once; the walk goes on with the one after a removed asset.
		Group& g = it->second;
		// Erasing from an unordered_map invalidates only the erased iterator, and erase returns
		// the following one, so the walk can remove as it goes.
		for (auto a = g.begin(); a != g.end();)
			a = HasTag(*a->second, tag) ? g.erase(a) : std::next(a);
	}

	void CAsset::unregisterGroup(const String& group)
	{
		auto it = m_groups.find(group);
		if (it == m_groups.end())
		{
			Log(LogLevel::Warning, MissingGroup(group, UnregisterGroup));
			return;
		}
		// The group itself stays, so a later preloadGroup on it succeeds with nothing to do
		// instead of reporting an unknown group.
		it->second.clear();
	}
}
