// The sprite scene on bare OpenGL 4.5 as the limit: a persistently mapped vertex ring of three frames,
// fixed indices, the plainest textured and tinted shader, one draw call a frame straight into the window.
#include <SDL.h>
#include <epoxy/gl.h>
#include "AllocationCount.hpp"
#include "SpriteScene.hpp"

namespace
{
	// Interleaved layout of the vertex buffer, 20 bytes each: position at offset 0, texture
	// coordinates at 8, tint at 16. The attribute formats set in main repeat these offsets, so
	// both must change together.
	struct Vertex
	{
		float x, y, u, v;
		std::uint8_t c[4];
	};

	// Maps window pixels with y down to clip space with y up. 512 and 320 are half of Width and
	// Height, so x 1024 gives 1.0 and y 640 gives -1.0; another window size needs new divisors.
	const char* VertexSource = R"(#version 450 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
out vec2 vUV;
out vec4 vColor;
void main()
{
	gl_Position = vec4(pos.x / 512.0 - 1.0, 1.0 - pos.y / 320.0, 0.0, 1.0);
	vUV = uv;
	vColor = color;
})";

	const char* FragmentSource = R"(#version 450 core
in vec2 vUV;
in vec4 vColor;
layout(binding = 0) uniform sampler2D t;
out vec4 oColor;
void main()
{
	oColor = texture(t, vUV) * vColor;
})";

	GLuint Program()
	{
		auto stage = [](GLenum type, const char* source) {
			const GLuint s = glCreateShader(type);
			glShaderSource(s, 1, &source, nullptr);
			glCompileShader(s);
			return s;
		};
		const GLuint program = glCreateProgram();
		glAttachShader(program, stage(GL_VERTEX_SHADER, VertexSource));
		glAttachShader(program, stage(GL_FRAGMENT_SHADER, FragmentSource));
		glLinkProgram(program);
		return program;
	}
}

