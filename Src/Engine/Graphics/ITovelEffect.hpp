#pragma once
#include <memory>
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	// One short-lived animation of an effect list.
	class IEffect
	{
	public:
		virtual ~IEffect() = default;
		// t: the element's age in seconds; false when it has finished.
		virtual bool update(double t) = 0;
	};

	// Lists of timed elements, aged once a frame by their effect's clock.
	class ITovelEffect
	{
	public:
		static ITovelEffect* Create();

		virtual ~ITovelEffect() = default;
		virtual bool init() = 0;
		// 0 on failure.
		virtual uint32 create() = 0;
		virtual void release(uint32 id) = 0;
		// Kept only while the effect runs; a paused effect lets the element go.
		virtual void add(uint32 id, std::unique_ptr<IEffect> element) = 0;
		virtual void pause(uint32 id) = 0;
		virtual void resume(uint32 id) = 0;
		virtual bool isActive(uint32 id) = 0;
		virtual uint32 count(uint32 id) = 0;
		virtual double getSpeed(uint32 id) = 0;
		virtual void setSpeed(uint32 id, double speed) = 0;
		virtual void update(uint32 id) = 0;
	};
}
