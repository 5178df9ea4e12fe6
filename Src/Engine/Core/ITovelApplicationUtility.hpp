#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// The on-screen debug text: a scrolling print buffer and texts placed for one frame.
	class ITovelApplicationUtility
	{
	public:
		static ITovelApplicationUtility* Create();

		virtual ~ITovelApplicationUtility() = default;
		// Drawn at the next draw, then forgotten; centred on the position, or with its top-left corner there.
		virtual void addText(const String& text, const Vec2& position, bool centred) = 0;
		virtual void print(const String& text) = 0;
		virtual void draw() = 0;
		virtual void clearPrint() = 0;
	};
}
