/*
 * Checks the packed render states and the caches that bind them. The preset tests build a state
 * from each preset, compare its packed word with a literal, and compare the description unpacked
 * from it field by field. The cache tests run on a recording back-end, whose context counts the
 * binds, so a bind that was skipped or made twice shows as a wrong counter. A change to the
 * packing has to be matched in the tables here, since the words are written out and not computed.
 */
#include <gtest/gtest.h>
#include <tuple>
#include <Engine/Graphics/RenderState.hpp>
#include <Engine/Graphics/StateCache.hpp>

namespace tvl
{
	// Every preset against its table: the packed words, and the descriptions the device is given.
	TEST(RenderStateTest, BlendAndRasterizerPresetTables)
	{
		// The word and the unpacked fields are given apart, so packing and unpacking cannot hide
		// the same mistake. In 0x22082629 bit 0 is enable, the bits from 3 hold src 5, those from
		// 8 hold dest 6 and those from 13 hold op 1; Opaque differs from it in bit 0 alone.
		struct Blend { BlendState::Preset preset; uint32 word; bool enable; uint32 src, dest, op; };
		const Blend blends[] = {
			{ BlendState::AlphaBlend, 0x22082629, true, 5, 6, 1 },
			{ BlendState::Opaque, 0x22082628, false, 5, 6, 1 },
			{ BlendState::Additive, 0x22082229, true, 5, 2, 1 },
			{ BlendState::Subtractive, 0x22086229, true, 5, 2, 3 },
			{ BlendState::Multiplicative, 0x22082309, true, 1, 3, 1 },
			{ BlendState::Multiplicative2X, 0x22082349, true, 9, 3, 1 },
		};
		for (const Blend& b : blends)
		{
			const gpu::BlendDesc d = BlendState(b.preset).desc();
			const gpu::BlendTargetDesc& t = d.targets[0];
			EXPECT_EQ(BlendState(b.preset).word, b.word) << b.preset;
			EXPECT_EQ(std::make_tuple(t.enable, t.srcBlend, t.destBlend, t.blendOp), std::make_tuple(b.enable, b.src, b.dest, b.op)) << b.preset;
			// The alpha channel's factors and the write mask are the same for every preset; only
			// the colour part varies.
			EXPECT_EQ(std::make_tuple(t.srcBlendAlpha, t.destBlendAlpha, t.blendOpAlpha, t.writeMask), std::make_tuple(1u, 2u, 1u, uint8(0x0F))) << b.preset;
			EXPECT_FALSE(d.alphaToCoverage);
			EXPECT_FALSE(d.independentBlend);
			// Without independent blending only the first target is described; the others stay
			// zeroed, write mask included.
			for (std::size_t i = 1; i < d.targets.size(); ++i)
				EXPECT_EQ(std::make_tuple(d.targets[i].enable, d.targets[i].srcBlend, d.targets[i].writeMask), std::make_tuple(false, 0u, uint8(0))) << b.preset;
		}

		// The low two bits of the word are the fill mode and the next two the cull mode: 0x0B is
		// binary 1011, which gives fill 3 and cull 2.
		struct Raster { RasterizerState::Preset preset; uint32 word; uint32 fill, cull; };
		const Raster rasters[] = {
			{ RasterizerState::SolidCullBack, 0x0F, 3, 3 },
			{ RasterizerState::SolidCullFront, 0x0B, 3, 2 },
			{ RasterizerState::SolidCullNone, 0x07, 3, 1 },
			{ RasterizerState::WireframeCullBack, 0x0E, 2, 3 },
			{ RasterizerState::WireframeCullFront, 0x0A, 2, 2 },
			{ RasterizerState::WireframeCullNone, 0x06, 2, 1 },
		};
		for (const Raster& r : rasters)
		{
			const RasterizerState state = r.preset;
			const gpu::RasterizerDesc d = state.desc();
			// The depth bias is kept beside the word, not in it, and a preset leaves it at 0.
			EXPECT_EQ(std::make_tuple(state.word, state.depthBias), std::make_tuple(r.word, 0)) << r.preset;
			EXPECT_EQ(std::make_tuple(d.fillMode, d.cullMode, d.frontCounterClockwise, d.depthBias), std::make_tuple(r.fill, r.cull, false, 0)) << r.preset;
			EXPECT_EQ(std::make_tuple(d.depthBiasClamp, d.slopeScaledDepthBias), std::make_tuple(0.0f, 0.0f)) << r.preset;
			EXPECT_EQ(std::make_tuple(d.depthClip, d.scissor, d.multisample, d.antialiasedLines), std::make_tuple(true, false, true, false)) << r.preset;
		}
	}

