/*
 * Builds the seven built-in meshes in init, each stored at the index of its PrimitiveKind, and
 * hands them out by reference. Building them uploads buffers through the mesh component, so that
 * has to be ready first.
 */
#include "CPrimitive.hpp"

namespace tvl
{
	ITovelPrimitive* ITovelPrimitive::Create()
	{
		return new CPrimitive();
	}

	bool CPrimitive::init()
	{
		const Vec2 one{ 1, 1 }, origin{ 0, 0 };
		m_meshes[uint32(PrimitiveKind::Plane)] = Mesh(MeshData::Plane(one, one, origin, PlaneOrientation::XZ));
		m_meshes[uint32(PrimitiveKind::Box)] = Mesh(MeshData::Box(Vec3{ 1, 1, 1 }, false));
		m_meshes[uint32(PrimitiveKind::Sphere)] = Mesh(MeshData::Sphere(1, 24, false));
		m_meshes[uint32(PrimitiveKind::Disc)] = Mesh(MeshData::Disc(1, PlaneOrientation::XZ, 63));
		m_meshes[uint32(PrimitiveKind::Cylinder)] = Mesh(MeshData::Cylinder(1, 1, 63));
		m_meshes[uint32(PrimitiveKind::Cone)] = Mesh(MeshData::Cone(1, 1, 63));
		m_meshes[uint32(PrimitiveKind::Billboard)] = Mesh(MeshData::Billboard(one, one, origin));
		return true;
	}

	const Mesh& CPrimitive::get(PrimitiveKind kind) const
	{
		const uint32 index = uint32(kind);
		// A kind past the array, such as 7, gets m_null instead of reading outside it.
		return index < m_meshes.size() ? m_meshes[index] : m_null;
	}
}
