/*
 * Packs each pipeline state into one or two integers that can be copied, compared and hashed
 * cheaply, and expands them into full GPU descriptions on request. The accessors cut bit fields
 * out of the words, and desc() builds on them, so a changed bit position must be changed in the
 * accessors and the preset tables together. A default-constructed state has all bits 0, which
 * equals none of the presets.
 */
#pragma once
#include <cstddef>
#include "../Foundation/Types.hpp"
#include "../../Platform/Gpu/GpuTypes.hpp"

namespace tvl
{
	// Pipeline states packed into one or two words, so that renderers can keep and compare them cheaply.
	struct BlendState
	{
		// The values are indices into the preset table, so the enum and the table must keep the
		// same order.
		enum Preset : uint32 { AlphaBlend, Opaque, Additive, Subtractive, Multiplicative, Multiplicative2X };

		uint32 word = 0;

		constexpr BlendState() = default;
		// The int carries no value: it sets a ready packed word apart from a preset, which would
		// be looked up in the table.
		constexpr explicit BlendState(uint32 packed, int) : word(packed) {}
		// Not explicit, so that a preset can be assigned straight to a state, as
		// RenderState2D::Default() does.
		BlendState(Preset preset);

		// AlphaBlend, 0x22082629, unpacks to enable 1, source 5, destination 6 and operation 1 for
		// colour, then alpha to coverage 0, source 1, destination 2 and operation 1 for alpha.
		// Opaque differs only in the enable bits.
		bool enable() const { return (word & 0x7) != 0; }
		uint32 srcBlend() const { return (word >> 3) & 0x1F; }
		uint32 destBlend() const { return (word >> 8) & 0x1F; }
		uint32 blendOp() const { return (word >> 13) & 0x7; }
		bool alphaToCoverage() const { return ((word >> 16) & 0x7) != 0; }
		uint32 srcBlendAlpha() const { return (word >> 19) & 0x1F; }
		uint32 destBlendAlpha() const { return (word >> 24) & 0x1F; }
		uint32 blendOpAlpha() const { return (word >> 29) & 0x7; }

		gpu::BlendDesc desc() const;
		constexpr bool operator==(const BlendState&) const = default;
	};

	struct RasterizerState
	{
		enum Preset : uint32 { SolidCullBack, SolidCullFront, SolidCullNone, WireframeCullBack, WireframeCullFront, WireframeCullNone };

		uint32 word = 0;
		int32 depthBias = 0;

		constexpr RasterizerState() = default;
		constexpr RasterizerState(uint32 packed, int32 bias) : word(packed), depthBias(bias) {}
		RasterizerState(Preset preset);

		uint32 fillMode() const { return word & 0x3; }
		uint32 cullMode() const { return (word >> 2) & 0x3; }
		bool frontCounterClockwise() const { return ((word >> 4) & 0xF) != 0; }

		gpu::RasterizerDesc desc() const;
		constexpr bool operator==(const RasterizerState&) const = default;
	};

	struct DepthState
	{
		enum Preset : uint32 { None, TestOnly, WriteOnly, TestWrite };

		uint32 word = 0;

		constexpr DepthState() = default;
		constexpr explicit DepthState(uint32 packed, int) : word(packed) {}
		DepthState(Preset preset);

		bool enable() const { return (word & 0xFF) != 0; }
		uint32 writeMask() const { return (word >> 8) & 0xFF; }
		uint32 comparison() const { return word >> 16; }
		constexpr bool operator==(const DepthState&) const = default;
	};

	struct StencilState
	{
		enum Preset : uint32 { Off, Increment, Decrement, Replace };

		uint32 word = 0;

		constexpr StencilState() = default;
		constexpr explicit StencilState(uint32 packed, int) : word(packed) {}
		StencilState(Preset preset);

		// Digit index of the word, counted from the lowest; index must be 0 to 7, since 8 would
		// shift by the full 32 bits.
		uint32 field(uint32 index) const { return (word >> (4 * index)) & 0xF; }
		bool enable() const { return field(0) != 0; }
		// Read by the 2D renderer to choose its stencil shaders.
		uint32 mode2D() const { return field(1); }
		constexpr bool operator==(const StencilState&) const = default;
	};

	struct DepthStencilState
	{
		enum Preset : uint32 { Default2D, Default3D };

		DepthState depth;
		StencilState stencil;

		constexpr DepthStencilState() = default;
		constexpr DepthStencilState(DepthState d, StencilState s) : depth(d), stencil(s) {}
		DepthStencilState(Preset preset);

		gpu::DepthStencilDesc desc() const;
		constexpr bool operator==(const DepthStencilState&) const = default;
	};

	struct SamplerState
	{
		enum Preset : uint32 { WrapPoint, WrapLinear, WrapAnisotropic, MirrorPoint, MirrorLinear, MirrorAnisotropic, ClampPoint, ClampLinear, ClampAnisotropic };

		uint32 word0 = 0;
		uint32 word1 = 0;

		constexpr SamplerState() = default;
		constexpr SamplerState(uint32 w0, uint32 w1) : word0(w0), word1(w1) {}
		SamplerState(Preset preset);

		uint32 addressU() const { return word0 & 0xF; }
		uint32 addressV() const { return (word0 >> 4) & 0xF; }
		// Eight bits wide where U and V have four: 0x10150111 gives 1 for all three axes, filter
		// 0x15 and anisotropy 16.
		uint32 addressW() const { return (word0 >> 8) & 0xFF; }
		uint32 filter() const { return (word0 >> 16) & 0xFF; }
		uint32 maxAnisotropy() const { return word0 >> 24; }

		gpu::SamplerDesc desc() const;
		constexpr bool operator==(const SamplerState&) const = default;
	};

	struct RenderStateHash
	{
		std::size_t operator()(const BlendState& s) const { return s.word; }
		// The bias goes through uint32 so that a negative one stays in the low half: -1 adds
		// 0xFFFFFFFF and leaves the word above it intact. The shift by 32 needs a 64-bit size_t.
		std::size_t operator()(const RasterizerState& s) const { return (std::size_t(s.word) << 32) ^ uint32(s.depthBias); }
		std::size_t operator()(const DepthStencilState& s) const { return (std::size_t(s.depth.word) << 32) ^ s.stencil.word; }
		std::size_t operator()(const SamplerState& s) const { return (std::size_t(s.word0) << 32) ^ s.word1; }
	};
}
