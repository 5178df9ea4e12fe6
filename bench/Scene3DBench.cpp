// 10,000 lit boxes a frame at 1024x640: the engine's forward scene (recorded draws merged into instanced
// draws of 1024) against a bare OpenGL loop drawing the same boxes with one instanced draw and the same
// lighting, run side by side in batches whose order turns each round. Prints the medians, min and max and their ratio.
// A second bare loop splits the boxes into ten instanced draws, which llvmpipe shades faster than one.
// The engine's frame also holds what its composition always does after 3D draws: the anti-aliasing pass
// (quality 0, a copy of the 3D target into the 2D one) and the clears of its targets.
// Usage: Scene3DBench [rounds] [frames per batch]   (under a display, e.g. xvfb-run -a)
#include <SDL.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/CD3D11.hpp>
#include <Engine/Render3D/ITovelPrimitive.hpp>
#include <Engine/Render3D/ITovelScene.hpp>
#include <Engine/Window/WindowState.hpp>
#include <Platform/Gpu/GLDevice.hpp>

namespace
{
	using namespace tvl;
	constexpr int Width = 1024, Height = 640;
	constexpr int Boxes = 10000;

	SDL_Window* MakeWindow()
	{
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		return SDL_CreateWindow("bench", 0, 0, Width, Height, SDL_WINDOW_OPENGL);
	}

	// A 100 x 100 grid of small boxes on the ground in front of the default camera.
	struct Scene
	{
		std::vector<Mat4x4> worlds;
		std::vector<ColorF> colors;
		Scene()
		{
			for (int i = 0; i < Boxes; ++i)
			{
				const int x = i % 100, z = i / 100;
				worlds.push_back(Mat4x4::Scaling(0.15f, 0.15f, 0.15f) * Mat4x4::Translation(-10 + 0.2f * x, 0, -4 + 0.2f * z));
				colors.push_back(ColorF(0.2 + 0.6 * x / 100, 0.5, 0.2 + 0.6 * z / 100, 1));
			}
		}
	};

