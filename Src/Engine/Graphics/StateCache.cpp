/*
 * Keeps Direct3D state objects by their description and binds one only when it differs from what
 * is recorded as bound. A state is recorded after its object exists and has been set, so a failed
 * creation leaves the old binding in force and the next call tries again.
 */
#include "StateCache.hpp"

namespace tvl
{
	namespace
	{
		constexpr float BlendFactorZero[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

		// The lookup and creation shared by the caches; a full cache is emptied before inserting.
		// Bound objects stay alive in the context, which holds its own references.
		template <class Map, class Create>
		typename Map::mapped_type Lookup(Map& map, const typename Map::key_type& key, std::size_t limit, Create create)
		{
			auto it = map.find(key);
			if (it != map.end())
				return it->second;
			// Created before any clearing, so a failure neither empties the cache nor stores a
			// null.
			auto object = create();
			if (!object)
				return nullptr;
			// A limit of 0 means the cache may grow without bound.
			if (limit != 0 && map.size() >= limit)
				map.clear();
			map.emplace(key, object);
			return object;
		}
	}

	void BlendStateCache::set(const BlendState& state)
	{
		if (state == m_bound || !m_device)
			return;
		auto object = Lookup(m_states, state, 0, [&] { return m_device->CreateBlendState(state.desc()); });
		if (!object)
			return;
		m_context->OMSetBlendState(object, BlendFactorZero, 0xFFFFFFFF);
		m_bound = state;
	}

	void RasterizerStateCache::set(const RasterizerState& state)
	{
		if (state == m_bound || !m_device)
			return;
		auto object = Lookup(m_states, state, Limit, [&] { return m_device->CreateRasterizerState(state.desc()); });
		if (!object)
			return;
		m_context->RSSetState(object);
		m_bound = state;
	}

	void DepthStencilStateCache::set(const DepthStencilState& state)
	{
		if (state == m_bound || !m_device)
			return;
		auto object = Lookup(m_states, state, Limit, [&] { return m_device->CreateDepthStencilState(state.desc()); });
		if (!object)
			return;
		m_context->OMSetDepthStencilState(object, m_stencilRef);
		m_bound = state;
	}

	void DepthStencilStateCache::setStencilValue(uint8 value)
	{
		if (value == m_stencilRef)
			return;
		// Kept even if nothing can be bound now; the next set passes it on. Direct3D takes the
		// value together with the state, so the bound object is set again.
		m_stencilRef = value;
		auto it = m_states.find(m_bound);
		if (it != m_states.end() && m_context)
			m_context->OMSetDepthStencilState(it->second, m_stencilRef);
	}

	void SamplerStateCache::setDevice(gpu::Device* device, gpu::Context* context)
	{
		m_device = device;
		m_context = context;
		// Both tables start again from the default description, so setting a default sampler next
		// binds nothing.
		m_boundVS.fill(SamplerState{});
		m_boundPS.fill(SamplerState{});
	}

	gpu::SamplerStatePtr SamplerStateCache::find(const SamplerState& state)
	{
		return Lookup(m_states, state, Limit, [&] { return m_device->CreateSamplerState(state.desc()); });
	}

	void SamplerStateCache::setVS(uint32 slot, const SamplerState& state)
	{
		// The slot is checked first because it indexes the table. Vertex and pixel slots are
		// recorded apart but share the cached objects.
		if (slot >= SlotCount || !m_device || state == m_boundVS[slot])
			return;
		auto object = find(state);
		if (!object)
			return;
		m_context->VSSetSamplers(slot, 1, &object);
		m_boundVS[slot] = state;
	}

	void SamplerStateCache::setPS(uint32 slot, const SamplerState& state)
	{
		if (slot >= SlotCount || !m_device || state == m_boundPS[slot])
			return;
		auto object = find(state);
		if (!object)
			return;
		m_context->PSSetSamplers(slot, 1, &object);
		m_boundPS[slot] = state;
	}
}
