#version 450 core
// The covering triangle with a world-space ray per corner, for rebuilding positions from distances.
// Conventions: MeshDeferred.vs.
layout(std140, binding = 0) uniform LightCamera
{
	layout(row_major) mat4 view;
	float tanHalfFovY;
	float aspect;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vTexcoord;
layout(location = 1) out vec3 vRay;

void main()
{
	const vec2 uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
	const vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
	vTexcoord = uv;
	// The view matrix's rotation turns view-space directions back into world space.
	vRay = mat3(view) * vec3(ndc.x * tanHalfFovY * aspect, ndc.y * tanHalfFovY, 1.0);
	gl_Position = vec4(ndc, 0.0, 1.0);
}
