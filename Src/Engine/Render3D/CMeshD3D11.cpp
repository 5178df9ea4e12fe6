#include "CMeshD3D11.hpp"

namespace tvl
{
	ITovelMesh* ITovelMesh::Create()
	{
		return new CMeshD3D11();
	}
	bool CMeshD3D11::init()
	{
		return true;
	}
}
