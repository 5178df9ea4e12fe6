#version 450 core
// Forward geometry, lit per vertex.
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
layout(std140, binding = 3) uniform InstanceWorlds
{
	layout(row_major) mat4 worlds[1024];
};
layout(std140, binding = 4) uniform InstanceColors
{
	vec4 colors[1024];
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 vWorldPos;
layout(location = 1) out vec2 vTexcoord;
layout(location = 2) out vec4 vColor;

void main()
{
	const vec4 worldPos = vec4(POSITION, 1.0) * worlds[gl_InstanceID];
	const vec3 n = normalize(NORMAL * mat3(worlds[gl_InstanceID]));
	const vec4 color = colors[gl_InstanceID];
	vWorldPos = worldPos.xyz;
	vTexcoord = TEXCOORD;
	vColor = vec4(color.rgb * (vec3(1.0)), color.a);
	gl_Position = worldPos * viewProjection;
}
