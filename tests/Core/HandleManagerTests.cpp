/*
 * Exercises the table that hands out numeric IDs for shared records. ID 0 belongs to the Null
 * record, which stands in for unknown or released IDs and doubles as the answer of a refused add.
 * Each test builds its own table and sets the Null record first.
 */
#include <gtest/gtest.h>
#include <Engine/Core/HandleManager.hpp>

namespace tvl
{
	namespace
	{
		struct Record
		{
			int value = 0;
		};

		std::shared_ptr<Record> Make(int v) { return std::make_shared<Record>(Record{ v }); }
	}

	TEST(HandleManagerTest, HandsOutIdsInOrderAndFallsBackToNull)
	{
		HandleManager<Record> table(u"Texture");
		table.setNullData(Make(-1));
		table.setNullData(Make(-2));  // an existing Null record is kept
		EXPECT_EQ(table.add(Make(10)), 1u);
		EXPECT_EQ(table.add(Make(20)), 2u);
		EXPECT_EQ(table.get(2)->value, 20);

		const std::size_t before = table.size();
		EXPECT_EQ(table.get(99)->value, -1);
		EXPECT_EQ(table.size(), before) << "get of an unknown ID must not insert";
		EXPECT_FALSE(table.find(99).has_value());
		EXPECT_TRUE(table.find(1).has_value());
	}

	TEST(HandleManagerTest, ReleaseForgetsOnlyLiveIdsAndKeepsSharedRecords)
	{
		HandleManager<Record> table(u"Texture");
		table.setNullData(Make(-1));
		const uint32 id = table.add(Make(5));
		std::shared_ptr<Record> kept = table.get(id);

		table.release(0);
		table.release(1234);
		// The Null record counts too: one added record plus Null makes 2. Releasing ID 0 or an
		// unknown ID changes nothing.
		EXPECT_EQ(table.size(), 2u);

		table.release(id);
		EXPECT_EQ(table.size(), 1u);
		EXPECT_EQ(kept->value, 5) << "a caller's reference outlives the release";
		EXPECT_EQ(table.get(id)->value, -1);
	}

	TEST(HandleManagerTest, WrapAroundSkipsIdsInUseAndRefusesWhenFull)
	{
		HandleManager<Record> table(u"Texture");
		table.setNullData(Make(-1));
		ASSERT_EQ(table.add(Make(1)), 1u);
		ASSERT_EQ(table.add(Make(2)), 2u);
		// Puts the counter at its end, so the next add wraps round and searches upwards from 0.
		table.setLastIDForTest(0xFFFFFFFFu);
		EXPECT_EQ(table.add(Make(3)), 3u) << "0, 1 and 2 are in use";
		EXPECT_TRUE(table.wrapped());
		table.release(1);
		table.setLastIDForTest(0xFFFFFFFFu);
		EXPECT_EQ(table.add(Make(4)), 1u);

		// The limit now equals the current size, so one more record is refused with ID 0.
		table.setMaxEntriesForTest(table.size());
		EXPECT_EQ(table.add(Make(5)), 0u);
	}
}
