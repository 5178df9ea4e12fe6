/*
 * Turns preset numbers into packed state words and unpacks those words into the descriptions the
 * GPU layer takes. A preset constructor looks its word up in a table; desc() later reads it
 * through the header's accessors and adds the settings no word carries, such as a write mask of
 * 0x0F or the disabled scissor test.
 */
#include "RenderState.hpp"
#include <array>

namespace tvl
{
	namespace
	{
		// The preset tables are fixed; as constant data they are ready before any request.
		constexpr std::array<uint32, 6> BlendPresets = { 0x22082629, 0x22082628, 0x22082229, 0x22086229, 0x22082309, 0x22082349 };
		// 0x0B unpacks to fill mode 3 and cull mode 2; the wireframe words differ from the solid
		// ones only in the fill bits, 2 instead of 3.
		constexpr std::array<uint32, 6> RasterizerPresets = { 0x0F, 0x0B, 0x07, 0x0E, 0x0A, 0x06 };
		constexpr std::array<uint32, 4> DepthPresets = { 0x00070000, 0x00070001, 0x00070100, 0x00070101 };
		constexpr std::array<uint32, 4> StencilPresets = { 0x11811800, 0x17817811, 0x18818811, 0x13813811 };
		constexpr std::array<uint32, 9> SamplerPresets = { 0x10000111, 0x10150111, 0x10550111, 0x10000222, 0x10150222, 0x10550222,
			0x10000333, 0x10150333, 0x10550333 };

		template <std::size_t N>
		uint32 Pick(const std::array<uint32, N>& table, uint32 index)
		{
			// An index past the table gives entry 0, so Pick(DepthPresets, 9) returns the word of
			// DepthState::None instead of reading out of bounds.
			return index < N ? table[index] : table[0];
		}
	}

	BlendState::BlendState(Preset preset) : word(Pick(BlendPresets, preset)) {}
	RasterizerState::RasterizerState(Preset preset) : word(Pick(RasterizerPresets, preset)), depthBias(0) {}
	DepthState::DepthState(Preset preset) : word(Pick(DepthPresets, preset)) {}
	StencilState::StencilState(Preset preset) : word(Pick(StencilPresets, preset)) {}
	// Depth is tested and written only for Default3D; the stencil is off in both presets.
	DepthStencilState::DepthStencilState(Preset preset)
		: depth(preset == Default3D ? DepthState::TestWrite : DepthState::None), stencil(StencilState::Off) {}
	SamplerState::SamplerState(Preset preset) : word0(Pick(SamplerPresets, preset)), word1(0) {}

	gpu::BlendDesc BlendState::desc() const
	{
		gpu::BlendDesc d;
		d.alphaToCoverage = alphaToCoverage();
		d.independentBlend = false;
		gpu::BlendTargetDesc& t = d.targets[0];
		t.enable = enable();
		t.srcBlend = srcBlend();
		t.destBlend = destBlend();
		t.blendOp = blendOp();
		t.srcBlendAlpha = srcBlendAlpha();
		t.destBlendAlpha = destBlendAlpha();
		t.blendOpAlpha = blendOpAlpha();
		t.writeMask = 0x0F;
		// The packed word describes target 0 alone, so the other targets get fixed zeros.
		for (std::size_t i = 1; i < d.targets.size(); ++i)
			d.targets[i] = gpu::BlendTargetDesc{ false, 0, 0, 0, 0, 0, 0, 0 };
		return d;
	}

	gpu::RasterizerDesc RasterizerState::desc() const
	{
		gpu::RasterizerDesc d;
		d.fillMode = fillMode();
		d.cullMode = cullMode();
		d.frontCounterClockwise = frontCounterClockwise();
		d.depthBias = depthBias;
		d.depthBiasClamp = 0.0f;
		d.slopeScaledDepthBias = 0.0f;
		d.depthClip = true;
		d.scissor = false;
		d.multisample = true;
		d.antialiasedLines = false;
		return d;
	}

	gpu::DepthStencilDesc DepthStencilState::desc() const
	{
		gpu::DepthStencilDesc d;
		d.depthEnable = depth.enable();
		d.depthWriteMask = depth.writeMask();
		d.depthFunc = depth.comparison();
		d.stencilEnable = stencil.enable();
		d.stencilReadMask = 0xFF;
		d.stencilWriteMask = 0xFF;
		// The word holds separate digits for front and back faces, while the second member is
		// fixed at 1. Increment, 0x17817811, gives { 1, 1, 7, 8 } for both.
		d.front = { stencil.field(4), 1, stencil.field(3), stencil.field(2) };
		d.back = { stencil.field(7), 1, stencil.field(6), stencil.field(5) };
		return d;
	}

	gpu::SamplerDesc SamplerState::desc() const
	{
		gpu::SamplerDesc d;
		d.filter = filter();
		d.addressU = addressU();
		d.addressV = addressV();
		d.addressW = addressW();
		d.mipLODBias = 0.0f;
		d.maxAnisotropy = maxAnisotropy();
		d.comparisonFunc = 1;
		d.borderColor = { 0, 0, 0, 0 };
		d.minLOD = 0.0f;
		d.maxLOD = 3.402823466e38f;
		return d;
	}
}