int main(int argc, char** argv)
{
	const spritebench::Options options = spritebench::ParseOptions(argc, argv);
	if (SDL_Init(SDL_INIT_VIDEO) != 0)
		return 1;
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
	// Nothing here tests depth: a window without a depth buffer, as SFML's.
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
	SDL_Window* window = SDL_CreateWindow("SpriteBenchRaw", 0, 0, spritebench::Width, spritebench::Height, SDL_WINDOW_OPENGL);
	SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
	// A failed window leaves context null too, so this one test covers both.
	if (!context)
		return 1;
	SDL_GL_SetSwapInterval(0);

	const std::size_t quads = std::size_t(options.sprites), vertices = quads * 4;
	constexpr int Frames = 3;
	GLuint vbo = 0, ibo = 0, vao = 0, texture = 0;
	glCreateBuffers(1, &vbo);
	// Persistent lets the buffer stay mapped while the GPU draws from it, and coherent makes CPU
	// writes visible to later draws without a flush or barrier. Storage and mapping must both
	// carry these flags.
	const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
	glNamedBufferStorage(vbo, GLsizeiptr(vertices * Frames * sizeof(Vertex)), nullptr, flags);
	auto* ring = static_cast<Vertex*>(glMapNamedBufferRange(vbo, 0, GLsizeiptr(vertices * Frames * sizeof(Vertex)), flags));
	std::vector<std::uint32_t> indices(quads * 6);
	for (std::size_t q = 0; q < quads; ++q)
	{
		const std::uint32_t b = std::uint32_t(q * 4);
		// Two triangles sharing the edge b + 1 to b + 2, over corners stored top left, top right,
		// bottom left, bottom right. Quad 1 gives 4, 5, 6, 6, 5, 7.
		const std::uint32_t k[6] = { b, b + 1, b + 2, b + 2, b + 1, b + 3 };
		std::copy(k, k + 6, &indices[q * 6]);
	}
	glCreateBuffers(1, &ibo);
	glNamedBufferStorage(ibo, GLsizeiptr(indices.size() * 4), indices.data(), 0);
	glCreateVertexArrays(1, &vao);
	glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
	glVertexArrayElementBuffer(vao, ibo);
	for (GLuint a = 0; a < 3; ++a)
	{
		glEnableVertexArrayAttrib(vao, a);
		glVertexArrayAttribBinding(vao, a, 0);
	}
	glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
	glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
	// Normalised: a tint byte of 255 reaches the shader as 1.0.
	glVertexArrayAttribFormat(vao, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16);

	const std::vector<std::uint8_t> pixels = spritebench::TexturePixels();
	glCreateTextures(GL_TEXTURE_2D, 1, &texture);
	glTextureStorage2D(texture, 1, GL_RGBA8, spritebench::TextureSide, spritebench::TextureSide);
	glTextureSubImage2D(texture, 0, 0, 0, spritebench::TextureSide, spritebench::TextureSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
	// The 64 px texture shrinks to 32 px quads, so this filter decides the sampling; its default
	// would pick nearest texels.
	glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glBindTextureUnit(0, texture);

	glUseProgram(Program());
	glBindVertexArray(vao);
	glEnable(GL_BLEND);
	// Straight alpha, as SFML blends.
	glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
	glViewport(0, 0, spritebench::Width, spritebench::Height);

	GLsync fences[Frames] = {};
	spritebench::FrameClock clock(options);
	std::uint64_t start = 0;
	bool started = false;
	std::vector<spritebench::Quad> scene = spritebench::MakeQuads(options.sprites);
	for (int frame = 0;; ++frame)
	{
		// Taken once, before the first timed frame, so that set-up and warm-up allocations stay
		// out of the average.
		if (clock.measuring() && !started)
		{
			started = true;
			start = spritebench::t_allocations;
		}
		clock.begin();
		SDL_Event event;
		while (SDL_PollEvent(&event))
		{
		}
		const int slot = frame % Frames;
		// Null during the first three frames, whose slots have no earlier draw to wait for.
		if (fences[slot])
		{
			// The GPU must have finished reading this slot before it is overwritten. The flush bit
			// submits a fence that is still queued, which matters as the wait is practically
			// endless.
			glClientWaitSync(fences[slot], GL_SYNC_FLUSH_COMMANDS_BIT, ~GLuint64(0));
			glDeleteSync(fences[slot]);
		}
		spritebench::Move(scene);
		Vertex* v = ring + std::size_t(slot) * vertices;
		const float s = float(spritebench::Side);
		for (const spritebench::Quad& q : scene)
		{
			const std::uint8_t* c = q.color;
			v[0] = Vertex{ q.x, q.y, 0, 0, { c[0], c[1], c[2], c[3] } };
			v[1] = Vertex{ q.x + s, q.y, 1, 0, { c[0], c[1], c[2], c[3] } };
			v[2] = Vertex{ q.x, q.y + s, 0, 1, { c[0], c[1], c[2], c[3] } };
			v[3] = Vertex{ q.x + s, q.y + s, 1, 1, { c[0], c[1], c[2], c[3] } };
			v += 4;
		}
		glClearColor(11 / 255.0f, 22 / 255.0f, 33 / 255.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		// The base vertex is added to every index, so one index buffer serves all three slots:
		// frame 4 uses slot 1 and, with 10000 sprites, starts at vertex 40000.
		glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(quads * 6), GL_UNSIGNED_INT, nullptr, GLint(std::size_t(slot) * vertices));
		fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
		SDL_GL_SwapWindow(window);
		// Without this, end() could take its time while the GPU is still drawing.
		glFinish();
		if (!clock.end())
			break;
	}
	clock.report("raw", double(spritebench::t_allocations - start) / options.frames);
	SDL_GL_DeleteContext(context);
	SDL_DestroyWindow(window);
	SDL_Quit();
	return 0;
}
