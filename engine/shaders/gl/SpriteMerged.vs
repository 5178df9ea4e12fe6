#version 450 core
// The 2D vertices of a draw that joins runs of shapes, sprites and glyphs: as "Sprite", and each vertex's run
// (what it draws and from which texture unit) looked up by its number.
layout(location = 0) in vec2 POSITION;
layout(location = 1) in vec2 TEXCOORD;
layout(location = 2) in vec4 COLOR;

layout(std140, binding = 0) uniform Sprite2D
{
	vec4 c0;
	vec4 c1;
	vec4 colorBlock;
};

// runs[i].x: the run's first vertex; runs[i].y: its kind (bits 0-1 the mode: 0 shape, 1 sprite, 2 glyph;
// bits 2 and up the texture unit's index). count.x runs, in ascending first vertex.
layout(std140, binding = 1) uniform SpriteRuns
{
	uvec4 count;
	uvec4 runs[128];
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vTexcoord;
layout(location = 1) out vec4 vColor;
layout(location = 2) flat out uint vKind;

void main()
{
	const vec3 p = vec3(POSITION, 1.0);
	gl_Position = vec4(dot(c0.xyz, p), dot(c1.xyz, p), 0.0, 1.0);
	vTexcoord = TEXCOORD;
	vColor = clamp(COLOR * colorBlock.xxxy + colorBlock.zzzw, 0.0, 1.0);
	const uint v = uint(gl_VertexID);
	uint lo = 0u, hi = count.x - 1u;
	while (lo < hi)
	{
		const uint mid = (lo + hi + 1u) / 2u;
		if (runs[mid].x <= v)
			lo = mid;
		else
			hi = mid - 1u;
	}
	vKind = runs[lo].y;
}
