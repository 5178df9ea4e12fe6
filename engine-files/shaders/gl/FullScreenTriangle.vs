#version 450 core
// One triangle covering the target, from the vertex index alone.
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vTexcoord;

void main()
{
	const vec2 uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
	vTexcoord = uv;
	gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
