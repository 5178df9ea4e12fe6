#include "CMediaPlayer.hpp"

namespace tvl
{
	ITovelMediaPlayer* ITovelMediaPlayer::Create()
	{
		return new CMediaPlayer();
	}
	bool CMediaPlayer::init(WindowHandle window)
	{
		(void)window;
		return true;
	}

	bool CMediaPlayer::isVideoActive()
	{
		return false;
	}

	bool CMediaPlayer::update()
	{
		return true;
	}

	void CMediaPlayer::onPlayerEvent(uint64 event)
	{
		(void)event;
	}
}
