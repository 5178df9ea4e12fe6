#include "CMF.hpp"

namespace tvl
{
	ITovelMF* ITovelMF::Create()
	{
		return new CMF();
	}
	bool CMF::init()
	{
		return true;
	}
	Optional<AudioProperty> CMF::getAudioProperty(const String&) { return none; }
	bool CMF::canEncode(AudioFormat) { return false; }
	Wave CMF::decodeReader(IReader&) { return Wave(); }
	Wave CMF::decodeFile(const String&) { return Wave(); }
	bool CMF::encodeToFile(const String&, const Wave&, AudioFormat, uint32, uint32) { return false; }
}
