/*
 * Records draws and state changes as small commands, while members mirror the latest value of each
 * state. Most setters compare with that mirror and drop an unchanged value; otherwise they call
 * foldIfIdle, update the member and append a command. Equal draws in a row raise the instance
 * count of the last command instead of adding one. Fogs and lights sit in side lists that commands
 * index, so the commands and both lists must be read together, before the next reset. reset starts
 * a list over by writing the mirrored state out again, except the mesh and textures, which return
 * to 0.
 */
#include "SceneCommandList.hpp"
#include <bit>

namespace tvl
{
	SceneCommandList::SceneCommandList(bool forward)
		: m_forward(forward), m_blend(forward ? BlendState::AlphaBlend : BlendState::Opaque)
	{
		// Runs once the members hold their initial values, since it records them as the list's
		// first commands.
		reset();
	}

	// reset itself leaves 10 commands, or 13 on a forward list, so IdleLimit must stay above that;
	// otherwise every recorded change before the first draw would reset again.
	void SceneCommandList::foldIfIdle()
	{
		// Before a draw only the final state matters: an idle list is folded into it instead of growing.
		if (!m_hasDraw && m_commands.size() >= IdleLimit)
			reset();
	}

	void SceneCommandList::append(SceneCommandType type, std::array<uint32, 4> payload)
	{
		m_commands.push_back(SceneCommand{ payload, type });
	}

	void SceneCommandList::setMesh(const Mesh& mesh)
	{
		if (mesh.id() == m_mesh)
			return;
		// Must come before the mesh is kept and its ID stored: a fold clears m_keptMeshes and sets
		// m_mesh to 0.
		foldIfIdle();
		// The command carries only the ID; this handle is held until the next reset.
		m_keptMeshes.push_back(mesh);
		m_mesh = mesh.id();
		append(SceneCommandType::SetMesh, { mesh.id() });
	}

	void SceneCommandList::setTexture(uint32 slot, const Texture& texture)
	{
		// The slot is tested first, so an out-of-range one never indexes the array.
		if (slot >= m_textures.size() || texture.id() == m_textures[slot])
			return;
		foldIfIdle();
		m_keptTextures.push_back(texture);
		m_textures[slot] = texture.id();
		append(SceneCommandType::SetTexture, { texture.id(), slot });
	}

	void SceneCommandList::setMeshKind(MeshKind kind)
	{
		if (kind == m_kind)
			return;
		foldIfIdle();
		m_kind = kind;
		append(SceneCommandType::SetMeshKind, { uint32(kind) });
	}

	void SceneCommandList::setBlendState(BlendState state)
	{
		if (state == m_blend)
			return;
		foldIfIdle();
		m_blend = state;
		append(SceneCommandType::SetBlendState, { state.word });
	}

	void SceneCommandList::setRasterizerState(RasterizerState state)
	{
		if (state == m_rasterizer)
			return;
		foldIfIdle();
		m_rasterizer = state;
		append(SceneCommandType::SetRasterizerState, { state.word, uint32(state.depthBias) });
	}

	void SceneCommandList::setDepthStencilState(DepthStencilState state)
	{
		if (state == m_depthStencil)
			return;
		foldIfIdle();
		m_depthStencil = state;
		append(SceneCommandType::SetDepthStencilState, { state.depth.word, state.stencil.word });
	}

	void SceneCommandList::setStencilValue(uint8 value)
	{
		if (value == m_stencil)
			return;
		foldIfIdle();
		m_stencil = value;
		append(SceneCommandType::SetStencilValue, { value });
	}

	void SceneCommandList::setSamplerState(uint32 slot, SamplerState state)
	{
		if (slot >= m_samplers.size() || state == m_samplers[slot])
			return;
		foldIfIdle();
		m_samplers[slot] = state;
		append(SceneCommandType::SetSamplerState, { state.word0, state.word1, slot });
	}

	SamplerState SceneCommandList::samplerState(uint32 slot) const
	{
		return slot < m_samplers.size() ? m_samplers[slot] : SamplerState(SamplerState::WrapAnisotropic);
	}

	void SceneCommandList::recordFog()
	{
		m_fogs.push_back(m_fog);
		// The payload is the position of the entry just pushed, valid until reset clears the list.
		append(SceneCommandType::SetFog, { uint32(m_fogs.size() - 1) });
	}

