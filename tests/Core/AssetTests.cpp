/*
 * Exercises the asset registry with assets that count their calls, then with font assets on top of
 * a fake glyph source. Assets are found by group and name, and get preloads the asset before
 * handing it out, so a failing preload turns a registered asset into a null result. Font values
 * hold their font independently of the registry, which is why releasing an asset and using it
 * again yields a new id. The last test repeats that cycle each frame until the profiler tells the
 * loop to stop.
 */
#include <gtest/gtest.h>
#include "CoreTestSupport.hpp"
#include "Graphics/FakeGlyphSource.hpp"
#include <Engine/Core/CAsset.hpp>
#include <Engine/Core/CProfiler.hpp>
#include <Engine/Core/FontAsset.hpp>
#include <Engine/Graphics/CFont.hpp>

using namespace tvl;
using coretest::LoggedEngine;

namespace
{
	// Counts what the registry asks of it.
	struct CountingAsset final : IAsset
	{
		// The ok flag decides the reply of both preload and release; the counters rise even when
		// the reply is false.
		explicit CountingAsset(std::vector<String> t, bool ok = true) : tags(std::move(t)), succeeds(ok) {}
		bool preload() override { ++preloads; return succeeds; }
		bool update() override { ++updates; return false; }
		bool release() override { ++releases; return succeeds; }
		const std::vector<String>& getTags() const override { return tags; }

		std::vector<String> tags;
		bool succeeds;
		int preloads = 0, updates = 0, releases = 0;
	};

	class AssetTest : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(e.logger().init()); }

		ITovelAsset& assets() { return *TovelEngine::GetAsset(); }
		std::size_t count(const std::string& text) const { return e.count(text); }

		LoggedEngine e{ {} };
	};
}

TEST_F(AssetTest, RegistryFindsPreloadsAndLogsMissingOnesOnce)
{
	auto a = std::make_shared<CountingAsset>(std::vector<String>{ u"x" });
	// The last argument asks for a preload at registration; with false the count stays 0 until the
	// first get.
	EXPECT_TRUE(assets().registerAsset(u"G", u"a", a, false));
	EXPECT_EQ(a->preloads, 0);
	// A taken name is refused whatever the preload flag says, and the asset already there stays.
	EXPECT_FALSE(assets().registerAsset(u"G", u"a", std::make_shared<CountingAsset>(std::vector<String>{}), true));
	EXPECT_EQ(count("G アセット名 &quot;a&quot; はすでに登録されています。違う名前を使用してください。"), 1u);
	EXPECT_EQ(assets().get(u"G", u"a"), a.get()) << "the first one is kept";
	// This one preload comes from the get just above, not from registration.
	EXPECT_EQ(a->preloads, 1);
	EXPECT_TRUE(assets().isRegistered(u"G", u"a"));
	EXPECT_FALSE(assets().isRegistered(u"H", u"a"));

	// The second round repeats every request, so a count of 1 afterwards proves that the repeat
	// was silent.
	for (int i = 0; i < 2; ++i)
	{
		EXPECT_EQ(assets().get(u"H", u"a"), nullptr);
		EXPECT_EQ(assets().get(u"G", u"b"), nullptr);
		EXPECT_FALSE(assets().preload(u"G", u"b"));
		EXPECT_FALSE(assets().release(u"H", u"a"));
		EXPECT_FALSE(assets().preloadGroup(u"H"));
		// Each name and group has its own line.
		EXPECT_EQ(assets().get(u"G", u"c"), nullptr);
		EXPECT_EQ(assets().get(u"I", u"a"), nullptr);
	}
	EXPECT_EQ(count("登録されていない G アセット &quot;c&quot; を取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていないアセットグループ I のアセットを取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていないアセットグループ H のアセットを取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていない G アセット &quot;b&quot; を取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていない G アセット &quot;b&quot; をプリロードしようとしました。"), 1u);
	EXPECT_EQ(count("登録されていないアセットグループ H のアセットをリリースしようとしました。"), 1u);
	EXPECT_EQ(count("登録されていないアセットグループ H のアセットをプリロードしようとしました。"), 1u);

	// Unregistering something unknown is not limited to one line, unlike the lookups above.
	assets().unregister(u"H", u"a");
	assets().unregister(u"H", u"a");
	EXPECT_EQ(count("登録されていないアセットグループ H のアセットを登録解除しようとしました。"), 2u) << "every time";
	assets().unregister(u"G", u"b");
	EXPECT_EQ(count("登録されていない G アセット &quot;b&quot; を登録解除しようとしました。"), 1u);

	// This asset was handed out before; get asks for the preload again, so a failure now gives
	// null.
	a->succeeds = false;
	EXPECT_EQ(assets().get(u"G", u"a"), nullptr) << "a failed preload";
	assets().update();
	// The failed preload does not take the asset out of the update pass.
	EXPECT_EQ(a->updates, 1);
}

