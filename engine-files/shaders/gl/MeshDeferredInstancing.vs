#version 450 core
// Geometry for the G-buffer. Conventions: MeshDeferred.vs.
layout(location = 0) in vec3 POSITION;
layout(location = 1) in vec3 NORMAL;
layout(location = 2) in vec2 TEXCOORD;
layout(std140, binding = 0) uniform Camera
{
	layout(row_major) mat4 viewProjection;
};
// The instance's world rows and colour, read per instance from the instance buffers at b3 and b4.
layout(location = 8) in vec4 cb3_0_64;
layout(location = 9) in vec4 cb3_16_64;
layout(location = 10) in vec4 cb3_32_64;
layout(location = 11) in vec4 cb3_48_64;
layout(location = 12) in vec4 cb4_0_16;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 vWorldPos;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec2 vTexcoord;
layout(location = 3) out vec4 vColor;

void main()
{
	// Its rows are the columns of the GL matrix: world * p is p * world.
	const mat4 world = mat4(cb3_0_64, cb3_16_64, cb3_32_64, cb3_48_64);
	const vec4 worldPos = world * vec4(POSITION, 1.0);
	vWorldPos = worldPos.xyz;
	vNormal = mat3(world) * NORMAL;
	vTexcoord = TEXCOORD;
	vColor = cb4_0_16;
	gl_Position = worldPos * viewProjection;
}
