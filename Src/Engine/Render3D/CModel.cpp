#include "CModel.hpp"

namespace tvl
{
	ITovelModel* ITovelModel::Create()
	{
		return new CModel();
	}
	bool CModel::init()
	{
		return true;
	}
}
