#pragma once
#include <vector>
#include "Mat4x4.hpp"
#include "../Core/TovelHandle.hpp"

namespace tvl
{
	// One vertex; also the GPU vertex format of every 3D draw.
	struct MeshVertex
	{
		Float3 position;
		Float3 normal;
		Float2 texcoord;
		constexpr bool operator==(const MeshVertex&) const = default;
	};
	static_assert(sizeof(MeshVertex) == 32);

	// The bounds of a mesh: size is the full extent along each axis.
	struct Box
	{
		Quaternion rotation;
		Vec3 center;
		Vec3 size;
		constexpr bool operator==(const Box&) const = default;
	};

	enum class PlaneOrientation : uint32 { XZ = 0, XY = 1, YZ = 2 };

	enum class PrimitiveKind : uint32 { Plane = 0, Box = 1, Sphere = 2, Disc = 3, Cylinder = 4, Cone = 5, Billboard = 6 };

	// A triangle list with clockwise front faces (left-handed: x right, y up, z into the screen).
	struct MeshData
	{
		std::vector<MeshVertex> vertices;
		std::vector<uint32> indices;

		MeshData() = default;
		MeshData(std::vector<MeshVertex> v, std::vector<uint32> i) : vertices(std::move(v)), indices(std::move(i)) {}

		tvl::Box boundingBox() const;
		// Angle-weighted normals of the triangles meeting at each vertex; false (nothing changed) when an
		// index is out of range or the index count is not a multiple of three.
		bool computeNormals();

		static MeshData Box(const Vec3& size, bool flip);
		static MeshData Plane(const Vec2& size, const Vec2& uvSize, const Vec2& uvOrigin, PlaneOrientation orientation);
		static MeshData Billboard(const Vec2& size, const Vec2& uvSize, const Vec2& uvOrigin);
		static MeshData Disc(double radius, PlaneOrientation orientation, uint32 quality);
		static MeshData Cylinder(double radius, double height, uint32 quality);
		static MeshData Cone(double radius, double height, uint32 quality);
		static MeshData Sphere(double radius, uint32 quality, bool flip);
	};

	struct MeshHandle
	{
		static void Release(uint32 id);
	};

	// Copies share one mesh; the last one releases it.
	class Mesh : public HandleHolder<MeshHandle>
	{
	public:
		using Handle = MeshHandle;
		Mesh() = default;
		// Never dynamic; a failure gives the Null mesh.
		explicit Mesh(const MeshData& data);
		virtual ~Mesh() = default;
	};
}
