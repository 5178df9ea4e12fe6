#version 450 core
// Forward geometry unlit (per pixel). Conventions: MeshDeferred.vs.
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
layout(std140, binding = 2) uniform ForwardLight
{
	vec4 lightDirection;
	vec4 directionalColor;
	vec4 lightPosition;
	vec4 lightAttenuation;
	vec4 pointColor;
	vec4 ambientColor;
};
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 vWorldPos;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec2 vTexcoord;
layout(location = 3) out vec4 vColor;
layout(location = 4) out vec3 vToLight;
layout(location = 5) flat out vec3 vLightColor;
layout(location = 6) flat out vec3 vAttenuation;
layout(location = 7) flat out vec3 vAmbient;

void main()
{
	const vec4 worldPos = vec4(POSITION, 1.0) * world;
	vWorldPos = worldPos.xyz;
	vNormal = NORMAL * mat3(world);
	vTexcoord = TEXCOORD;
	vColor = diffuseColor;
	vToLight = vec3(0.0);
	vLightColor = vec3(0.0);
	vAttenuation = vec3(1.0, 0.0, 0.0);
	vAmbient = vec3(1.0);
	gl_Position = worldPos * viewProjection;
}
