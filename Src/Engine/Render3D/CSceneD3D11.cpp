#include "CSceneD3D11.hpp"

namespace tvl
{
	ITovelScene* ITovelScene::Create()
	{
		return new CSceneD3D11();
	}
	bool CSceneD3D11::init()
	{
		return true;
	}
}
