#include "CRecorder.hpp"

namespace tvl
{
	ITovelRecorder* ITovelRecorder::Create()
	{
		return new CRecorder();
	}
}
