/*
 * Drives the engine's add-on list through registration, frame updates and failures, then reads the
 * outcome from two places: a list of calls shared by the fake add-ons, and the text of the
 * engine's log. The fixture is built anew for each test and starts the logger first, since many
 * checks count log lines. Registration already calls init, so the tests that compare updates clear
 * the call list beforehand.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "CoreTestSupport.hpp"
#include <Engine/Core/CAddon.hpp>
#include <Engine/Core/FontAsset.hpp>
#include <Engine/Core/ITovelAsset.hpp>

using namespace tvl;
using coretest::LoggedEngine;

namespace
{
	// Writes "init <name>" and "update <name>" into the shared list; its replies are set by the test.
	struct ListedAddon final : IAddon
	{
		ListedAddon(String n, std::shared_ptr<std::vector<std::string>> l, bool initOk = true) : addonName(std::move(n)), list(std::move(l)), initResult(initOk) {}
		String name() const override { return addonName; }
		bool init() override
		{
			list->push_back("init " + Unicode::ToUTF8(addonName));
			return initResult;
		}
		bool update() override
		{
			list->push_back("update " + Unicode::ToUTF8(addonName));
			return updateResult;
		}

		String addonName;
		// Shared by several add-ons, so that their calls form one sequence whose order can be
		// compared.
		std::shared_ptr<std::vector<std::string>> list;
		bool initResult;
		// Left changeable, so a test can make an add-on fail after it has been registered.
		bool updateResult = true;
	};

	class AddonTest : public ::testing::Test
	{
	protected:
		// A fatal failure here keeps GoogleTest from running the test body.
		void SetUp() override { ASSERT_TRUE(e.logger().init()); }

		ITovelAddon& addons() { return *TovelEngine::GetAddon(); }
		std::shared_ptr<ListedAddon> make(const char16_t* name, bool initOk = true) { return std::make_shared<ListedAddon>(name, list, initOk); }
		std::size_t count(const std::string& text) const { return e.count(text); }

		LoggedEngine e{ {} };
		std::shared_ptr<std::vector<std::string>> list = std::make_shared<std::vector<std::string>>();
	};
}

TEST_F(AddonTest, InitOnAddThenUpdatesInOrder)
{
	EXPECT_TRUE(addons().update()) << "no add-ons";
	EXPECT_FALSE(addons().add(nullptr));
	auto a = make(u"a"), b = make(u"b");
	EXPECT_TRUE(addons().add(a));
	EXPECT_TRUE(addons().add(b));
	EXPECT_FALSE(addons().add(make(u"a")));
	EXPECT_EQ(count("アドオン: a は既に登録されています。"), 1u);
	EXPECT_FALSE(addons().add(make(u"c", false)));
	EXPECT_EQ(count("アドオン: c の初期化に失敗しました。"), 1u);
	EXPECT_FALSE(addons().exists(u"c")) << "an add-on whose init fails is not kept";
	EXPECT_TRUE(addons().exists(u"a"));
	ASSERT_NE(addons().get(u"a"), nullptr);
	EXPECT_EQ(addons().get(u"a")->get(), a.get()) << "the first of a name is kept";
	EXPECT_EQ(addons().get(u"zzz"), nullptr);

	// Drops the init lines written during registration, so the next comparison sees one frame
	// alone.
	list->clear();
	EXPECT_TRUE(addons().update());
	// The exact comparison also shows that neither the refused second "a" nor the failed "c" gets
	// an update.
	EXPECT_EQ(*list, (std::vector<std::string>{ "update a", "update b" }));
}

TEST_F(AddonTest, TheFirstFailureEndsTheFrameLoopAndIsLoggedOnce)
{
	auto a = make(u"a"), b = make(u"b");
	addons().add(a);
	addons().add(b);
	a->updateResult = false;
	list->clear();
	// Each frame starts again at a and stops there: three failing frames give three "update a"
	// entries, no "update b", and a single log line.
	for (int frame = 0; frame < 3; ++frame)
		EXPECT_FALSE(TovelEngine::GetAddon()->update());
	EXPECT_EQ(*list, (std::vector<std::string>{ "update a", "update a", "update a" })) << "the rest is not updated";
	EXPECT_EQ(count("アドオン: a の処理に失敗しました。"), 1u);

	// Once for each add-on: another one failing later has its own line.
	a->updateResult = true;
	// With a answering true again, update gets as far as b; its two failures share one line.
	b->updateResult = false;
	EXPECT_FALSE(addons().update());
	EXPECT_FALSE(addons().update());
	EXPECT_EQ(count("アドオン: b の処理に失敗しました。"), 1u);
}

TEST_F(AddonTest, OtherComponentsOnceOnlyLinesHideNoneOfItsOwn)
{
	// The asset registry logs its missing group and name under the same small ids first.
	ITovelAsset& assets = *TovelEngine::GetAsset();
	ASSERT_TRUE(FontAsset::Register(u"f", 10, u"Face"));
	EXPECT_EQ(assets.get(u"NoGroup", u"x"), nullptr);
	EXPECT_EQ(assets.get(u"Font", u"missing"), nullptr);
	EXPECT_FALSE(assets.preload(u"NoGroup", u"x"));
	EXPECT_EQ(count("登録されていないアセットグループ NoGroup のアセットを取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていない Font アセット &quot;missing&quot; を取得しようとしました。"), 1u);
	EXPECT_EQ(count("登録されていないアセットグループ NoGroup のアセットをプリロードしようとしました。"), 1u);

	// If once-only lines were remembered by id alone, the registry's lines above would have used
	// those ids up, and the counts below would be 0.
	auto a = make(u"a");
	EXPECT_TRUE(addons().add(a));
	EXPECT_FALSE(addons().add(make(u"a")));
	EXPECT_FALSE(addons().add(make(u"c", false)));
	a->updateResult = false;
	EXPECT_FALSE(addons().update());
	EXPECT_EQ(count("アドオン: a は既に登録されています。"), 1u);
	EXPECT_EQ(count("アドオン: c の初期化に失敗しました。"), 1u);
	EXPECT_EQ(count("アドオン: a の処理に失敗しました。"), 1u) << "the frame loop must not end without a word";
}
