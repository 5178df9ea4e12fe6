#version 450 core
// 2D vertices: the transform rows in c0 and c1 map pixels to clip space.
layout(location = 0) in vec2 POSITION;
layout(location = 1) in vec2 TEXCOORD;
layout(location = 2) in vec4 COLOR;

layout(std140, binding = 0) uniform Sprite2D
{
	vec4 c0;
	vec4 c1;
	// (colour factor, alpha factor, colour offset, alpha offset); (1, 1, 0, 0) leaves colours as they are.
	vec4 colorBlock;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vTexcoord;
layout(location = 1) out vec4 vColor;

void main()
{
	const vec3 p = vec3(POSITION, 1.0);
	gl_Position = vec4(dot(c0.xyz, p), dot(c1.xyz, p), 0.0, 1.0);
	vTexcoord = TEXCOORD;
	vColor = clamp(COLOR * colorBlock.xxxy + colorBlock.zzzw, 0.0, 1.0);
}
