/*
 * Passes start-up, camera and size changes on to both renderers, so forward and deferred drawing
 * work from the same values.
 */
#include "CSceneD3D11.hpp"

namespace tvl
{
	ITovelScene* ITovelScene::Create()
	{
		return new CSceneD3D11();
	}

	bool CSceneD3D11::init(gpu::Device* device, gpu::Context* context, const Size& resolution)
	{
		// When the deferred renderer fails, the forward one is not initialised.
		return m_deferred.init(device, context, resolution) && m_forward.init(device, context, resolution);
	}

	void CSceneD3D11::setCamera(const Camera& camera, const Size& target)
	{
		m_forward.setCamera(camera, target);
		m_deferred.setCamera(camera, target);
	}

	void CSceneD3D11::resize(const Size& size)
	{
		m_forward.resize(size);
		m_deferred.resize(size);
	}
}