	// The vertex program of the engine's forward draws under a directional light, with the instance's rows
	// and colour read from vertex attributes; the pixel program is the engine's own file.
	const char* const BareVertex = R"(#version 450 core
layout(location = 0) in vec3 POSITION;
layout(location = 1) in vec3 NORMAL;
layout(location = 2) in vec2 TEXCOORD;
layout(location = 3) in vec4 WORLD0;
layout(location = 4) in vec4 WORLD1;
layout(location = 5) in vec4 WORLD2;
layout(location = 6) in vec4 WORLD3;
layout(location = 7) in vec4 COLOR;
layout(std140, binding = 0) uniform Camera { layout(row_major) mat4 viewProjection; };
layout(std140, binding = 2) uniform ForwardLight
{
	vec4 lightDirection;
	vec4 directionalColor;
	vec4 lightPosition;
	vec4 lightAttenuation;
	vec4 pointColor;
	vec4 ambientColor;
};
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
	const mat4 world = transpose(mat4(WORLD0, WORLD1, WORLD2, WORLD3));
	const vec4 worldPos = vec4(POSITION, 1.0) * world;
	vWorldPos = worldPos.xyz;
	vNormal = NORMAL * mat3(world);
	vTexcoord = TEXCOORD;
	vColor = COLOR;
	vToLight = lightDirection.xyz;
	vLightColor = directionalColor.rgb;
	vAttenuation = vec3(1.0, 0.0, 0.0);
	vAmbient = ambientColor.rgb;
	gl_Position = worldPos * viewProjection;
})";

	std::string ReadText(const char* path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	// The bare loop: the box and the instances (rows and colour as vertex attributes) in plain buffers, an sRGB target with
	// reversed depth, one instanced draw, a flipped blit to the window.
	class BareLoop
	{
	public:
		// draws: how many instanced draws share the boxes (llvmpipe shades small draws better than one large one).
		BareLoop(SDL_Window* window, const Scene& scene, const Camera& camera, int draws) : m_window(window), m_draws(draws)
		{
			m_context = SDL_GL_CreateContext(window);
			if (!m_context)
				return;
			SDL_GL_SetSwapInterval(0);
			const MeshData box = MeshData::Box(Vec3{ 1, 1, 1 }, false);
			glCreateBuffers(1, &m_vertices);
			glNamedBufferStorage(m_vertices, GLsizeiptr(box.vertices.size() * sizeof(MeshVertex)), box.vertices.data(), 0);
			glCreateBuffers(1, &m_indices);
			glNamedBufferStorage(m_indices, GLsizeiptr(box.indices.size() * 4), box.indices.data(), 0);
			glCreateVertexArrays(1, &m_vao);
			glVertexArrayVertexBuffer(m_vao, 0, m_vertices, 0, sizeof(MeshVertex));
			glVertexArrayElementBuffer(m_vao, m_indices);
			for (GLuint a = 0; a < 3; ++a)
			{
				glEnableVertexArrayAttrib(m_vao, a);
				glVertexArrayAttribFormat(m_vao, a, a < 2 ? 3 : 2, GL_FLOAT, GL_FALSE, a * 12);
				glVertexArrayAttribBinding(m_vao, a, 0);
			}
			m_indexCount = GLsizei(box.indices.size());

			// The boxes never move, so the bare loop uploads them once: its best case.
			std::vector<Float4> colors;
			for (const ColorF& c : scene.colors)
				colors.push_back(Float4{ float(std::pow(c.r, 2.2)), float(std::pow(c.g, 2.2)), float(std::pow(c.b, 2.2)), float(c.a) });
			glCreateBuffers(1, &m_worlds);
			glNamedBufferStorage(m_worlds, Boxes * sizeof(Mat4x4), scene.worlds.data(), 0);
			glCreateBuffers(1, &m_colors);
			glNamedBufferStorage(m_colors, Boxes * sizeof(Float4), colors.data(), 0);
			glVertexArrayVertexBuffer(m_vao, 1, m_worlds, 0, sizeof(Mat4x4));
			glVertexArrayVertexBuffer(m_vao, 2, m_colors, 0, sizeof(Float4));
			glVertexArrayBindingDivisor(m_vao, 1, 1);
			glVertexArrayBindingDivisor(m_vao, 2, 1);
			for (GLuint row = 0; row < 5; ++row)
			{
				glEnableVertexArrayAttrib(m_vao, 3 + row);
				glVertexArrayAttribFormat(m_vao, 3 + row, 4, GL_FLOAT, GL_FALSE, row < 4 ? row * 16 : 0);
				glVertexArrayAttribBinding(m_vao, 3 + row, row < 4 ? 1 : 2);
			}

			glCreateBuffers(1, &m_camera);
			glNamedBufferStorage(m_camera, sizeof(Mat4x4), &camera.viewProjection(), 0);
			const Light light = Light::Default();
			const float ambient = float(std::pow(26 / 255.0, 2.2));
			const float lightData[24] = { float(light.direction.x), float(light.direction.y), float(light.direction.z), 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
				0, 0, 0, 0, ambient, ambient, ambient, 1 };
			glCreateBuffers(1, &m_light);
			glNamedBufferStorage(m_light, sizeof(lightData), lightData, 0);

			const Float3 eye = ToFloat3(camera.position);
			const float fog[12] = { eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0, 0, 0, 0 };
			glCreateBuffers(1, &m_fog);
			glNamedBufferStorage(m_fog, sizeof(fog), fog, 0);

			const std::string pixel = ReadText("engine/shaders/gl/MeshForward_NoFog.ps");
			m_program = glCreateProgram();
			for (const auto& [type, source] : { std::pair{ GL_VERTEX_SHADER, BareVertex }, std::pair{ GL_FRAGMENT_SHADER, pixel.c_str() } })
			{
				const GLuint shader = glCreateShader(type);
				glShaderSource(shader, 1, &source, nullptr);
				glCompileShader(shader);
				glAttachShader(m_program, shader);
				glDeleteShader(shader);
			}
			glLinkProgram(m_program);
			GLint linked = 0;
			glGetProgramiv(m_program, GL_LINK_STATUS, &linked);

			glCreateTextures(GL_TEXTURE_2D, 1, &m_color);
			glTextureStorage2D(m_color, 1, GL_SRGB8_ALPHA8, Width, Height);
			glCreateTextures(GL_TEXTURE_2D, 1, &m_depth);
			glTextureStorage2D(m_depth, 1, GL_DEPTH32F_STENCIL8, Width, Height);
			glCreateFramebuffers(1, &m_fbo);
			glNamedFramebufferTexture(m_fbo, GL_COLOR_ATTACHMENT0, m_color, 0);
			glNamedFramebufferTexture(m_fbo, GL_DEPTH_STENCIL_ATTACHMENT, m_depth, 0);
			m_ok = linked && glCheckNamedFramebufferStatus(m_fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
		}

		~BareLoop()
		{
			if (m_context)
				SDL_GL_DeleteContext(m_context);
		}

		bool ok() const { return m_ok; }

		// The drawn picture, bottom row first as GL reads it.
		std::vector<uint8> pixels()
		{
			std::vector<uint8> bytes(std::size_t(Width) * Height * 4);
			glGetTextureImage(m_color, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
			return bytes;
		}
		void attach() { SDL_GL_MakeCurrent(m_window, m_context); }

		void frame()
		{
			glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
			glEnable(GL_FRAMEBUFFER_SRGB);
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_fbo);
			const float clear[4] = { 0.003f, 0.01f, 0.03f, 1 };
			glClearNamedFramebufferfv(m_fbo, GL_COLOR, 0, clear);
			glClearNamedFramebufferfi(m_fbo, GL_DEPTH_STENCIL, 0, 0.0f, 0);
			glViewport(0, 0, Width, Height);
			glEnable(GL_DEPTH_TEST);
			glDepthFunc(GL_GEQUAL);
			glDepthMask(GL_TRUE);
			glEnable(GL_CULL_FACE);
			glCullFace(GL_BACK);
			glFrontFace(GL_CW);
			glEnable(GL_BLEND);
			glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
			glUseProgram(m_program);
			glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_camera);
			glBindBufferBase(GL_UNIFORM_BUFFER, 2, m_light);
			glBindBufferBase(GL_UNIFORM_BUFFER, 16, m_fog);
			glBindVertexArray(m_vao);
			const GLsizei each = Boxes / m_draws;
			for (int k = 0; k < m_draws; ++k)
				glDrawElementsInstancedBaseInstance(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr, each, GLuint(k * each));
			glDisable(GL_FRAMEBUFFER_SRGB);
			glBlitNamedFramebuffer(m_fbo, 0, 0, 0, Width, Height, 0, Height, Width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
			glEnable(GL_FRAMEBUFFER_SRGB);
			SDL_GL_SwapWindow(m_window);
		}

	private:
		SDL_Window* m_window;
		SDL_GLContext m_context = nullptr;
		GLuint m_vertices = 0, m_indices = 0, m_vao = 0, m_worlds = 0, m_colors = 0, m_camera = 0, m_light = 0, m_fog = 0, m_program = 0;
		GLuint m_color = 0, m_depth = 0, m_fbo = 0;
		GLsizei m_indexCount = 0;
		int m_draws = 1;
		bool m_ok = false;
	};

	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
	}

	// The share of pixels that something was drawn on (they differ from the top-left one, the clear).
	double Coverage(const std::vector<uint8>& rgba)
	{
		std::size_t drawn = 0;
		for (std::size_t i = 0; i < rgba.size(); i += 4)
			drawn += std::abs(int(rgba[i]) - rgba[0]) + std::abs(int(rgba[i + 1]) - rgba[1]) + std::abs(int(rgba[i + 2]) - rgba[2]) > 6 ? 1 : 0;
		return double(drawn) * 4 / double(rgba.size());
	}

	// With the GL work of the batch finished before the clock stops.
	template <class F>
	double MillisecondsPerFrame(int frames, F&& frame)
	{
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < frames; ++i)
			frame();
		glFinish();
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
	}
}

