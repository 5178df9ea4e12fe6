/*
 * Declares the post effect queue, where each upload refers to a run of float4 values in one shared
 * pool.
 */
#pragma once
#include <vector>
#include "ITovelPostEffect.hpp"

namespace tvl
{
	class CPostEffect final : public ITovelPostEffect
	{
	public:
		// Limit for a single setConstant call: 4096 constants of 16 bytes are 65536 bytes.
		static constexpr uint32 MaxConstantCount = 4096;

		struct alignas(16) Constant
		{
			float v[4];
		};

		struct Upload
		{
			ConstantBufferBase buffer;
			ShaderStage stage = ShaderStage::Pixel;
			uint32 slot = 0;
			uint32 offset = 0;  // in the pool, in float4
			uint32 count = 0;
		};

		bool init() override;
		bool isActive() const override;
		void begin(const PixelShader& shader) override;
		void setConstant(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer, const float* data, uint32 count) override;
		void end() override;
		void apply() override;

		const std::vector<Upload>& uploads() const { return m_uploads; }
		const std::vector<Constant>& pool() const { return m_pool; }

	private:
		void clearQueue();

		PixelShader m_shader;
		// Cleared together with m_uploads, whose offsets would otherwise point at missing data.
		std::vector<Constant> m_pool;
		std::vector<Upload> m_uploads;
	};
}
