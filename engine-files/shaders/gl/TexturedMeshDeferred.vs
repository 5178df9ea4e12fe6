#version 450 core
// Geometry for the G-buffer. Conventions: MeshDeferred.vs.
layout(location = 0) in vec3 POSITION;
layout(location = 1) in vec3 NORMAL;
layout(location = 2) in vec2 TEXCOORD;
layout(std140, binding = 0) uniform Camera
{
	layout(row_major) mat4 viewProjection;
};
layout(std140, binding = 1) uniform Object
{
	layout(row_major) mat4 world;
	vec4 diffuseColor;
};
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 vWorldPos;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec2 vTexcoord;
layout(location = 3) out vec4 vColor;

void main()
{
	const vec4 worldPos = vec4(POSITION, 1.0) * world;
	vWorldPos = worldPos.xyz;
	vNormal = NORMAL * mat3(world);
	vTexcoord = TEXCOORD;
	vColor = diffuseColor;
	gl_Position = worldPos * viewProjection;
}
