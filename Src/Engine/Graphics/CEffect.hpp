#pragma once
#include <vector>
#include "../Core/HandleManager.hpp"
#include "ITovelEffect.hpp"

namespace tvl
{
	struct EffectData
	{
		struct Element
		{
			std::unique_ptr<IEffect> effect;
			double age = 0.0;  // seconds
		};

		std::vector<Element> elements;
		// Microseconds of the clock at the last update; 0 until the first one, and again after a pause.
		uint64 lastUpdate = 0;
		double speed = 1.0;
		bool paused = false;
		// Set while the elements update: what they add waits in pending until the pass is over.
		bool updating = false;
		bool released = false;
		std::vector<Element> pending;
	};

	class CEffect final : public ITovelEffect
	{
	public:
		// Seconds past which an element is dropped without another call.
		static constexpr double MaxAge = 10.0;
		using Clock = uint64 (*)();

		CEffect();
		~CEffect() override;

		bool init() override;
		uint32 create() override;
		void release(uint32 id) override;
		void add(uint32 id, std::unique_ptr<IEffect> element) override;
		void pause(uint32 id) override;
		void resume(uint32 id) override;
		bool isActive(uint32 id) override;
		uint32 count(uint32 id) override;
		double getSpeed(uint32 id) override;
		void setSpeed(uint32 id, double speed) override;
		void update(uint32 id) override;

		// Microseconds; Time::GetMicroseconds unless a test drives it.
		void setClock(Clock clock) { m_clock = clock; }
		HandleManager<EffectData>& table() { return m_table; }

	private:
		std::shared_ptr<EffectData> data(uint32 id) const;

		HandleManager<EffectData> m_table{ u"Effect" };
		Clock m_clock;
		bool m_warnedNullAdd = false;
	};
}