TEST_F(AssetTest, TagsAndGroups)
{
	std::vector<std::shared_ptr<CountingAsset>> list;
	// Asset 0 carries the tag twice, 0 and 1 stand next to each other, 2 has another tag and 4 has
	// none.
	const std::vector<std::vector<String>> tags = { { u"t", u"t" }, { u"t" }, { u"u" }, { u"t" }, {} };
	for (std::size_t i = 0; i < tags.size(); ++i)
	{
		list.push_back(std::make_shared<CountingAsset>(tags[i]));
		assets().registerAsset(u"G", Format(int32(i)), list.back(), false);
	}
	EXPECT_TRUE(assets().preloadByTag(u"G", u"t"));
	EXPECT_EQ(list[0]->preloads, 2) << "once for each matching tag";
	EXPECT_EQ(list[2]->preloads, 0);
	// One failing asset makes both the tag release and the group release report false.
	list[1]->succeeds = false;
	EXPECT_FALSE(assets().releaseByTag(u"G", u"t"));
	EXPECT_FALSE(assets().releaseGroup(u"G"));
	// Asset 4 is untagged, so its single release comes from releaseGroup, which goes on despite
	// the failure of asset 1.
	EXPECT_EQ(list[4]->releases, 1);
	// An unknown group is a failure, while a known group without matches succeeds, as the end of
	// this test shows.
	EXPECT_FALSE(assets().preloadByTag(u"H", u"t"));

	// Tagged assets wherever they stand, consecutive ones included.
	assets().unregisterByTag(u"G", u"t");
	// Only 2 and 4 may remain; a loop that steps past the neighbour of an erased entry would leave
	// 1 registered.
	for (std::size_t i = 0; i < tags.size(); ++i)
		EXPECT_EQ(assets().isRegistered(u"G", Format(int32(i))), i == 2 || i == 4) << i;
	assets().unregisterGroup(u"G");
	EXPECT_FALSE(assets().isRegistered(u"G", u"2"));
	EXPECT_TRUE(assets().preloadGroup(u"G")) << "the group stays, empty";
	EXPECT_TRUE(assets().preloadByTag(u"G", u"t"));
}

TEST_F(AssetTest, FontAssetsMakeTheirFontOnUseAndAgainAfterRelease)
{
	auto& fonts = *static_cast<CFont*>(TovelEngine::GetFont());
	// The fake source is in place before init runs, and the fonts below are made through it.
	fonts.setGlyphSource(std::make_unique<test::FakeGlyphSource>(std::make_shared<test::FakeFontState>()));
	ASSERT_TRUE(fonts.init(nullptr));

	ASSERT_TRUE(FontAsset::Register(u"title", 20, u"M+ 1p bold", { u"menu" }));
	EXPECT_FALSE(FontAsset::Register(u"title", 10, u"Face"));
	const FontAsset title(u"title");
	ASSERT_FALSE(title.isEmpty());
	EXPECT_EQ(fonts.getSize(title.id()), 20);
	EXPECT_EQ(FontAsset(u"title").id(), title.id()) << "copies share the font";

	// The id is kept for comparison, because title goes on holding the old font after the release.
	const uint32 first = title.id();
	EXPECT_TRUE(assets().release(u"Font", u"title"));
	EXPECT_EQ(fonts.count(), 2u) << "the value above still holds it";
	const FontAsset again(u"title");
	EXPECT_NE(again.id(), first) << "made anew";

	// Each name is asked for twice in a row, so both the empty result and the once-only line are
	// checked.
	for (const char16_t* name : { u"none", u"none", u"unknown", u"unknown" })
		EXPECT_TRUE(FontAsset(name).isEmpty()) << Unicode::ToUTF8(StringView(name));
	EXPECT_EQ(count("登録されていない Font アセット &quot;none&quot; を取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていない Font アセット &quot;unknown&quot; を取得しようとしました。"), 1u) << "each name once";

	// The Font group can hold any IAsset, so a FontAsset has to check the kind of what it finds
	// and end up empty on a mismatch.
	assets().registerAsset(u"Font", u"other", std::make_shared<CountingAsset>(std::vector<String>{}), false);
	EXPECT_TRUE(FontAsset(u"other").isEmpty()) << "an asset of another kind";

	// Bit 1 preloads at registration; bit 0 runs the update callback.
	ASSERT_TRUE(FontAsset::Register(u"now", 12, u"Face", {}, 3));
	auto* now = dynamic_cast<FontAssetData*>(assets().get(u"Font", u"now"));
	ASSERT_NE(now, nullptr);
	EXPECT_FALSE(now->font.isEmpty());
	int calls = 0;
	// The callback refers to a local counter, so no asset update may run once this test body has
	// ended.
	now->onUpdate = [&](FontAssetData&) { return ++calls > 0; };
	assets().update();
	EXPECT_EQ(calls, 1);
}

TEST_F(AssetTest, ReleasingAndRemakingAFontEveryFrameStopsTheEngine)
{
	auto& fonts = *static_cast<CFont*>(TovelEngine::GetFont());
	fonts.setGlyphSource(std::make_unique<test::FakeGlyphSource>(std::make_shared<test::FakeFontState>()));
	ASSERT_TRUE(fonts.init(nullptr));
	auto& profiler = *static_cast<CProfiler*>(TovelEngine::GetProfiler());
	// Replaces the message box with one that does nothing, so stopping the engine cannot hold up
	// the test.
	profiler.setMessageBox([](const String&, const String&) {});
	ASSERT_TRUE(FontAsset::Register(u"f", 12, u"Face"));

	bool running = true;
	int frames = 0;
	// The cap of 40 ends the loop even if the profiler never objects.
	while (running && frames < 40)
	{
		{
			// The inner block destroys the value before the release, so nothing keeps the font
			// alive and the next frame has to make another.
			const FontAsset f(u"f");
		}
		assets().release(u"Font", u"f");
		running = profiler.checkAssetChurn();
		++frames;
	}
	// The frame whose check fails is counted too: 29 checks pass and the 30th returns false.
	EXPECT_EQ(frames, 30);
}