	void SceneCommandList::recordAmbientLight()
	{
		// Narrowed to float, then stored bit for bit: 0.5 becomes 0x3F000000, so a reader must
		// cast the bits back, not convert the number.
		const float c[4] = { float(m_ambient.r), float(m_ambient.g), float(m_ambient.b), float(m_ambient.a) };
		append(SceneCommandType::SetAmbientLight,
			{ std::bit_cast<uint32>(c[0]), std::bit_cast<uint32>(c[1]), std::bit_cast<uint32>(c[2]), std::bit_cast<uint32>(c[3]) });
	}

	void SceneCommandList::recordLight()
	{
		m_lights.push_back(m_light);
		append(SceneCommandType::SetLight, { uint32(m_lights.size() - 1) });
	}

	void SceneCommandList::setFog(const Fog& fog)
	{
		if (!m_forward)
			return;
		foldIfIdle();
		m_fog = fog;
		recordFog();
	}

	void SceneCommandList::setAmbientLight(Color color)
	{
		if (!m_forward || ColorF(color) == m_ambient)
			return;
		foldIfIdle();
		m_ambient = ColorF(color);
		recordAmbientLight();
	}

	void SceneCommandList::setLight(const Light& light)
	{
		if (!m_forward)
			return;
		foldIfIdle();
		m_light = light;
		recordLight();
	}

	void SceneCommandList::appendDraw(uint32 start, uint32 count, uint32 instances)
	{
		foldIfIdle();
		append(SceneCommandType::Draw, { start, count, instances });
		// From here until the next reset foldIfIdle does nothing, so recorded draws are not
		// discarded.
		m_hasDraw = true;
	}

	void SceneCommandList::draw(uint32 start, uint32 count)
	{
		if (!m_commands.empty())
		{
			// Only the very last command is a candidate, so a state change in between prevents
			// merging. The push_back below may reallocate and leave this reference dangling.
			SceneCommand& last = m_commands.back();
			if (last.type == SceneCommandType::Draw && last.payload[0] == start && last.payload[1] == count && last.payload[2] < MaxInstances)
			{
				// A full draw is followed by a separator, so that the next equal draw starts a new one.
				if (++last.payload[2] == MaxInstances)
					m_commands.push_back(SceneCommand{});
				return;
			}
		}
		appendDraw(start, count, 1);
	}

	void SceneCommandList::drawInstances(uint32 count, uint32 n)
	{
		// For n = 2500 this gives two draws of 1024 and one of 452; n = 0 appends nothing.
		for (uint32 i = 0; i < n / MaxInstances; ++i)
			appendDraw(0, count, MaxInstances);
		if (n % MaxInstances != 0)
			appendDraw(0, count, n % MaxInstances);
	}

	void SceneCommandList::reset()
	{
		m_commands.clear();
		m_hasDraw = false;
		append(SceneCommandType::Separator);
		append(SceneCommandType::SetMeshKind, { uint32(m_kind) });
		m_keptMeshes.clear();
		// With the ID back at 0, setting the same mesh again is recorded instead of being skipped
		// as unchanged.
		m_mesh = 0;
		append(SceneCommandType::SetBlendState, { m_blend.word });
		append(SceneCommandType::SetRasterizerState, { m_rasterizer.word, uint32(m_rasterizer.depthBias) });
		append(SceneCommandType::SetDepthStencilState, { m_depthStencil.depth.word, m_depthStencil.stencil.word });
		append(SceneCommandType::SetStencilValue, { m_stencil });
		for (uint32 slot = 0; slot < m_samplers.size(); ++slot)
			append(SceneCommandType::SetSamplerState, { m_samplers[slot].word0, m_samplers[slot].word1, slot });
		m_keptTextures.clear();
		for (uint32 slot = 0; slot < m_textures.size(); ++slot)
		{
			m_textures[slot] = 0;
			append(SceneCommandType::SetTexture, { 0, slot });
		}
		if (m_forward)
		{
			// Cleared before recording, so the current fog lands at index 0; the lights follow the
			// same order.
			m_fogs.clear();
			recordFog();
			recordAmbientLight();
			m_lights.clear();
			recordLight();
		}
	}
}
