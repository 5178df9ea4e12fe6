/*
 * Collects the pixel shader constants of one post effect in memory and sends them to the shader
 * manager in one go. begin opens the effect, setConstant queues copies, apply binds and uploads
 * them, and end closes it. apply empties the queue but leaves the effect open.
 */
#include "CPostEffect.hpp"
#include <cstdint>
#include <cstring>
#include "ITovelShader.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	ITovelPostEffect* ITovelPostEffect::Create()
	{
		return new CPostEffect();
	}

	bool CPostEffect::init()
	{
		return true;
	}

	bool CPostEffect::isActive() const
	{
		return !m_shader.isEmpty();
	}

	void CPostEffect::begin(const PixelShader& shader)
	{
		clearQueue();
		m_shader = shader;
	}

	void CPostEffect::setConstant(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer, const float* data, uint32 count)
	{
		// While no effect is open nothing would ever upload them: they are not kept.
		if (!isActive() || stage != ShaderStage::Pixel || count > MaxConstantCount)
			return;
		if (count > 0 && (!data || reinterpret_cast<std::uintptr_t>(data) % 16 != 0))
			return;
		// The upload keeps an offset and not a pointer, because a later resize may move the pool.
		const uint32 offset = uint32(m_pool.size());
		m_pool.resize(m_pool.size() + count);
		if (count > 0)
			std::memcpy(m_pool.data() + offset, data, std::size_t(count) * sizeof(Constant));
		m_uploads.push_back(Upload{ buffer, ShaderStage::Pixel, slot, offset, count });
	}

	void CPostEffect::end()
	{
		m_shader = PixelShader();
		clearQueue();
	}

	void CPostEffect::apply()
	{
		ITovelShader* shaders = TovelEngine::GetShader();
		if (!shaders)
			return;
		shaders->setPixelShaderID(m_shader.id());
		for (Upload& u : m_uploads)
		{
			shaders->setConstantBuffer(u.stage, u.slot, u.buffer);
			// The count is in float4, so 3 constants give 48 bytes, which must equal the buffer's
			// size.
			u.buffer.update(m_pool.data() + u.offset, u.count * 16);
		}
		clearQueue();
	}

	void CPostEffect::clearQueue()
	{
		m_pool.clear();
		m_uploads.clear();
	}
}
