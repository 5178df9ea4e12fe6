/*
 * Exercises CEffect and CPostEffect through their public calls. The effect tests run on a clock
 * moved by hand: elements write each age they are given into a vector, and the tests compare that
 * list, the element count and the destruction flags with worked-out values. The post effect tests
 * need a whole engine, whose recorded pipeline state and buffer contents show what was uploaded.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include "GraphicsTestSupport.hpp"
#include <Engine/Graphics/CEffect.hpp>
#include <Engine/Graphics/CPostEffect.hpp>
#include <Engine/Graphics/ITovelShader.hpp>

namespace tvl
{
	namespace
	{
		// Microseconds. Now has no state of its own, so the time sits in a global, which SetUp
		// sets back before each test.
		uint64 g_now = 0;
		uint64 Now() { return g_now; }

		// Writes each age it is called with; its reply comes from a function of the age.
		class AgeRecorder final : public IEffect
		{
		public:
			AgeRecorder(std::vector<double>& ages, std::function<bool(double)> reply = nullptr, bool* destroyed = nullptr)
				: m_ages(ages), m_reply(std::move(reply)), m_destroyed(destroyed) {}
			~AgeRecorder() override
			{
				if (m_destroyed)
					*m_destroyed = true;
			}
			bool update(double t) override
			{
				m_ages.push_back(t);
				// Without a reply function the element asks to live on, so only its age or its
				// effect can end it.
				return m_reply ? m_reply(t) : true;
			}

		private:
			std::vector<double>& m_ages;
			std::function<bool(double)> m_reply;
			// The destructor writes through this pointer, so the flag must live at least as long
			// as the element.
			bool* m_destroyed;
		};

		class EffectTest : public ::testing::Test
		{
		protected:
			void SetUp() override
			{
				// A start of 5 seconds instead of zero: an age wrongly counted from the clock's
				// zero would read 5.0 where 0.0 is expected.
				g_now = 5'000'000;
				effects.setClock(&Now);
				ASSERT_TRUE(effects.init());
				id = effects.create();
				// 0 is the ID of the Null effect, so it can't stand for a created one.
				ASSERT_NE(id, 0u);
			}

			void later(double seconds)
			{
				// Rounded, not cut: 0.000001 * 1e6 may land just below 1, and a plain cast would
				// then lose the one microsecond a test depends on.
				g_now += uint64(std::llround(seconds * 1e6));
			}

			// Elements made here share the one vector, so two of them in an effect leave two
			// entries per update, in the order they were called.
			std::unique_ptr<IEffect> element(std::function<bool(double)> reply = nullptr, bool* destroyed = nullptr)
			{
				return std::make_unique<AgeRecorder>(ages, std::move(reply), destroyed);
			}

			CEffect effects;
			uint32 id = 0;
			std::vector<double> ages;
		};
	}

	TEST_F(EffectTest, AgesFollowTheClockAndTheSpeed)
	{
		effects.add(id, element());
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0.0 })) << "the first update counts from now";
		effects.setSpeed(id, 2.0);
		later(0.5);
		effects.update(id);
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0.0, 1.0, 1.0 })) << "speed 2 for half a second; then the same microsecond";
		effects.setSpeed(id, 0.0);
		// 3 seconds at speed 0 add 0 to the age: the element is still called, again with 1.0.
		later(3);
		effects.update(id);
		EXPECT_EQ(ages.back(), 1.0);
		EXPECT_EQ(effects.getSpeed(id), 0.0);
	}

	TEST_F(EffectTest, NegativeSpeedKeepsYoungElementsUncalled)
	{
		effects.add(id, element());
		effects.update(id);
		effects.setSpeed(id, -1.0);
		later(1.5);
		effects.update(id);
		later(1);
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0.0 }));
		EXPECT_EQ(effects.count(id), 1u);
		effects.setSpeed(id, 1.0);
		// The age ran 0 - 1.5 - 1 = -2.5 without a call or a removal; 3 seconds forwards bring it
		// to 0.5, the next value recorded.
		later(3);
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0.0, 0.5 }));
	}

	TEST_F(EffectTest, ElementsEndByReplyOrAfterTenSeconds)
	{
		std::vector<double> other;
		effects.add(id, element());
		// Replies true at age 0 and false at age 3, so it gets that second call before it is
		// removed.
		effects.add(id, std::make_unique<AgeRecorder>(other, [](double t) { return t < 2; }));
		bool lastDestroyed = false;
		effects.add(id, element(nullptr, &lastDestroyed));
		effects.update(id);
		later(3);
		effects.update(id);
		EXPECT_EQ(other, (std::vector<double>{ 0.0, 3.0 }));
		EXPECT_EQ(effects.count(id), 2u) << "the finished one is gone, the others keep their order";
		later(7);
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0, 0, 3, 3, 10, 10 })) << "10 seconds is still alive";
		// One microsecond past the limit, the smallest step this clock can make.
		later(0.000001);
		effects.update(id);
		EXPECT_EQ(ages.size(), 6u) << "past 10 seconds: removed without a last call";
		EXPECT_EQ(effects.count(id), 0u);
		EXPECT_TRUE(lastDestroyed);
	}

	TEST_F(EffectTest, PausedEffectsKeepNothingNewAndDoNotAge)
	{
		effects.add(id, element());
		effects.update(id);
		effects.pause(id);
		EXPECT_FALSE(effects.isActive(id));
		bool dropped = false;
		effects.add(id, element(nullptr, &dropped));
		EXPECT_TRUE(dropped);
		EXPECT_EQ(effects.count(id), 1u);
		later(4);
		// An update during the pause still calls the element, with its age unchanged; this is the
		// second of the three zeros expected below.
		effects.update(id);
		later(4);
		effects.resume(id);
		later(1);
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0, 0, 0 })) << "neither the pause nor the time before the first update after it counts";
		later(1);
		effects.update(id);
		EXPECT_EQ(ages.back(), 1.0);
		// If this restarted the time base as a real resume does, the next second would be lost and
		// the age would stay 1.0.
		effects.resume(id);
		later(1);
		effects.update(id);
		EXPECT_EQ(ages.back(), 2.0) << "resuming a running effect changes nothing";
	}

	TEST_F(EffectTest, ElementsMayAddToOrReleaseTheirOwnEffect)
	{
		// The recorder notes the age before it asks for the reply, so the single entry in ages is
		// this element's own. It ends itself, which leaves the added element and the second one: a
		// count of 2.
		effects.add(id, element([&](double) {
			effects.add(id, element());
			return false;
		}));
		std::vector<double> second;
		effects.add(id, std::make_unique<AgeRecorder>(second));
		effects.update(id);
		EXPECT_EQ(ages, (std::vector<double>{ 0.0 })) << "an element added during the pass waits for the next";
		EXPECT_EQ(second.size(), 1u);
		EXPECT_EQ(effects.count(id), 2u);

		bool destroyed = false;
		const uint32 other = effects.create();
		effects.add(other, element([&](double) {
			// The element releases the effect that is calling it and then replies true; by the
			// time update returns it must be destroyed all the same.
			effects.release(other);
			return true;
		}, &destroyed));
		std::vector<double> after;
		effects.add(other, std::make_unique<AgeRecorder>(after));
		effects.update(other);
		EXPECT_TRUE(destroyed);
		EXPECT_TRUE(after.empty()) << "the released effect calls no one else";
		EXPECT_FALSE(effects.table().find(other));
		EXPECT_EQ(effects.count(other), effects.count(0)) << "a released ID acts on the Null effect";
	}

	TEST_F(EffectTest, AddsToTheNullOrAReleasedEffectAreDropped)
	{
		test::LogCapture log;
		const uint32 released = effects.create();
		effects.release(released);
		int32 destroyed = 0;
		class Counted final : public IEffect
		{
		public:
			explicit Counted(int32& destroyed) : m_destroyed(destroyed) {}
			~Counted() override { ++m_destroyed; }
			bool update(double) override { return true; }

		private:
			int32& m_destroyed;
		};
		// The Null effect, a released ID and one that was not created here: 3 targets * 1000
		// elements give the 3000 deletions, yet a single warning.
		for (const uint32 target : { 0u, released, 9999u })
		{
			for (int32 i = 0; i < 1000; ++i)
				effects.add(target, std::make_unique<Counted>(destroyed));
			EXPECT_EQ(effects.count(target), 0u) << target;
		}
		EXPECT_EQ(destroyed, 3000) << "each dropped element is deleted at once";
		EXPECT_EQ(effects.count(0), 0u) << "nothing piles up in the Null effect";
		EXPECT_EQ(log.countText(LogLevel::Warning, "CEffect: Null Effect と解放された Effect への追加は無視されます。"), 1u) << "one line per run";

		effects.add(id, std::make_unique<Counted>(destroyed));
		EXPECT_EQ(effects.count(id), 1u) << "a live effect still takes elements";
	}

	class PostEffectTest : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(g.ok); }

		CPostEffect& post() { return *static_cast<CPostEffect*>(TovelEngine::GetPostEffect()); }

		test::GraphicsEngine g{ test::RecordingFactory() };
		// Five vectors of four floats. The alignment matters: data and data + 8 (32 bytes on) are
		// valid sources, while data + 1 is off by 4 bytes.
		alignas(16) float data[5 * 4] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 };
	};

	TEST_F(PostEffectTest, OpenWithAShaderClosedWithout)
	{
		const PixelShader shader = TovelEngine::GetShader()->getPixelShader(u"Sprite");
		ASSERT_FALSE(shader.isEmpty());
		EXPECT_FALSE(post().isActive());
		post().begin(shader);
		EXPECT_TRUE(post().isActive());
		post().end();
		EXPECT_FALSE(post().isActive());
		// An empty shader can't open the effect.
		post().begin(PixelShader());
		EXPECT_FALSE(post().isActive());
	}

	TEST_F(PostEffectTest, ConstantsQueueWhileOpenAndUploadOnce)
	{
		ConstantBufferBase a, b;
		// 32 bytes hold 2 vectors of 16 bytes and 48 hold 3, matching the counts passed to
		// setConstant.
		ASSERT_TRUE(a.setSize(32));
		ASSERT_TRUE(b.setSize(48));
		post().setConstant(ShaderStage::Pixel, 0, a, data, 2);
		EXPECT_TRUE(post().uploads().empty()) << "closed: nothing would ever upload them";

		const PixelShader shader = TovelEngine::GetShader()->getPixelShader(u"Sprite");
		post().begin(shader);
		post().setConstant(ShaderStage::Pixel, 1, a, data, 2);
		post().setConstant(ShaderStage::Pixel, 3, b, data + 8, 3);
		// The next three calls must queue nothing: a stage other than Pixel, a misaligned source,
		// and 4097 vectors where a Direct3D 11 constant buffer holds at most 4096. The last count
		// also far exceeds data, so it has to be refused before anything is read.
		post().setConstant(ShaderStage::Vertex, 0, a, data, 2);
		post().setConstant(ShaderStage::Pixel, 0, a, data + 1, 2);  // not 16-byte aligned
		post().setConstant(ShaderStage::Pixel, 0, a, data, 4097);
		ASSERT_EQ(post().uploads().size(), 2u);
		// Offsets and counts are in vectors: the first upload takes 0 and 1, the second starts at
		// 2, and the pool ends at 2 + 3 = 5.
		EXPECT_EQ(post().uploads()[0].offset, 0u);
		EXPECT_EQ(post().uploads()[0].count, 2u);
		EXPECT_EQ(post().uploads()[1].offset, 2u);
		EXPECT_EQ(post().uploads()[1].count, 3u);
		EXPECT_EQ(post().pool().size(), 5u);

		post().apply();
		EXPECT_TRUE(post().uploads().empty());
		EXPECT_TRUE(post().pool().empty());
		EXPECT_TRUE(post().isActive()) << "it stays open for the next frames";
		const gpu::PipelineState& state = g.context().state();
		// Each buffer is bound at the slot its setConstant named, whatever its place in the queue.
		EXPECT_EQ(state.psConstantBuffers[1], a.getBuffer());
		EXPECT_EQ(state.psConstantBuffers[3], b.getBuffer());
		ASSERT_EQ(a.getBuffer()->shadow.size(), 32u);
		ASSERT_EQ(b.getBuffer()->shadow.size(), 48u);
		EXPECT_EQ(std::memcmp(a.getBuffer()->shadow.data(), data, 32), 0);
		EXPECT_EQ(std::memcmp(b.getBuffer()->shadow.data(), data + 8, 48), 0);

		post().setConstant(ShaderStage::Pixel, 1, a, data, 2);
		post().begin(shader);
		EXPECT_TRUE(post().uploads().empty()) << "opening again drops what was queued";
	}
}
