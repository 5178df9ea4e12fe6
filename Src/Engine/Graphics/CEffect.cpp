#include "CEffect.hpp"
#include <cmath>
#include "../Core/Log.hpp"
#include "../Foundation/Time.hpp"

namespace tvl
{
	ITovelEffect* ITovelEffect::Create()
	{
		return new CEffect();
	}

	CEffect::CEffect() : m_clock(&Time::GetMicroseconds) {}

	CEffect::~CEffect()
	{
		m_table.clear();
	}

	bool CEffect::init()
	{
		std::shared_ptr<EffectData> null = TryMakeRecord<EffectData>();
		if (!null)
		{
			Log(LogLevel::Fail, u"CEffect: Null Effect の作成に失敗しました。");
			return false;
		}
		m_table.setNullData(std::move(null));
		return true;
	}

	uint32 CEffect::create()
	{
		std::shared_ptr<EffectData> effect = TryMakeRecord<EffectData>();
		if (!effect)
		{
			Log(LogLevel::Fail, u"CEffect: Effect の作成に失敗しました。");
			return 0;
		}
		return m_table.add(std::move(effect));
	}

	std::shared_ptr<EffectData> CEffect::data(uint32 id) const
	{
		return m_table.get(id);
	}

	void CEffect::release(uint32 id)
	{
		if (id == 0)
			return;
		// An effect released by one of its own elements lives on until that pass is over, without calling the rest.
		if (auto it = m_table.find(id))
			(*it)->second->released = true;
		m_table.release(id);
	}

	void CEffect::add(uint32 id, std::unique_ptr<IEffect> element)
	{
		if (!element)
			return;
		// The shared Null effect is nobody's to update or release: what it took would pile up for good.
		if (id == 0 || !m_table.find(id))
		{
			if (!m_warnedNullAdd)
				Log(LogLevel::Warning, u"CEffect: Null Effect と解放された Effect への追加は無視されます。");
			m_warnedNullAdd = true;
			return;
		}
		const std::shared_ptr<EffectData> d = data(id);
		if (!d || d->paused)
			return;
		(d->updating ? d->pending : d->elements).push_back(EffectData::Element{ std::move(element), 0.0 });
	}

	void CEffect::pause(uint32 id)
	{
		if (const std::shared_ptr<EffectData> d = data(id))
		{
			d->paused = true;
			d->lastUpdate = 0;
		}
	}

	void CEffect::resume(uint32 id)
	{
		const std::shared_ptr<EffectData> d = data(id);
		if (!d || !d->paused)
			return;
		d->paused = false;
		// The time spent paused does not age the elements.
		d->lastUpdate = 0;
	}

	bool CEffect::isActive(uint32 id)
	{
		const std::shared_ptr<EffectData> d = data(id);
		return d && !d->paused;
	}

	uint32 CEffect::count(uint32 id)
	{
		const std::shared_ptr<EffectData> d = data(id);
		return d ? uint32(d->elements.size() + d->pending.size()) : 0;
	}

	double CEffect::getSpeed(uint32 id)
	{
		const std::shared_ptr<EffectData> d = data(id);
		return d ? d->speed : 0.0;
	}

	void CEffect::setSpeed(uint32 id, double speed)
	{
		if (const std::shared_ptr<EffectData> d = data(id))
			d->speed = speed;
	}

	void CEffect::update(uint32 id)
	{
		// Held for the pass: an element may release its own effect.
		const std::shared_ptr<EffectData> d = data(id);
		if (!d || d->updating)
			return;
		const uint64 now = m_clock();
		int64 delta = 0;
		// The first update after create or a resume counts from now, so no element jumps in age.
		if (!d->paused && d->lastUpdate != 0)
		{
			const double scaled = double(int64(now - d->lastUpdate)) * d->speed;
			delta = std::isfinite(scaled) && std::fabs(scaled) < 9.2e18 ? int64(scaled) : 0;
		}
		d->lastUpdate = now;
		const double dt = double(delta) / 1000000.0;

		d->updating = true;
		std::size_t kept = 0;
		const std::size_t n = d->elements.size();
		for (std::size_t i = 0; i < n; ++i)
		{
			EffectData::Element& e = d->elements[i];
			e.age += dt;
			bool keep = true;
			if (d->released)
				keep = false;
			else if (e.age > MaxAge)
				keep = false;
			else if (e.age >= 0.0)
				keep = e.effect->update(e.age);
			if (keep)
			{
				if (kept != i)
					d->elements[kept] = std::move(d->elements[i]);
				++kept;
			}
		}
		d->elements.resize(kept);
		d->updating = false;
		for (EffectData::Element& e : d->pending)
			d->elements.push_back(std::move(e));
		d->pending.clear();
	}
}
