#pragma once
#include "ITovelMediaPlayer.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CMediaPlayer final : public ITovelMediaPlayer
	{
	public:
		bool init(WindowHandle window) override;
		bool isVideoActive() override;
		bool update() override;
		void onPlayerEvent(uint64 event) override;
	};
}