int main(int argc, char** argv)
{
	const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
	const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
	setenv("TOVEL_MESSAGEBOX", "stderr", 0);
	if (!std::getenv("DISPLAY"))
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
	if (SDL_Init(SDL_INIT_VIDEO) != 0)
		return std::printf("no video: %s\n", SDL_GetError()), 1;
	SDL_Window* engineWindow = MakeWindow();
	SDL_Window* bareWindow = MakeWindow();
	SDL_Window* tenWindow = MakeWindow();
	if (!engineWindow || !bareWindow || !tenWindow)
		return std::printf("no window: %s\n", SDL_GetError()), 1;

	const Scene scene;
	std::vector<double> times[3];
	double coverage[2] = {};
	{
		TovelEngine engine;
		auto* graphics = static_cast<CD3D11*>(TovelEngine::GetGraphics());
		WindowState state;
		state.clientSize = { Width, Height };
		if (!graphics->init(engineWindow, state, true))
			return std::printf("graphics init failed\n"), 1;
		graphics->setVSync(false);
		ITovelScene& scene3D = *TovelEngine::GetScene();
		// The bare loop anti-aliases nothing: the engine's pass is the plain copy of quality 0.
		scene3D.setAntiAliasing(FXAAQuality::None);
		const Mesh& box = TovelEngine::GetPrimitive()->get(PrimitiveKind::Box);

		BareLoop one(bareWindow, scene, scene3D.getCamera(), 1);
		BareLoop ten(tenWindow, scene, scene3D.getCamera(), 10);
		if (!one.ok() || !ten.ok())
			return std::printf("bare loop set-up failed\n"), 1;

		auto record = [&] {
			for (int i = 0; i < Boxes; ++i)
				scene3D.drawForward(box, none, scene.worlds[std::size_t(i)], scene.colors[std::size_t(i)]);
		};
		auto engineFrame = [&] {
			record();
			graphics->render();
			graphics->present();
			graphics->clearTargets();
		};
		auto run = [&](int side) {
			switch (side)
			{
			case 0:
				gpu::AttachToThread();
				return MillisecondsPerFrame(frames, engineFrame);
			case 1:
				one.attach();
				return MillisecondsPerFrame(frames, [&] { one.frame(); });
			default:
				ten.attach();
				return MillisecondsPerFrame(frames, [&] { ten.frame(); });
			}
		};
		// One batch of each to warm up (the engine compiles its programs on first use), then the timed
		// rounds, each in another order.
		for (int side = 0; side < 3; ++side)
			run(side);
		for (int r = 0; r < rounds; ++r)
		{
			for (int k = 0; k < 3; ++k)
			{
				const int side = (r + k) % 3;
				times[side].push_back(run(side));
			}
		}

		// Both pictures are the same boxes: compare how much of the target each covers.
		coverage[1] = Coverage(one.pixels());
		gpu::AttachToThread();
		record();
		graphics->render();
		gpu::Texture2DDesc desc = graphics->core()->renderTargets.target2D.texture->desc;
		desc.usage = gpu::Usage::Staging;
		desc.bindFlags = 0;
		desc.cpuRead = true;
		gpu::Device& device = *graphics->core()->device.device();
		gpu::TexturePtr staging = device.CreateTexture2D(desc, nullptr);
		device.immediateContext().CopyResource(staging, graphics->core()->renderTargets.target2D.texture);
		coverage[0] = Coverage(staging->staging);
		graphics->clearTargets();
	}
	SDL_DestroyWindow(tenWindow);
	SDL_DestroyWindow(bareWindow);
	SDL_DestroyWindow(engineWindow);

	auto report = [](const char* what, const std::vector<double>& t) {
		std::printf("%-34s median %7.2f ms  min %7.2f  max %7.2f  (%zu batches)\n", what, Median(t), *std::min_element(t.begin(), t.end()),
			*std::max_element(t.begin(), t.end()), t.size());
	};
	std::printf("%d lit boxes a frame at %dx%d, %d frames a batch\n", Boxes, Width, Height, frames);
	report("engine forward scene", times[0]);
	report("bare GL, one instanced draw", times[1]);
	report("bare GL, ten instanced draws", times[2]);
	std::printf("covered: engine %.1f %%, bare %.1f %% of the target\n", coverage[0] * 100, coverage[1] * 100);
	std::printf("ratio of medians, engine / one draw: %.2f, engine / ten draws: %.2f\n", Median(times[0]) / Median(times[1]),
		Median(times[0]) / Median(times[2]));
	return 0;
}
