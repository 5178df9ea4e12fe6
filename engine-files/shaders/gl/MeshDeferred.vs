#version 450 core
// Geometry for the G-buffer.
//
// Conventions of the engine's 3D programs (every 3D program follows them):
// - Matrices are row-major blocks used with row vectors: p * world * viewProjection.
// - Instanced programs read each instance's constants as vertex inputs named cb<slot>_<offset>_<stride>:
//   four floats at that byte offset of instance i's stride-byte entry in the constant buffer at that slot.
// - Colours are linear (the CPU raised sRGB values to 2.2); the sRGB targets encode on write.
// - G-buffer: colour = albedo, alpha 1 where something was drawn (0, the clear, is empty);
//   depth (R32F) = distance from the camera position to the surface in world units (0 empty);
//   normal (RGB10A2) = world normal * 0.5 + 0.5, alpha 1 where something was drawn.
// - A directional light's direction points from the surface towards the light:
//   diffuse = max(dot(N, normalize(direction)), 0).
// - A point light's attenuation (a0, a1, a2) divides its colour by a0 + a1 d + a2 d^2 at distance d;
//   a sum of 0 or less leaves it unattenuated.
// - Light = ambient + sum of colour * diffuse * attenuation; lit colour = albedo * light.
//   Forward draws under NoLight (and particles) are unlit: their colour as given.
// - Fog: amount f in 0..1 at distance d from the camera and world height y, colour = mix(lit, fog, f):
//   LinearFog f = (d - p0) / (p1 - p0) (p0 start, p1 end); ExponentialFog f = 1 - exp(-p0 d) (p0 density);
//   SquaredExponentialFog f = 1 - exp(-(p0 d)^2); HeightFog = the exponential amount times
//   (p2 - y) / (p2 - p1): full below height p1, none above p2. Every amount is clamped to 0..1.
// - Anti-aliasing reads the linear 3D image, takes luma as sqrt(0.299 r + 0.587 g + 0.114 b) and
//   writes display values (rgb^(1/2.2)) to the 2D target.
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
