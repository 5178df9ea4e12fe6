#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelMediaPlayer
	{
	public:
		static ITovelMediaPlayer* Create();

		virtual ~ITovelMediaPlayer() = default;
		virtual bool init(WindowHandle window) = 0;
		virtual bool isVideoActive() = 0;
		virtual bool update() = 0;
		virtual void onPlayerEvent(uint64 event) = 0;
	};
}
