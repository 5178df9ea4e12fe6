#include <gtest/gtest.h>
#include <Engine/Graphics/RenderState.hpp>
#include <Engine/Graphics/StateCache.hpp>

namespace tvl
{
	TEST(RenderStateTest, PresetsUnpackToTheirFields)
	{
		const BlendState alpha = BlendState::AlphaBlend;
		EXPECT_EQ(alpha.word, 0x22082629u);
		EXPECT_TRUE(alpha.enable());
		EXPECT_EQ(alpha.srcBlend(), 5u);
		EXPECT_EQ(alpha.destBlend(), 6u);
		EXPECT_EQ(alpha.blendOp(), 1u);
		EXPECT_EQ(alpha.srcBlendAlpha(), 1u);
		EXPECT_EQ(alpha.destBlendAlpha(), 2u);
		EXPECT_FALSE(BlendState(BlendState::Opaque).enable());
		EXPECT_EQ(BlendState(BlendState::Subtractive).blendOp(), 3u);

		const RasterizerState back = RasterizerState::SolidCullBack;
		EXPECT_EQ(back.fillMode(), 3u);
		EXPECT_EQ(back.cullMode(), 3u);
		EXPECT_EQ(RasterizerState(RasterizerState::WireframeCullNone).fillMode(), 2u);

		const gpu::DepthStencilDesc d3 = DepthStencilState(DepthStencilState::Default3D).desc();
		EXPECT_TRUE(d3.depthEnable);
		EXPECT_EQ(d3.depthWriteMask, 1u);
		EXPECT_EQ(d3.depthFunc, 7u);

		const SamplerState s = SamplerState::ClampAnisotropic;
		EXPECT_EQ(s.addressU(), 3u);
		EXPECT_EQ(s.addressV(), 3u);
		EXPECT_EQ(s.addressW(), 3u);
		EXPECT_EQ(s.filter(), 0x55u);
		EXPECT_EQ(s.maxAnisotropy(), 16u);
	}

	TEST(RenderStateTest, StencilPresetsShareComparisonsAndFailOps)
	{
		const gpu::DepthStencilDesc off = DepthStencilState(DepthState::None, StencilState::Off).desc();
		const gpu::DepthStencilDesc inc = DepthStencilState(DepthState::None, StencilState::Increment).desc();
		EXPECT_FALSE(off.stencilEnable);
		EXPECT_TRUE(inc.stencilEnable);
		EXPECT_EQ(off.front.func, 8u);
		EXPECT_EQ(inc.front.func, off.front.func);
		EXPECT_EQ(inc.front.failOp, off.front.failOp);
		EXPECT_EQ(inc.front.passOp, 7u) << "Increment wraps";
		EXPECT_EQ(inc.back.passOp, 7u);
		EXPECT_EQ(StencilState(StencilState::Decrement).mode2D(), 1u);
		EXPECT_EQ(StencilState(StencilState::Off).mode2D(), 0u);
	}

	class StateCacheTest : public ::testing::Test
	{
	protected:
		std::shared_ptr<gpu::Backend> backend = gpu::CreateRecordingBackend();
		gpu::Device device{ backend };
		gpu::Context& context = device.immediateContext();
	};

	TEST_F(StateCacheTest, BindsOnlyOnChange)
	{
		BlendStateCache blend;
		blend.setDevice(&device, &context);
		blend.set(BlendState::AlphaBlend);
		blend.set(BlendState::AlphaBlend);
		EXPECT_EQ(context.counters().blendSets, 1u);
		blend.set(BlendState::Additive);
		blend.set(BlendState::AlphaBlend);
		EXPECT_EQ(context.counters().blendSets, 3u);
		EXPECT_EQ(blend.size(), 2u) << "a state object is made once per value";

		RasterizerStateCache raster;
		raster.setDevice(&device, &context);
		raster.set(RasterizerState::SolidCullNone);
		EXPECT_EQ(context.counters().rasterizerSets, 1u) << "the first set never matches the sentinel";
	}

	TEST_F(StateCacheTest, FullCacheIsEmptiedBeforeTheNewEntry)
	{
		RasterizerStateCache raster;
		raster.setDevice(&device, &context);
		for (int32 bias = 0; bias < 1024; ++bias)
			raster.set(RasterizerState(0x0F, bias));
		EXPECT_EQ(raster.size(), 1024u);
		raster.set(RasterizerState(0x0F, 5000));
		EXPECT_EQ(raster.size(), 1u);
		EXPECT_EQ(raster.bound(), RasterizerState(0x0F, 5000));
	}

	TEST_F(StateCacheTest, StencilValueWaitsForTheFirstDepthStencilState)
	{
		DepthStencilStateCache cache;
		cache.setDevice(&device, &context);
		cache.setStencilValue(5);
		EXPECT_EQ(context.counters().depthStencilSets, 0u);
		cache.set(DepthStencilState::Default2D);
		EXPECT_EQ(context.counters().depthStencilSets, 1u);
		EXPECT_EQ(context.state().stencilRef, 5u);
		cache.setStencilValue(6);
		EXPECT_EQ(context.counters().depthStencilSets, 2u);
		EXPECT_EQ(context.state().stencilRef, 6u);
	}

	TEST_F(StateCacheTest, SamplerSlotsAreTrackedApart)
	{
		SamplerStateCache cache;
		cache.setDevice(&device, &context);
		cache.setPS(0, SamplerState::WrapLinear);
		cache.setPS(0, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().psSamplerSets, 1u);
		cache.setPS(1, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().psSamplerSets, 2u);
		cache.setVS(0, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().vsSamplerSets, 1u);
		cache.setPS(7, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().psSamplerSets, 2u) << "slots above 3 are not tracked";
	}
}
