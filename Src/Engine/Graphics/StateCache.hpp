/*
 * Maps small state values to GPU state objects and tracks what is bound, with separate cache
 * classes for blend, rasterizer, depth-stencil and sampler states. In each class a hash map keyed
 * by the state value holds the device object, and a copy of the bound value sits beside it for
 * comparison and for callers to read. The device and context pointers start null and arrive
 * through setDevice, so that call belongs before the first set.
 */
#pragma once
#include <array>
#include <unordered_map>
#include "RenderState.hpp"
#include "../../Platform/Gpu/GpuDevice.hpp"

namespace tvl
{
	// Each distinct state becomes a device object once; binding happens only when the value changes.
	class BlendStateCache
	{
	public:
		void setDevice(gpu::Device* device, gpu::Context* context) { m_device = device; m_context = context; }
		void set(const BlendState& state);
		const BlendState& bound() const { return m_bound; }
		std::size_t size() const { return m_states.size(); }

	private:
		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		std::unordered_map<BlendState, gpu::BlendStatePtr, RenderStateHash> m_states;
		BlendState m_bound;  // word 0: source factor 0 matches no valid state
	};

	class RasterizerStateCache
	{
	public:
		static constexpr std::size_t Limit = 1024;

		void setDevice(gpu::Device* device, gpu::Context* context) { m_device = device; m_context = context; }
		void set(const RasterizerState& state);
		const RasterizerState& bound() const { return m_bound; }
		std::size_t size() const { return m_states.size(); }

	private:
		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		std::unordered_map<RasterizerState, gpu::RasterizerStatePtr, RenderStateHash> m_states;
		RasterizerState m_bound;
	};

	class DepthStencilStateCache
	{
	public:
		static constexpr std::size_t Limit = 1024;

		void setDevice(gpu::Device* device, gpu::Context* context) { m_device = device; m_context = context; }
		void set(const DepthStencilState& state);
		void setStencilValue(uint8 value);
		const DepthStencilState& bound() const { return m_bound; }
		uint8 stencilValue() const { return m_stencilRef; }
		std::size_t size() const { return m_states.size(); }

	private:
		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		std::unordered_map<DepthStencilState, gpu::DepthStencilStatePtr, RenderStateHash> m_states;
		DepthStencilState m_bound;
		// Held outside DepthStencilState, so the reference value is not part of the map key.
		uint8 m_stencilRef = 0;
	};

	class SamplerStateCache
	{
	public:
		static constexpr std::size_t Limit = 1024;
		static constexpr uint32 SlotCount = 4;

		void setDevice(gpu::Device* device, gpu::Context* context);
		void setVS(uint32 slot, const SamplerState& state);
		void setPS(uint32 slot, const SamplerState& state);
		// The slot wraps instead of failing: slot 5 reads entry 5 % 4 = 1.
		const SamplerState& boundPS(uint32 slot) const { return m_boundPS[slot % SlotCount]; }
		std::size_t size() const { return m_states.size(); }

	private:
		gpu::SamplerStatePtr find(const SamplerState& state);

		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		std::unordered_map<SamplerState, gpu::SamplerStatePtr, RenderStateHash> m_states;
		// The two shader stages are tracked apart because the same slot number can hold a
		// different sampler in each, while m_states serves both.
		std::array<SamplerState, SlotCount> m_boundVS{}, m_boundPS{};
	};
}