	TEST(RenderStateTest, DepthStencilAndSamplerPresetTables)
	{
		// Bit 0 is the depth test, bit 8 the write mask, and the bits from 16 hold the comparison,
		// which is 7 in every row, even where the test is off.
		struct Depth { DepthState::Preset preset; uint32 word; bool test; uint32 write; };
		const Depth depths[] = {
			{ DepthState::None, 0x00070000, false, 0 },
			{ DepthState::TestOnly, 0x00070001, true, 0 },
			{ DepthState::WriteOnly, 0x00070100, false, 1 },
			{ DepthState::TestWrite, 0x00070101, true, 1 },
		};
		for (const Depth& e : depths)
		{
			const gpu::DepthStencilDesc d = DepthStencilState(e.preset, StencilState::Off).desc();
			EXPECT_EQ(DepthState(e.preset).word, e.word) << e.preset;
			EXPECT_EQ(std::make_tuple(d.depthEnable, d.depthWriteMask, d.depthFunc), std::make_tuple(e.test, e.write, 7u)) << e.preset;
		}

		// Both faces are alike in every preset: always, the pass operation, fail and depth-fail keep.
		struct Stencil { StencilState::Preset preset; uint32 word; bool enable; uint32 mode2D, pass; };
		const Stencil stencils[] = {
			{ StencilState::Off, 0x11811800, false, 0, 1 },
			{ StencilState::Increment, 0x17817811, true, 1, 7 },
			{ StencilState::Decrement, 0x18818811, true, 1, 8 },
			{ StencilState::Replace, 0x13813811, true, 1, 3 },
		};
		for (const Stencil& e : stencils)
		{
			const gpu::DepthStencilDesc d = DepthStencilState(DepthState::None, e.preset).desc();
			EXPECT_EQ(StencilState(e.preset).word, e.word) << e.preset;
			EXPECT_EQ(StencilState(e.preset).mode2D(), e.mode2D) << e.preset;
			EXPECT_EQ(std::make_tuple(d.stencilEnable, d.stencilReadMask, d.stencilWriteMask), std::make_tuple(e.enable, uint8(0xFF), uint8(0xFF))) << e.preset;
			for (const gpu::StencilFaceDesc& f : { d.front, d.back })
				EXPECT_EQ(std::make_tuple(f.func, f.passOp, f.failOp, f.depthFailOp), std::make_tuple(8u, e.pass, 1u, 1u)) << e.preset;
		}
		EXPECT_EQ(DepthStencilState(DepthStencilState::Default2D), DepthStencilState(DepthState::None, StencilState::Off));
		EXPECT_EQ(DepthStencilState(DepthStencilState::Default3D), DepthStencilState(DepthState::TestWrite, StencilState::Off));

		// The three low hex digits are the address modes of U, V and W, and the bits from 16 hold
		// the filter: 0x10150222 gives address 2 on all three axes and filter 0x15.
		struct Sampler { SamplerState::Preset preset; uint32 word0; uint32 address, filter; };
		const Sampler samplers[] = {
			{ SamplerState::WrapPoint, 0x10000111, 1, 0x00 },
			{ SamplerState::WrapLinear, 0x10150111, 1, 0x15 },
			{ SamplerState::WrapAnisotropic, 0x10550111, 1, 0x55 },
			{ SamplerState::MirrorPoint, 0x10000222, 2, 0x00 },
			{ SamplerState::MirrorLinear, 0x10150222, 2, 0x15 },
			{ SamplerState::MirrorAnisotropic, 0x10550222, 2, 0x55 },
			{ SamplerState::ClampPoint, 0x10000333, 3, 0x00 },
			{ SamplerState::ClampLinear, 0x10150333, 3, 0x15 },
			{ SamplerState::ClampAnisotropic, 0x10550333, 3, 0x55 },
		};
		for (const Sampler& e : samplers)
		{
			const SamplerState state = e.preset;
			const gpu::SamplerDesc d = state.desc();
			EXPECT_EQ(std::make_tuple(state.word0, state.word1), std::make_tuple(e.word0, 0u)) << e.preset;
			EXPECT_EQ(std::make_tuple(d.filter, d.addressU, d.addressV, d.addressW), std::make_tuple(e.filter, e.address, e.address, e.address)) << e.preset;
			// The largest float as the upper limit leaves the mip level unclamped from above.
			EXPECT_EQ(std::make_tuple(d.mipLODBias, d.maxAnisotropy, d.comparisonFunc, d.minLOD, d.maxLOD),
				std::make_tuple(0.0f, 16u, 1u, 0.0f, 3.402823466e38f)) << e.preset;
			EXPECT_EQ(d.borderColor, (std::array<float, 4>{})) << e.preset;
		}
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

	// Each test gets a fixture of its own, so the counters start anew. The members depend on their
	// order: the device is built from the backend, and the context is a reference into the device.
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
		// Going back to AlphaBlend binds again, because only the state bound last is compared, but
		// it reuses the object made for the first set. That gives three binds with two objects.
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
		// Each bias makes a different value, so 1024 entries fill the cache exactly without
		// emptying it.
		for (int32 bias = 0; bias < 1024; ++bias)
			raster.set(RasterizerState(0x0F, bias));
		EXPECT_EQ(raster.size(), 1024u);
		// A bias outside 0 to 1023 cannot match a stored entry. The cache drops all 1024 at once
		// instead of evicting one, so only the new state is left.
		raster.set(RasterizerState(0x0F, 5000));
		EXPECT_EQ(raster.size(), 1u);
		EXPECT_EQ(raster.bound(), RasterizerState(0x0F, 5000));
	}

	TEST_F(StateCacheTest, StencilValueWaitsForTheFirstDepthStencilState)
	{
		DepthStencilStateCache cache;
		cache.setDevice(&device, &context);
		// The reference value is bound together with a depth-stencil state, so with no state set
		// yet it is only remembered; the first set() then carries it along in a single bind.
		cache.setStencilValue(5);
		EXPECT_EQ(context.counters().depthStencilSets, 0u);
		cache.set(DepthStencilState::Default2D);
		EXPECT_EQ(context.counters().depthStencilSets, 1u);
		EXPECT_EQ(context.state().stencilRef, 5u);
		// With a state already bound, a new value alone is enough to bind that state again.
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
		// The same sampler in another slot is a change, and so is the same slot in the vertex
		// stage: each stage and slot remembers its own.
		cache.setPS(1, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().psSamplerSets, 2u);
		cache.setVS(0, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().vsSamplerSets, 1u);
		cache.setPS(7, SamplerState::WrapLinear);
		EXPECT_EQ(context.counters().psSamplerSets, 2u) << "slots above 3 are not tracked";
	}
}
