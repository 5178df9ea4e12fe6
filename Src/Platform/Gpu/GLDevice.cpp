#include "GLDevice.hpp"
#include <SDL.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include "GLWindowContext.hpp"
#include "../Library/SharedLibrary.hpp"
#include "../Thread/WindowCalls.hpp"

namespace tvl::gpu
{
	namespace
	{
		// One frame of the interval at the display's rate (60 Hz where the display gives none, as Xvfb).
		std::chrono::nanoseconds RefreshPeriod(SDL_Window* window, int32 syncInterval)
		{
			SDL_DisplayMode mode{};
			const int hz = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
			return std::chrono::nanoseconds(1'000'000'000LL * syncInterval / hz);
		}

		// Quads drawn on the software rasteriser (the only driver that takes them) in up to four pieces of at least
		// 2048, each flushed: its threads fill the pieces already binned while this thread transforms and bins the
		// next, where one draw would leave them idle until the whole run is binned. The pieces keep the run's order.
		void DrawQuadPieces(uint32 start, uint32 vertexCount)
		{
			constexpr uint32 MaxPieces = 4, MinQuads = 2048;
			const uint32 quads = vertexCount / 4;
			const uint32 pieces = std::clamp<uint32>(quads / MinQuads, 1, MaxPieces);
			uint32 done = 0;
			for (uint32 i = 1; i <= pieces; ++i)
			{
				const uint32 end = i == pieces ? quads : uint32(uint64(quads) * i / pieces);
				glDrawArrays(GL_QUADS, GLint(start + done * 4), GLsizei((end - done) * 4));
				done = end;
				if (i != pieces)
					glFlush();
			}
		}

		struct GLFormat
		{
			GLenum internal = 0, format = 0, type = 0;
		};

		GLFormat TextureFormatOf(uint32 format)
		{
			switch (format)
			{
			case Format::R32G32B32A32_FLOAT: return { GL_RGBA32F, GL_RGBA, GL_FLOAT };
			case Format::R32G32B32_FLOAT: return { GL_RGB32F, GL_RGB, GL_FLOAT };
			case Format::R16G16B16A16_FLOAT: return { GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT };
			case Format::R32G32_FLOAT: return { GL_RG32F, GL_RG, GL_FLOAT };
			case Format::D32_FLOAT_S8X24_UINT: return { GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV };
			case Format::R10G10B10A2_UNORM: return { GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV };
			case Format::R8G8B8A8_UNORM: return { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE };
			case Format::R8G8B8A8_UNORM_SRGB: return { GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE };
			case Format::R32_FLOAT: return { GL_R32F, GL_RED, GL_FLOAT };
			case Format::D24_UNORM_S8_UINT: return { GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8 };
			case Format::A8_UNORM: return { GL_R8, GL_RED, GL_UNSIGNED_BYTE };
			default: return {};
			}
		}

		struct GLAttribFormat
		{
			GLint components = 0;
			GLenum type = 0;
			GLboolean normalized = GL_FALSE;
		};

		GLAttribFormat AttribFormatOf(uint32 format)
		{
			switch (format)
			{
			case Format::R32G32B32A32_FLOAT: return { 4, GL_FLOAT, GL_FALSE };
			case Format::R32G32B32_FLOAT: return { 3, GL_FLOAT, GL_FALSE };
			case Format::R32G32_FLOAT: return { 2, GL_FLOAT, GL_FALSE };
			case Format::R32_FLOAT: return { 1, GL_FLOAT, GL_FALSE };
			case Format::R16G16B16A16_FLOAT: return { 4, GL_HALF_FLOAT, GL_FALSE };
			case Format::R8G8B8A8_UNORM: return { 4, GL_UNSIGNED_BYTE, GL_TRUE };
			case Format::R10G10B10A2_UNORM: return { 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE };
			default: return {};
			}
		}

		GLenum BlendFactor(uint32 f)
		{
			switch (f)
			{
			case 1: return GL_ZERO;
			case 2: return GL_ONE;
			case 3: return GL_SRC_COLOR;
			case 4: return GL_ONE_MINUS_SRC_COLOR;
			case 5: return GL_SRC_ALPHA;
			case 6: return GL_ONE_MINUS_SRC_ALPHA;
			case 7: return GL_DST_ALPHA;
			case 8: return GL_ONE_MINUS_DST_ALPHA;
			case 9: return GL_DST_COLOR;
			case 10: return GL_ONE_MINUS_DST_COLOR;
			case 11: return GL_SRC_ALPHA_SATURATE;
			case 14: return GL_CONSTANT_COLOR;
			case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
			case 16: return GL_SRC1_COLOR;
			case 17: return GL_ONE_MINUS_SRC1_COLOR;
			case 18: return GL_SRC1_ALPHA;
			case 19: return GL_ONE_MINUS_SRC1_ALPHA;
			default: return GL_ONE;
			}
		}

		GLenum BlendOp(uint32 op)
		{
			switch (op)
			{
			case 2: return GL_FUNC_SUBTRACT;
			case 3: return GL_FUNC_REVERSE_SUBTRACT;
			case 4: return GL_MIN;
			case 5: return GL_MAX;
			default: return GL_FUNC_ADD;
			}
		}

		GLenum Comparison(uint32 f)
		{
			static constexpr GLenum table[] = { GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS };
			return f <= 8 ? table[f] : GL_ALWAYS;
		}

		// Direct3D's op 4 and 5 saturate, 7 and 8 wrap: GL names them the other way round.
		GLenum StencilOp(uint32 op)
		{
			static constexpr GLenum table[] = { GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP };
			return op <= 8 ? table[op] : GL_KEEP;
		}

		GLenum AddressMode(uint32 a)
		{
			switch (a)
			{
			case 1: return GL_REPEAT;
			case 2: return GL_MIRRORED_REPEAT;
			case 4: return GL_CLAMP_TO_BORDER;
			case 5: return GL_MIRROR_CLAMP_TO_EDGE;
			default: return GL_CLAMP_TO_EDGE;
			}
		}

		GLenum Topology(uint32 t)
		{
			switch (t)
			{
			case 1: return GL_POINTS;
			case 2: return GL_LINES;
			case 3: return GL_LINE_STRIP;
			case 5: return GL_TRIANGLE_STRIP;
			default: return GL_TRIANGLES;
			}
		}

		class GLBackend;
		GLBackend* g_windowBackend = nullptr;
		std::mutex g_windowMutex;

		class GLBackend final : public Backend, public std::enable_shared_from_this<GLBackend>
		{
		public:
			explicit GLBackend(std::unique_ptr<GLWindowContext> context) : m_context(std::move(context)) {}

			~GLBackend() override
			{
				{
					std::lock_guard lock(g_windowMutex);
					if (g_windowBackend == this)
						g_windowBackend = nullptr;
				}
				// Objects still alive die with the context; nothing is deleted on a thread without it.
				if (isCurrent())
				{
					m_attached = {};
					m_attachedDepth.reset();
					m_windowBuffer.reset();
					m_windowSource.reset();
					m_direct.reset();
					flushReleases();
					glDeleteFramebuffers(1, &m_drawFbo);
					glDeleteFramebuffers(1, &m_clearFbo);
					glDeleteFramebuffers(1, &m_readFbo);
					glDeleteVertexArrays(1, &m_emptyVao);
					for (const auto& [pair, program] : m_linked)
						glDeleteProgram(program);
					for (const auto& [name, object] : m_stageObjects)
						glDeleteShader(object);
					glDeleteProgramPipelines(1, &m_pipeline);
					m_context->release();
				}
			}

			bool setup(std::string& error)
			{
				if (epoxy_gl_version() < 45)
				{
					error = "OpenGL 4.5 is not available";
					return false;
				}
				const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
				m_renderer = renderer ? renderer : "";
				m_software = m_renderer.find("llvmpipe") != std::string::npos || m_renderer.find("softpipe") != std::string::npos ||
					m_renderer.find("swrast") != std::string::npos;
				GLint profile = 0;
				glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
				m_compatibility = (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
				m_anisotropy = epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
				m_packInvert = epoxy_has_gl_extension("GL_MESA_pack_invert");

				// Direct3D's orientation and depth range: row 0 at the top, clockwise fronts, depth 0..1.
				glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
				glEnable(GL_FRAMEBUFFER_SRGB);
				glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
				glPixelStorei(GL_PACK_ALIGNMENT, 1);
				glCreateFramebuffers(1, &m_drawFbo);
				glCreateFramebuffers(1, &m_clearFbo);
				glCreateFramebuffers(1, &m_readFbo);
				glCreateVertexArrays(1, &m_emptyVao);
				glCreateProgramPipelines(1, &m_pipeline);
				glUseProgram(0);
				glBindProgramPipeline(m_pipeline);
				return true;
			}

			bool recording() const override { return false; }
			std::string rendererName() const override { return m_renderer; }
			bool software() const override { return m_software; }
			// A hardware driver may split quads into triangles on the CPU: only the software rasteriser gets them.
			bool supportsQuads() const override { return m_compatibility && m_software; }

			bool supportsSamples(uint32 format, uint32 count) const override
			{
				if (count == 1)
					return TextureFormatOf(format).internal != 0;
				const GLFormat f = TextureFormatOf(format);
				if (f.internal == 0 || !isCurrent())
					return false;
				GLint n = 0;
				glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f.internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
				if (n <= 0)
					return false;
				std::vector<GLint> counts(std::size_t(n), 0);
				glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f.internal, GL_SAMPLES, n, counts.data());
				return std::find(counts.begin(), counts.end(), GLint(count)) != counts.end();
			}

			bool createTexture(Texture2D& texture, const SubresourceData* levels) override
			{
				if (!ready())
					return false;
				const Texture2DDesc& d = texture.desc;
				const GLFormat f = TextureFormatOf(d.format);
				if (f.internal == 0)
					return false;
				GLuint name = 0;
				while (glGetError() != GL_NO_ERROR) {}
				if (d.sampleCount > 1)
				{
					glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &name);
					glTextureStorage2DMultisample(name, GLsizei(d.sampleCount), f.internal, GLsizei(d.width), GLsizei(d.height), GL_TRUE);
				}
				else if (d.bindFlags == Bind::DepthStencil && d.mipLevels == 1 && !levels)
				{
					// The software rasteriser fills a buffer when it is made, and a 2D frame never uses its buffer.
					glCreateTextures(GL_TEXTURE_2D, 1, &name);
					texture.storagePending = true;
				}
				else
				{
					glCreateTextures(GL_TEXTURE_2D, 1, &name);
					glTextureStorage2D(name, GLsizei(d.mipLevels), f.internal, GLsizei(d.width), GLsizei(d.height));
					glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, GLint(d.mipLevels - 1));
					if (d.format == Format::A8_UNORM)
					{
						const GLint swizzle[4] = { GL_ZERO, GL_ZERO, GL_ZERO, GL_RED };
						glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
					}
				}
				if (glGetError() != GL_NO_ERROR)
				{
					glDeleteTextures(1, &name);
					return false;
				}
				texture.name = name;
				if (levels && d.sampleCount == 1)
				{
					for (uint32 level = 0; level < d.mipLevels; ++level)
					{
						const uint32 w = std::max(1u, d.width >> level), h = std::max(1u, d.height >> level);
						uploadTexture(texture, level, Box{ 0, 0, w, h }, levels[level].data, levels[level].rowPitch);
					}
				}
				return true;
			}

			bool createBuffer(Buffer& buffer, const void* data) override
			{
				if (!ready())
					return false;
				GLuint name = 0;
				glCreateBuffers(1, &name);
				glNamedBufferData(name, GLsizeiptr(buffer.desc.byteWidth), data, buffer.desc.cpuWrite ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
				buffer.name = name;
				return true;
			}

			bool createSampler(SamplerState& sampler) override
			{
				if (!ready())
					return false;
				const SamplerDesc& d = sampler.desc;
				GLuint name = 0;
				glCreateSamplers(1, &name);
				const bool anisotropic = (d.filter & 0x40) != 0;
				const bool minLinear = anisotropic || ((d.filter >> 4) & 1);
				const bool mipLinear = anisotropic || (d.filter & 1);
				const GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
					: (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
				setSamplerParameters(name, d, minFilter);
				sampler.name = name;
				return true;
			}

			// Everything of the description on a GL sampler, with the given minification filter.
			void setSamplerParameters(GLuint name, const SamplerDesc& d, GLenum minFilter)
			{
				const bool anisotropic = (d.filter & 0x40) != 0;
				const bool magLinear = anisotropic || ((d.filter >> 2) & 1);
				glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
				glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
				glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(AddressMode(d.addressU)));
				glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(AddressMode(d.addressV)));
				glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(AddressMode(d.addressW)));
				glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, d.mipLODBias);
				glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.minLOD);
				glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, std::min(d.maxLOD, 1000.0f));
				glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, d.borderColor.data());
				// Direct3D applies the anisotropy only to the anisotropic filter; GL would apply it to any.
				if (m_anisotropy)
					glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropic ? float(std::max(1u, d.maxAnisotropy)) : 1.0f);
				if (d.filter & 0x80)
				{
					glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
					glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, GLint(Comparison(d.comparisonFunc)));
				}
			}

			// The sampler's twin without mip filtering, for textures of one level: there it samples the same texels
			// (every level it would pick is level 0), and the software rasteriser skips the level arithmetic, a large
			// part of the cost of glyphs and sprites. Anisotropic filtering is not the same as plain filtering even
			// on one level: such a sampler has no twin.
			GLuint levelZeroSampler(const SamplerState& sampler)
			{
				const SamplerDesc& d = sampler.desc;
				if (sampler.name == 0 || (d.filter & 0x40) != 0)
					return sampler.name;
				const auto it = m_levelZeroSamplers.find(sampler.name);
				if (it != m_levelZeroSamplers.end())
					return it->second;
				GLuint name = 0;
				glCreateSamplers(1, &name);
				setSamplerParameters(name, d, ((d.filter >> 4) & 1) ? GL_LINEAR : GL_NEAREST);
				m_levelZeroSamplers.emplace(sampler.name, name);
				return name;
			}

			bool createShader(Shader& shader, const std::string& code, std::string& errors) override
			{
				if (!ready())
					return false;
				const char* source = code.c_str();
				const GLuint program = glCreateShaderProgramv(shader.stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &source);
				if (program == 0)
				{
					errors = "glCreateShaderProgramv failed";
					return false;
				}
				GLint linked = 0;
				glGetProgramiv(program, GL_LINK_STATUS, &linked);
				if (!linked)
				{
					GLint length = 0;
					glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
					std::string log(std::size_t(std::max(length, 1)), '\0');
					glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
					errors = log.c_str();
					glDeleteProgram(program);
					return false;
				}
				if (shader.stage == ShaderStage::Vertex)
				{
					GLint count = 0;
					glGetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
					for (GLint i = 0; i < count; ++i)
					{
						char name[128] = {};
						glGetProgramResourceName(program, GL_PROGRAM_INPUT, GLuint(i), sizeof(name), nullptr, name);
						if (std::strncmp(name, "gl_", 3) == 0)
							continue;
						const GLint location = glGetProgramResourceLocation(program, GL_PROGRAM_INPUT, name);
						shader.inputs.emplace_back(name, location);
					}
				}
				shader.source = code;
				shader.name = program;
				return true;
			}

			bool createInputLayout(InputLayout& layout) override
			{
				if (!ready())
					return false;
				GLuint vao = 0;
				glCreateVertexArrays(1, &vao);
				for (const auto& a : layout.attributes)
				{
					if (a.location < 0)
						continue;
					const GLAttribFormat f = AttribFormatOf(a.element.format);
					if (f.components == 0)
					{
						glDeleteVertexArrays(1, &vao);
						return false;
					}
					const GLuint location = GLuint(a.location);
					glEnableVertexArrayAttrib(vao, location);
					glVertexArrayAttribFormat(vao, location, f.components, f.type, f.normalized, a.element.alignedByteOffset);
					glVertexArrayAttribBinding(vao, location, a.element.inputSlot);
					glVertexArrayBindingDivisor(vao, a.element.inputSlot, a.element.slotClass == 1 ? std::max(1u, a.element.instanceStepRate) : 0);
				}
				layout.name = vao;
				return true;
			}

			void release(uint32 kind, uint32 name) noexcept override
			{
				std::lock_guard lock(m_releaseMutex);
				try
				{
					m_releases.emplace_back(kind, name);
				}
				catch (const std::bad_alloc&)
				{
					// Without room in the queue the name stays with GL until the context goes.
				}
			}

			void uploadTexture(Texture2D& texture, uint32 level, const Box& box, const void* data, uint32 rowPitch) override
			{
				if (!ready() || texture.name == 0 || texture.desc.sampleCount > 1 || !data)
					return;
				makeStorage(texture);
				touch(texture, true);
				const GLFormat f = TextureFormatOf(texture.desc.format);
				glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / BytesPerPixel(texture.desc.format)));
				glTextureSubImage2D(texture.name, GLint(level), GLint(box.left), GLint(box.top), GLsizei(box.right - box.left),
					GLsizei(box.bottom - box.top), f.format, f.type, data);
				glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
			}

			void downloadTexture(Texture2D& texture, const Box& box, void* out, uint32 rowPitch) override
			{
				const uint32 bpp = BytesPerPixel(texture.desc.format);
				const uint32 rows = box.bottom - box.top;
				if (!ready() || texture.name == 0 || texture.desc.sampleCount > 1)
				{
					for (uint32 r = 0; r < rows; ++r)
						std::memset(static_cast<uint8*>(out) + std::size_t(r) * rowPitch, 0, std::size_t(box.right - box.left) * bpp);
					return;
				}
				makeStorage(texture);
				const GLsizei size = GLsizei(std::size_t(rowPitch) * (rows - 1) + std::size_t(box.right - box.left) * bpp);
				// A back buffer that only stands for the frame in the window is read from what holds the pixels,
				// rather than first copied into: reading a frame (a capture) costs no full-size copy on the device.
				Texture2D* from = &texture;
				if (m_bufferBehind && &texture == m_windowBuffer.get())
				{
					// A clear still owed by the shown target would come before the read.
					if (m_windowSource && !m_windowSource->clearPending)
						from = m_windowSource.get();
					else if (m_windowFromPixels && readWindowPixels(texture, box, out, rowPitch, size))
						return;
				}
				touch(*from, false);
				const GLFormat f = TextureFormatOf(from->desc.format);
				glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowPitch / bpp));
				glGetTextureSubImage(from->name, 0, GLint(box.left), GLint(box.top), 0, GLsizei(box.right - box.left), GLsizei(rows), 1,
					f.format, f.type, size, out);
				glPixelStorei(GL_PACK_ROW_LENGTH, 0);
			}

			void copyTexture(Texture2D& dst, uint32 x, uint32 y, Texture2D& src, const Box& box) override
			{
				if (!ready() || dst.name == 0 || src.name == 0 || dst.desc.sampleCount != src.desc.sampleCount)
					return;
				makeStorage(src);
				makeStorage(dst);
				touch(src, false);
				touch(dst, true);
				const GLenum target = src.desc.sampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
				glCopyImageSubData(src.name, target, 0, GLint(box.left), GLint(box.top), 0, dst.name, target, 0, GLint(x), GLint(y), 0,
					GLsizei(box.right - box.left), GLsizei(box.bottom - box.top), 1);
			}

			void* mapBuffer(Buffer& buffer, MapMode mode) override
			{
				if (!ready() || buffer.name == 0)
					return nullptr;
				// Discard orphans the storage; no-overwrite skips the wait for draws still reading it.
				GLbitfield access = GL_MAP_WRITE_BIT;
				if (mode == MapMode::WriteDiscard)
					access |= GL_MAP_INVALIDATE_BUFFER_BIT;
				else if (mode == MapMode::WriteNoOverwrite)
					access |= GL_MAP_UNSYNCHRONIZED_BIT;
				return glMapNamedBufferRange(buffer.name, 0, GLsizeiptr(buffer.desc.byteWidth), access);
			}

			void unmapBuffer(Buffer& buffer) override
			{
				if (ready() && buffer.name != 0)
					glUnmapNamedBuffer(buffer.name);
			}

			// A clear that repeats the last one of a texture nothing wrote since is not sent: on the software
			// rasteriser every clear costs a pass over the target. Nor is a clear sent before something reads or
			// writes the texture: a target that is only cleared and shown becomes a clear of the window alone, and
			// a clear replaced by another before any use costs nothing.
			void clearRenderTarget(Texture2D& target, const float rgba[4]) override
			{
				if (!ready() || target.name == 0)
					return;
				const ClearedContents contents{ true, { rgba[0], rgba[1], rgba[2], rgba[3] } };
				if (target.cleared == contents)
					return;
				if (&target == m_direct.get() && !m_windowHoldsFrame)
				{
					target.cleared = contents;
					m_directClear = contents.color;
					m_directClearOwed = true;
					return;
				}
				dropPendingClear(target);
				touch(target, true);
				target.cleared = contents;
				target.clearPending = true;
				++m_pendingClears;
			}

			void clearDepthStencil(Texture2D& target, bool depth, bool stencil, float depthValue, uint8 stencilValue) override
			{
				if (!ready() || target.name == 0 || (!depth && !stencil))
					return;
				const ClearedContents contents{ true, {}, depth, stencil, depthValue, stencilValue };
				if (target.cleared == contents)
					return;
				// A whole clear of a buffer without storage waits for the storage; a part of one needs what was there.
				if (!(depth && stencil))
					makeStorage(target);
				touch(target, true);
				target.cleared = contents;
				if (!target.storagePending)
					clearDepthStencilNow(target);
			}

			void clearDepthStencilNow(Texture2D& target)
			{
				const bool depth = target.cleared.depth, stencil = target.cleared.stencil;
				const float depthValue = target.cleared.depthValue;
				const uint8 stencilValue = target.cleared.stencilValue;
				glDisable(GL_SCISSOR_TEST);
				glDepthMask(GL_TRUE);
				glStencilMask(0xFF);
				glNamedFramebufferTexture(m_clearFbo, GL_COLOR_ATTACHMENT0, 0, 0);
				glNamedFramebufferDrawBuffer(m_clearFbo, GL_NONE);
				glNamedFramebufferTexture(m_clearFbo, GL_DEPTH_STENCIL_ATTACHMENT, target.name, 0);
				if (glCheckNamedFramebufferStatus(m_clearFbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
				{
					const GLint s = stencilValue;
					if (depth && stencil)
						glClearNamedFramebufferfi(m_clearFbo, GL_DEPTH_STENCIL, 0, depthValue, s);
					else if (depth)
						glClearNamedFramebufferfv(m_clearFbo, GL_DEPTH, 0, &depthValue);
					else
						glClearNamedFramebufferiv(m_clearFbo, GL_STENCIL, 0, &s);
				}
				glNamedFramebufferTexture(m_clearFbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
			}

			void draw(const PipelineState& s, const DrawCall& call) override
			{
				// Without a vertex program Direct3D draws nothing; GL's result would be undefined.
				if (!ready() || !s.vertexShader || s.vertexShader->name == 0 || call.count == 0)
					return;
				const bool toWindow = writesWindow(s);
				if (toWindow)
					bindWindow();
				else if (!bindTargets(s))
					return;
				noteDrawAccess(s, toWindow);
				applyStates(s, toWindow ? m_windowHeight : 0);
				bindResources(s);

				useProgram(*s.vertexShader, s.pixelShader.get());
				const GLuint ps = s.pixelShader ? s.pixelShader->name : 0;
				if (ps == 0)
				{
					// Without a pixel program depth and stencil are still written, colour is not.
					for (GLuint i = 0; i < 8; ++i)
						glColorMaski(i, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
				}

				const GLuint vao = (s.inputLayout && s.inputLayout->name) ? s.inputLayout->name : m_emptyVao;
				glBindVertexArray(vao);
				if (vao != m_emptyVao)
				{
					for (const auto& a : s.inputLayout->attributes)
					{
						const uint32 slot = a.element.inputSlot;
						const auto& buffer = s.vertexBuffers[slot];
						glVertexArrayVertexBuffer(vao, slot, buffer ? buffer->name : 0, GLintptr(s.offsets[slot]), GLsizei(s.strides[slot]));
					}
				}
				bindInstanceInputs(vao, vao != m_emptyVao ? s.inputLayout->instanceLocations : m_emptyInstanceLocations, s);
				const GLenum mode = Topology(s.topology);
				if (call.kind == DrawCall::Kind::Draw)
				{
					glDrawArrays(mode, GLint(call.start), GLsizei(call.count));
				}
				else if (call.kind == DrawCall::Kind::Quads)
				{
					if (supportsQuads())
						DrawQuadPieces(call.start, call.count);
				}
				else if (s.indexBuffer && s.indexBuffer->name)
				{
					glVertexArrayElementBuffer(vao, s.indexBuffer->name);
					const bool wide = s.indexFormat == 42;
					const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
					const std::uintptr_t offset = s.indexOffset + std::uintptr_t(call.start) * (wide ? 4 : 2);
					if (call.kind == DrawCall::Kind::DrawIndexed)
						glDrawElementsBaseVertex(mode, GLsizei(call.count), type, reinterpret_cast<const void*>(offset), call.baseVertex);
					else
						glDrawElementsInstancedBaseVertex(mode, GLsizei(call.count), type, reinterpret_cast<const void*>(offset),
							GLsizei(call.instances), call.baseVertex);
					glVertexArrayElementBuffer(vao, 0);
				}
			}

			bool showInWindow(SDL_Window* window, const TexturePtr& backBuffer, const TexturePtr& source) override
			{
				if (!ready() || !window || !backBuffer || !source || backBuffer->name == 0 || source->name == 0 ||
					source->desc.format != backBuffer->desc.format)
					return false;
				int w = 0, h = 0;
				SDL_GetWindowSizeInPixels(window, &w, &h);
				if (m_direct && source == m_direct && !m_windowHoldsFrame)
				{
					// Drawn in the window already: it stays there as the frame. Undrawn, it is shown as its clear.
					if (!source->cleared.valid && GLint(source->desc.width) == w && GLint(source->desc.height) == h &&
						GLint(backBuffer->desc.width) == w && GLint(backBuffer->desc.height) == h)
					{
						dropPendingClear(*backBuffer);
						m_windowBuffer = backBuffer;
						m_windowSource.reset();
						m_windowFromPixels = true;
						m_windowHoldsFrame = true;
						m_bufferBehind = true;
						return true;
					}
					leaveWindow();
				}
				const bool onlyCleared = source->cleared.valid;
				const bool sameSize = source->desc.width == backBuffer->desc.width && source->desc.height == backBuffer->desc.height &&
					GLint(backBuffer->desc.width) == w && GLint(backBuffer->desc.height) == h;
				if (!onlyCleared && (source->desc.sampleCount != 1 || !sameSize))
					return false;

				if (onlyCleared)
				{
					beginWindowWrite();
					glClearNamedFramebufferfv(0, GL_COLOR, 0, source->cleared.color.data());
					setSRGBWrites(true);
				}
				else
				{
					blitToWindow(*source, w, h);
				}

				// The back buffer now stands for the shown frame; a clear it still owed is overtaken.
				dropPendingClear(*backBuffer);
				m_windowBuffer = backBuffer;
				m_windowSource = onlyCleared ? nullptr : source;
				m_windowFromPixels = false;
				m_windowClear = source->cleared.color;
				m_windowHoldsFrame = true;
				m_bufferBehind = true;
				return true;
			}

			bool drawInWindow(SDL_Window* window, const TexturePtr& target) override
			{
				if (!ready() || !window || !target || target->name == 0 || m_direct || m_windowHoldsFrame || m_bufferBehind)
					return false;
				int w = 0, h = 0;
				SDL_GetWindowSizeInPixels(window, &w, &h);
				const Texture2DDesc& d = target->desc;
				if (!target->cleared.valid || d.sampleCount != 1 || d.format != Format::R8G8B8A8_UNORM || GLint(d.width) != w ||
					GLint(d.height) != h)
					return false;
				// The window takes the clear instead.
				dropPendingClear(*target);
				m_direct = target;
				m_directClear = target->cleared.color;
				m_directClearOwed = true;
				m_windowHeight = h;
				return true;
			}

			bool present(SDL_Window* window, Texture2D& backBuffer, int32 syncInterval) override
			{
				if (!ready() || !window || backBuffer.name == 0)
					return false;
				// Drawn in the window but not shown there: the back buffer's frame replaces it.
				if (m_direct && !m_windowHoldsFrame)
					leaveWindow();
				if (syncInterval != m_swapInterval)
				{
					// Under Xvfb the interval cannot be set: presents are then paced to the display's rate.
					m_swapInterval = syncInterval;
					m_pacedPeriod = {};
					if (syncInterval > 0 && !m_context->setSwapInterval(syncInterval))
						m_pacedPeriod = RefreshPeriod(window, syncInterval);
					else if (syncInterval == 0)
					{
						m_context->setSwapInterval(0);
					}
				}
				putFrameInWindow(window, backBuffer);
				if (m_pacedPeriod.count() > 0)
					pace(m_pacedPeriod);
				m_context->swap();
				if (m_pacedPeriod.count() == 0)
					m_lastPresent = std::chrono::steady_clock::now();
				// Past the swap the back buffer's contents are undefined, as with a discarding swap chain; so are those
				// of a target that was drawn in the window.
				m_windowBuffer.reset();
				m_windowSource.reset();
				m_windowHoldsFrame = m_bufferBehind = m_windowFromPixels = false;
				if (m_direct)
				{
					m_direct->cleared = {};
					m_direct.reset();
				}
				m_directClearOwed = false;
				return glGetError() != GL_OUT_OF_MEMORY;
			}

			void waitForRefresh(SDL_Window* window, int32 syncInterval) override
			{
				if (!ready() || !window || syncInterval <= 0)
					return;
				if (syncInterval != m_waitInterval)
				{
					m_waitInterval = syncInterval;
					m_waitPeriod = RefreshPeriod(window, syncInterval);
				}
				pace(m_waitPeriod);
			}

			std::vector<uint8> readWindow(SDL_Window* window, Texture2D& backBuffer) override
			{
				int w = 0, h = 0;
				if (!ready() || !window || backBuffer.name == 0)
					return {};
				SDL_GetWindowSizeInPixels(window, &w, &h);
				if (m_direct && !m_windowHoldsFrame)
					leaveWindow();
				putFrameInWindow(window, backBuffer);
				const std::size_t row = std::size_t(w) * 4;
				std::vector<uint8> bottomUp(row * std::size_t(h)), pixels(bottomUp.size());
				glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
				glReadBuffer(GL_BACK);
				glReadnPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bottomUp.size()), bottomUp.data());
				for (int y = 0; y < h; ++y)
					std::memcpy(pixels.data() + std::size_t(y) * row, bottomUp.data() + std::size_t(h - 1 - y) * row, row);
				return pixels;
			}

			void attach()
			{
				m_context->makeCurrent();
			}

			void detach()
			{
				if (isCurrent())
				{
					// The context changes threads with no work in flight.
					glFinish();
					m_context->release();
				}
			}

		private:
			bool isCurrent() const { return m_context->isCurrent(); }

			// Writes into the window take the bytes as they are (the window may report an sRGB buffer);
			// GL_FRAMEBUFFER_SRGB is enabled again after them.
			void beginWindowWrite()
			{
				setSRGBWrites(false);
				glDisable(GL_SCISSOR_TEST);
				glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
			}

			// The back buffer, y-flipped into the window, unless the window holds its frame already.
			void putFrameInWindow(SDL_Window* window, Texture2D& backBuffer)
			{
				if (m_windowHoldsFrame && m_windowBuffer.get() == &backBuffer)
					return;
				int w = 0, h = 0;
				SDL_GetWindowSizeInPixels(window, &w, &h);
				touch(backBuffer, false);
				blitToWindow(backBuffer, w, h);
			}

			// A texture y-flipped into the window's w x h framebuffer, scaled when the sizes differ.
			void blitToWindow(const Texture2D& texture, int w, int h)
			{
				glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, texture.name, 0);
				glNamedFramebufferReadBuffer(m_readFbo, GL_COLOR_ATTACHMENT0);
				beginWindowWrite();
				const GLint tw = GLint(texture.desc.width), th = GLint(texture.desc.height);
				glBlitNamedFramebuffer(m_readFbo, 0, 0, 0, tw, th, 0, h, w, 0, GL_COLOR_BUFFER_BIT, (tw == w && th == h) ? GL_NEAREST : GL_LINEAR);
				setSRGBWrites(true);
				glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, 0, 0);
			}

			// Sleeps until one period after the last present; a late frame starts the cadence again.
			void pace(std::chrono::nanoseconds period)
			{
				const auto now = std::chrono::steady_clock::now();
				const auto due = m_lastPresent + period;
				if (due > now)
					std::this_thread::sleep_until(due);
				m_lastPresent = std::max(due, now);
			}

			// The window's pixels, y-flipped into the texture (alpha 1: the window keeps none).
			void copyWindowTo(Texture2D& texture)
			{
				const GLint w = GLint(texture.desc.width), h = GLint(texture.desc.height);
				glNamedFramebufferTexture(m_clearFbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
				glNamedFramebufferTexture(m_clearFbo, GL_COLOR_ATTACHMENT0, texture.name, 0);
				glNamedFramebufferDrawBuffer(m_clearFbo, GL_COLOR_ATTACHMENT0);
				glNamedFramebufferReadBuffer(0, GL_BACK);
				beginWindowWrite();
				glBlitNamedFramebuffer(0, m_clearFbo, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
				setSRGBWrites(true);
				glNamedFramebufferTexture(m_clearFbo, GL_COLOR_ATTACHMENT0, 0, 0);
			}

			// The box of the window's pixels, top row first, as the back buffer standing for them would hold them
			// (alpha as the window keeps it). False where the window cannot be read that way.
			bool readWindowPixels(const Texture2D& backBuffer, const Box& box, void* out, uint32 rowPitch, GLsizei size)
			{
				if (!m_packInvert || backBuffer.desc.format != Format::R8G8B8A8_UNORM)
					return false;
				const GLint h = GLint(backBuffer.desc.height);
				glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
				glReadBuffer(GL_BACK);
				glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowPitch / 4));
				// The window's rows run bottom-up: the driver turns them as it writes them.
				glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
				glReadnPixels(GLint(box.left), h - GLint(box.bottom), GLsizei(box.right - box.left), GLsizei(box.bottom - box.top), GL_RGBA,
					GL_UNSIGNED_BYTE, size, out);
				glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
				glPixelStorei(GL_PACK_ROW_LENGTH, 0);
				return true;
			}

			// Draws of the target drawn in the window go to the texture again, which first gets its pixels back.
			void leaveWindow()
			{
				const TexturePtr target = std::move(m_direct);
				m_direct.reset();
				if (target->cleared.valid)
				{
					// Nothing drawn: the texture owes its clear as before.
					target->clearPending = true;
					++m_pendingClears;
				}
				else
				{
					copyWindowTo(*target);
				}
				m_directClearOwed = false;
			}

			// A draw into the target drawn in the window, while it is not yet shown there, goes into the window,
			// unless it needs depth or stencil, which the window has not.
			bool writesWindow(const PipelineState& s) const
			{
				if (!m_direct || m_windowHoldsFrame || !s.renderTargets[0] || s.renderTargets[0]->texture != m_direct)
					return false;
				for (std::size_t i = 1; i < s.renderTargets.size(); ++i)
				{
					if (s.renderTargets[i])
						return false;
				}
				const DepthStencilDesc d = s.depthStencil ? s.depthStencil->desc : DepthStencilDesc{};
				return !(s.depthStencilView && (d.depthEnable || d.stencilEnable));
			}

			// The window as the draw's target: its rows run bottom-up, so clip space's top goes to its top row
			// (row 0 at the bottom), and its bytes are written as they are.
			void bindWindow()
			{
				glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
				if (!m_drawingWindow)
				{
					glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
					m_drawingWindow = true;
				}
				setSRGBWrites(false);
				if (m_directClearOwed)
				{
					m_directClearOwed = false;
					glDisable(GL_SCISSOR_TEST);
					glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
					glClearNamedFramebufferfv(0, GL_COLOR, 0, m_directClear.data());
				}
			}

			void setSRGBWrites(bool on)
			{
				if (on == m_srgbWrites)
					return;
				if (on)
					glEnable(GL_FRAMEBUFFER_SRGB);
				else
					glDisable(GL_FRAMEBUFFER_SRGB);
				m_srgbWrites = on;
			}

			void clearColor(GLuint texture, const float rgba[4])
			{
				setSRGBWrites(true);
				// Direct3D clears ignore masks and scissor; GL obeys them.
				glDisable(GL_SCISSOR_TEST);
				glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
				glNamedFramebufferTexture(m_clearFbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
				glNamedFramebufferTexture(m_clearFbo, GL_COLOR_ATTACHMENT0, texture, 0);
				glNamedFramebufferDrawBuffer(m_clearFbo, GL_COLOR_ATTACHMENT0);
				if (glCheckNamedFramebufferStatus(m_clearFbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
					glClearNamedFramebufferfv(m_clearFbo, GL_COLOR, 0, rgba);
				glNamedFramebufferTexture(m_clearFbo, GL_COLOR_ATTACHMENT0, 0, 0);
			}

			// Every read and write of a texture comes here first. A frame shown straight in the window leaves
			// the back buffer behind: it catches up before anything reads it, writes it, or changes its source.
			void touch(Texture2D& texture, bool write)
			{
				if (m_direct && &texture == m_direct.get())
					leaveWindow();
				if (texture.clearPending)
				{
					dropPendingClear(texture);
					clearColor(texture.name, texture.cleared.color.data());
				}
				if (m_bufferBehind && (&texture == m_windowBuffer.get() || (write && &texture == m_windowSource.get())))
				{
					m_bufferBehind = false;
					Texture2D& buffer = *m_windowBuffer;
					if (m_windowSource)
					{
						glCopyImageSubData(m_windowSource->name, GL_TEXTURE_2D, 0, 0, 0, 0, buffer.name, GL_TEXTURE_2D, 0, 0, 0, 0,
							GLsizei(buffer.desc.width), GLsizei(buffer.desc.height), 1);
						buffer.cleared = m_windowSource->cleared;
					}
					else if (m_windowFromPixels)
					{
						copyWindowTo(buffer);
						buffer.cleared = {};
					}
					else
					{
						clearColor(buffer.name, m_windowClear.data());
						buffer.cleared = ClearedContents{ true, m_windowClear };
					}
				}
				if (!write)
					return;
				texture.cleared = {};
				if (&texture == m_windowBuffer.get())
					m_windowHoldsFrame = false;
			}

			// Gives a depth-stencil buffer made without storage its storage and the clear it waits for.
			void makeStorage(Texture2D& texture)
			{
				if (!texture.storagePending)
					return;
				texture.storagePending = false;
				const Texture2DDesc& d = texture.desc;
				glTextureStorage2D(texture.name, 1, TextureFormatOf(d.format).internal, GLsizei(d.width), GLsizei(d.height));
				glTextureParameteri(texture.name, GL_TEXTURE_MAX_LEVEL, 0);
				if (texture.cleared.valid && (texture.cleared.depth || texture.cleared.stencil))
					clearDepthStencilNow(texture);
			}

			void dropPendingClear(Texture2D& texture)
			{
				if (!texture.clearPending)
					return;
				texture.clearPending = false;
				if (m_pendingClears > 0)
					--m_pendingClears;
			}

			// What a draw reads and writes: colour targets when a pixel program runs, depth and stencil when enabled.
			void noteDrawAccess(const PipelineState& s, bool toWindow)
			{
				if (m_bufferBehind || m_pendingClears > 0 || m_direct)
				{
					for (const auto* resources : { &s.psResources, &s.vsResources })
					{
						for (const SRVPtr& view : *resources)
						{
							if (view && view->texture)
								touch(*view->texture, false);
						}
					}
				}
				if (s.pixelShader && toWindow)
				{
					m_direct->cleared = {};
				}
				else if (s.pixelShader)
				{
					for (const TexturePtr& target : m_attached)
					{
						if (target)
							touch(*target, true);
					}
				}
				const DepthStencilDesc d = s.depthStencil ? s.depthStencil->desc : DepthStencilDesc{};
				if (m_attachedDepth && ((d.depthEnable && d.depthWriteMask) || (d.stencilEnable && d.stencilWriteMask)))
					touch(*m_attachedDepth, true);
			}

			// True when GL may be called on this thread; runs the deletes queued meanwhile.
			bool ready()
			{
				if (!isCurrent())
					return false;
				flushReleases();
				return true;
			}

			void flushReleases()
			{
				std::vector<std::pair<uint32, uint32>> releases;
				{
					std::lock_guard lock(m_releaseMutex);
					releases.swap(m_releases);
				}
				for (const auto& [kind, name] : releases)
				{
					const GLuint n = name;
					switch (kind)
					{
					case 1: glDeleteTextures(1, &n); break;
					case 2: glDeleteBuffers(1, &n); break;
					case 3:
					{
						// A deleted sampler is unbound from its units; a name GL hands out again must be bound anew.
						GLuint twin = 0;
						if (const auto it = m_levelZeroSamplers.find(n); it != m_levelZeroSamplers.end())
						{
							twin = it->second;
							m_levelZeroSamplers.erase(it);
							glDeleteSamplers(1, &twin);
						}
						glDeleteSamplers(1, &n);
						for (GLuint& bound : m_samplers)
							bound = (bound == n || (twin != 0 && bound == twin)) ? 0 : bound;
						break;
					}
					case 4: glDeleteProgram(n); forgetLinked(n); break;
					case 5: glDeleteVertexArrays(1, &n); break;
					default: break;
					}
				}
			}

			bool bindTargets(const PipelineState& s)
			{
				bool changed = false;
				for (std::size_t i = 0; i < s.renderTargets.size(); ++i)
				{
					TexturePtr t = s.renderTargets[i] ? s.renderTargets[i]->texture : nullptr;
					if (t != m_attached[i])
					{
						glNamedFramebufferTexture(m_drawFbo, GLenum(GL_COLOR_ATTACHMENT0 + i), t ? t->name : 0, 0);
						m_attached[i] = t;
						changed = true;
					}
				}
				// A depth-stencil buffer that the draw neither tests nor writes stays detached: with one attached
				// the software rasteriser works through it for every tile.
				const DepthStencilDesc d = s.depthStencil ? s.depthStencil->desc : DepthStencilDesc{};
				TexturePtr depth = (s.depthStencilView && (d.depthEnable || d.stencilEnable)) ? s.depthStencilView->texture : nullptr;
				if (depth)
					makeStorage(*depth);
				if (depth != m_attachedDepth)
				{
					glNamedFramebufferTexture(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, depth ? depth->name : 0, 0);
					m_attachedDepth = depth;
					changed = true;
				}
				if (changed)
				{
					GLenum buffers[8];
					GLsizei count = 0;
					for (std::size_t i = 0; i < 8; ++i)
					{
						buffers[i] = m_attached[i] ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
						if (m_attached[i])
							count = GLsizei(i + 1);
					}
					if (count == 0)
						glNamedFramebufferDrawBuffer(m_drawFbo, GL_NONE);
					else
						glNamedFramebufferDrawBuffers(m_drawFbo, count, buffers);
					m_complete = glCheckNamedFramebufferStatus(m_drawFbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
				}
				if (!m_complete)
					return false;
				glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
				if (m_drawingWindow)
				{
					glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
					m_drawingWindow = false;
				}
				setSRGBWrites(true);
				return true;
			}

			// windowHeight: drawing into the window of that height, whose rows run bottom-up; 0 for a texture.
			void applyStates(const PipelineState& s, int32 windowHeight)
			{
				glDisable(GL_SCISSOR_TEST);
				const BlendDesc blend = s.blend ? s.blend->desc : BlendDesc{};
				for (GLuint i = 0; i < 8; ++i)
				{
					const BlendTargetDesc& t = blend.independentBlend ? blend.targets[i] : blend.targets[0];
					if (t.enable)
					{
						glEnablei(GL_BLEND, i);
						glBlendFuncSeparatei(i, BlendFactor(t.srcBlend), BlendFactor(t.destBlend), BlendFactor(t.srcBlendAlpha), BlendFactor(t.destBlendAlpha));
						glBlendEquationSeparatei(i, BlendOp(t.blendOp), BlendOp(t.blendOpAlpha));
					}
					else
					{
						glDisablei(GL_BLEND, i);
					}
					glColorMaski(i, (t.writeMask & 1) != 0, (t.writeMask & 2) != 0, (t.writeMask & 4) != 0, (t.writeMask & 8) != 0);
				}
				glBlendColor(s.blendFactor[0], s.blendFactor[1], s.blendFactor[2], s.blendFactor[3]);
				if (blend.alphaToCoverage)
					glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
				else
					glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
				if (s.sampleMask != 0xFFFFFFFF)
				{
					glEnable(GL_SAMPLE_MASK);
					glSampleMaski(0, s.sampleMask);
				}
				else
				{
					glDisable(GL_SAMPLE_MASK);
				}

				const RasterizerDesc r = s.rasterizer ? s.rasterizer->desc : RasterizerDesc{};
				glPolygonMode(GL_FRONT_AND_BACK, r.fillMode == 2 ? GL_LINE : GL_FILL);
				if (r.cullMode == 1)
				{
					glDisable(GL_CULL_FACE);
				}
				else
				{
					glEnable(GL_CULL_FACE);
					glCullFace(r.cullMode == 2 ? GL_FRONT : GL_BACK);
				}
				glFrontFace(r.frontCounterClockwise ? GL_CCW : GL_CW);
				if (r.depthBias != 0 || r.slopeScaledDepthBias != 0.0f)
				{
					glEnable(GL_POLYGON_OFFSET_FILL);
					glPolygonOffset(r.slopeScaledDepthBias, float(r.depthBias));
				}
				else
				{
					glDisable(GL_POLYGON_OFFSET_FILL);
				}
				if (r.depthClip)
					glDisable(GL_DEPTH_CLAMP);
				else
					glEnable(GL_DEPTH_CLAMP);
				if (r.multisample)
					glEnable(GL_MULTISAMPLE);
				else
					glDisable(GL_MULTISAMPLE);

				const DepthStencilDesc d = s.depthStencil ? s.depthStencil->desc : DepthStencilDesc{};
				if (d.depthEnable)
					glEnable(GL_DEPTH_TEST);
				else
					glDisable(GL_DEPTH_TEST);
				glDepthMask(d.depthWriteMask ? GL_TRUE : GL_FALSE);
				glDepthFunc(Comparison(d.depthFunc));
				if (d.stencilEnable)
				{
					glEnable(GL_STENCIL_TEST);
					glStencilFuncSeparate(GL_FRONT, Comparison(d.front.func), GLint(s.stencilRef & 0xFF), d.stencilReadMask);
					glStencilFuncSeparate(GL_BACK, Comparison(d.back.func), GLint(s.stencilRef & 0xFF), d.stencilReadMask);
					glStencilOpSeparate(GL_FRONT, StencilOp(d.front.failOp), StencilOp(d.front.depthFailOp), StencilOp(d.front.passOp));
					glStencilOpSeparate(GL_BACK, StencilOp(d.back.failOp), StencilOp(d.back.depthFailOp), StencilOp(d.back.passOp));
					glStencilMask(d.stencilWriteMask);
				}
				else
				{
					glDisable(GL_STENCIL_TEST);
				}

				const float y = windowHeight > 0 ? float(windowHeight) - s.viewport.y - s.viewport.height : s.viewport.y;
				glViewportIndexedf(0, s.viewport.x, y, s.viewport.width, s.viewport.height);
				glDepthRangeIndexed(0, s.viewport.minDepth, s.viewport.maxDepth);
			}

			// The two stages linked into one program: the compiler then drops what the pixel program never reads
			// and folds the vertex program's constant outputs into it, which on the software rasteriser costs
			// less than half of the separate stages' shading. Pairs that do not link (a block declared differently
			// in the two stages, say) are drawn with the separate stages.
			void useProgram(const Shader& vs, const Shader* ps)
			{
				const uint64 key = (uint64(vs.name) << 32) | (ps ? ps->name : 0);
				auto found = m_linked.find(key);
				if (found == m_linked.end())
					found = m_linked.emplace(key, link(vs, ps)).first;
				const GLuint program = found->second;
				if (program == m_program && program != 0)
					return;
				m_program = program;
				glUseProgram(program);
				if (program == 0)
				{
					glUseProgramStages(m_pipeline, GL_VERTEX_SHADER_BIT, vs.name);
					glUseProgramStages(m_pipeline, GL_FRAGMENT_SHADER_BIT, ps ? ps->name : 0);
				}
			}

			GLuint link(const Shader& vs, const Shader* ps)
			{
				const GLuint vertex = stageObject(vs), pixel = ps ? stageObject(*ps) : 0;
				if (vertex == 0 || (ps && pixel == 0))
					return 0;
				const GLuint program = glCreateProgram();
				glAttachShader(program, vertex);
				if (pixel)
					glAttachShader(program, pixel);
				glLinkProgram(program);
				GLint linked = 0;
				glGetProgramiv(program, GL_LINK_STATUS, &linked);
				glDetachShader(program, vertex);
				if (pixel)
					glDetachShader(program, pixel);
				if (!linked)
				{
					glDeleteProgram(program);
					return 0;
				}
				return program;
			}

			// A stage compiled once for linking, whatever it is paired with; 0 when it does not compile so.
			GLuint stageObject(const Shader& stage)
			{
				if (const auto found = m_stageObjects.find(stage.name); found != m_stageObjects.end())
					return found->second;
				GLuint object = glCreateShader(stage.stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
				const char* text = stage.source.c_str();
				glShaderSource(object, 1, &text, nullptr);
				glCompileShader(object);
				GLint compiled = 0;
				glGetShaderiv(object, GL_COMPILE_STATUS, &compiled);
				if (!compiled)
				{
					glDeleteShader(object);
					object = 0;
				}
				m_stageObjects.emplace(stage.name, object);
				return object;
			}

			// A released stage's name may be given to a new program: its pairs and compiled object go with it.
			void forgetLinked(GLuint name)
			{
				if (const auto found = m_stageObjects.find(name); found != m_stageObjects.end())
				{
					glDeleteShader(found->second);
					m_stageObjects.erase(found);
				}
				for (auto i = m_linked.begin(); i != m_linked.end();)
				{
					if (GLuint(i->first >> 32) == name || GLuint(i->first & 0xFFFFFFFFu) == name)
					{
						if (i->second == m_program)
						{
							glUseProgram(0);
							m_program = 0;
						}
						glDeleteProgram(i->second);
						i = m_linked.erase(i);
					}
					else
					{
						++i;
					}
				}
			}

			// Instanced constants as vertex arrays with a divisor of one: the software rasteriser fetches them once
			// per instance, where an indexed read of the constant buffer costs a gather for every vertex.
			void bindInstanceInputs(GLuint vao, uint32& enabled, const PipelineState& s)
			{
				uint32 wanted = 0;
				for (const Shader::InstanceInput& input : s.vertexShader->instanceInputs)
				{
					const BufferPtr& buffer = s.vsConstantBuffers[input.slot];
					if (!buffer || buffer->name == 0)
						continue;
					const GLuint location = GLuint(input.location), binding = 8 + input.slot;
					glVertexArrayAttribFormat(vao, location, 4, GL_FLOAT, GL_FALSE, input.offset);
					glVertexArrayAttribBinding(vao, location, binding);
					glVertexArrayVertexBuffer(vao, binding, buffer->name, 0, GLsizei(input.stride));
					glVertexArrayBindingDivisor(vao, binding, 1);
					wanted |= 1u << location;
				}
				// Arrays left on without a buffer would fail the next draws of the layout.
				for (uint32 changed = wanted ^ enabled; changed != 0; changed &= changed - 1)
				{
					const GLuint location = GLuint(std::countr_zero(changed));
					if (wanted & (1u << location))
						glEnableVertexArrayAttrib(vao, location);
					else
						glDisableVertexArrayAttrib(vao, location);
				}
				enabled = wanted;
			}

			void bindResources(const PipelineState& s)
			{
				for (uint32 i = 0; i < Slots::PerStage; ++i)
				{
					bindUnit(Slots::PixelTextureUnit(i), s.psResources[i], s.psSamplers[i]);
					bindUnit(Slots::VertexTextureUnit(i), s.vsResources[i], s.vsSamplers[i]);
					bindUniform(Slots::VertexUniformBinding(i), s.vsConstantBuffers[i]);
					bindUniform(Slots::PixelUniformBinding(i), s.psConstantBuffers[i]);
				}
			}

			void bindUnit(uint32 unit, const SRVPtr& view, const SamplerStatePtr& sampler)
			{
				const GLuint texture = (view && view->texture) ? view->texture->name : 0;
				if (m_units[unit] != texture)
				{
					glBindTextureUnit(unit, texture);
					m_units[unit] = texture;
				}
				const bool oneLevel = view && view->texture && view->texture->desc.mipLevels == 1;
				const GLuint s = sampler ? (oneLevel ? levelZeroSampler(*sampler) : sampler->name) : 0;
				if (m_samplers[unit] != s)
				{
					glBindSampler(unit, s);
					m_samplers[unit] = s;
				}
			}

			void bindUniform(uint32 binding, const BufferPtr& buffer)
			{
				const GLuint name = buffer ? buffer->name : 0;
				if (m_uniforms[binding] != name)
				{
					glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
					m_uniforms[binding] = name;
				}
			}

			std::unique_ptr<GLWindowContext> m_context;
			std::string m_renderer;
			bool m_software = false;
			bool m_compatibility = false;
			bool m_anisotropy = false;
			GLuint m_drawFbo = 0, m_clearFbo = 0, m_readFbo = 0, m_emptyVao = 0, m_pipeline = 0;
			// Linked programs by (vertex, pixel) stage names; 0 where the pair did not link. The current one, or 0
			// when the separate stages of the pipeline draw.
			std::unordered_map<uint64, GLuint> m_linked;
			// Each stage's shader object for linking, by its program's name.
			std::unordered_map<GLuint, GLuint> m_stageObjects;
			uint32 m_emptyInstanceLocations = 0;
			GLuint m_program = 0;
			// The attached targets are held so that their names cannot be reused while attached.
			std::array<TexturePtr, 8> m_attached{};
			TexturePtr m_attachedDepth;
			bool m_complete = false;
			std::array<GLuint, 2 * Slots::PerStage> m_units{}, m_samplers{}, m_uniforms{};
			int32 m_swapInterval = -2;
			std::chrono::nanoseconds m_pacedPeriod{};
			// The cadence of frames that are not shown.
			int32 m_waitInterval = 0;
			std::chrono::nanoseconds m_waitPeriod{};
			std::chrono::steady_clock::time_point m_lastPresent{};
			// A frame shown straight in the window: the back buffer it stands for, and its source (none for a clear).
			TexturePtr m_windowBuffer, m_windowSource;
			std::array<float, 4> m_windowClear{};
			bool m_windowHoldsFrame = false, m_bufferBehind = false;
			// The window was drawn into as the frame: the back buffer catches up from its pixels.
			bool m_windowFromPixels = false;
			// Reads of the window can turn its rows top row first.
			bool m_packInvert = false;
			// The target drawn straight in the window, the clear it still owes the window, and the window's height.
			TexturePtr m_direct;
			std::array<float, 4> m_directClear{};
			bool m_directClearOwed = false;
			int32 m_windowHeight = 0;
			// GL state: the last draw went into the window (lower-left clip origin); writes encode sRGB.
			bool m_drawingWindow = false, m_srgbWrites = true;
			// Textures with a clear not done yet (a texture released meanwhile may leave the count high, which only
			// makes draws look at their inputs).
			uint32 m_pendingClears = 0;
			std::mutex m_releaseMutex;
			std::vector<std::pair<uint32, uint32>> m_releases;
			// Samplers without mip filtering made for textures of one level, by the name of the sampler they stand for.
			std::unordered_map<GLuint, GLuint> m_levelZeroSamplers;
		};
	}

	std::shared_ptr<Backend> CreateGLBackend(SDL_Window* window, bool software, std::string& error)
	{
		if (!window)
		{
			error = "no window";
			return nullptr;
		}
		if (software)
			setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
		std::unique_ptr<GLWindowContext> context = GLWindowContext::Create(window, error);
		if (!context)
			return nullptr;
		auto backend = std::make_shared<GLBackend>(std::move(context));
		if (!backend->setup(error))
			return nullptr;
		platform::KeepLoadedLibraries();
		std::lock_guard lock(g_windowMutex);
		g_windowBackend = backend.get();
		return backend;
	}

	void AttachToThread()
	{
		std::lock_guard lock(g_windowMutex);
		if (g_windowBackend)
			g_windowBackend->attach();
	}

	void DetachFromThread()
	{
		std::lock_guard lock(g_windowMutex);
		if (g_windowBackend)
			g_windowBackend->detach();
	}

	std::vector<DisplayMode> GetDisplayModes(SDL_Window* window)
	{
		std::vector<DisplayMode> modes;
		const int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
		const int count = SDL_GetNumDisplayModes(display);
		for (int i = 0; i < count; ++i)
		{
			SDL_DisplayMode mode{};
			if (SDL_GetDisplayMode(display, i, &mode) != 0)
				continue;
			DisplayMode m;
			m.width = uint32(std::max(0, mode.w));
			m.height = uint32(std::max(0, mode.h));
			m.refreshNumerator = mode.refresh_rate > 0 ? uint32(mode.refresh_rate) : 60;
			modes.push_back(m);
		}
		return modes;
	}

	bool SetWindowFullscreen(SDL_Window* window, bool fullscreen, const DisplayMode& mode)
	{
		if (!window)
			return false;
		bool ok = true;
		platform::RunOnWindowThread([&] {
			if (fullscreen)
			{
				SDL_DisplayMode m{};
				m.w = int(mode.width);
				m.h = int(mode.height);
				m.refresh_rate = int(mode.refreshNumerator / std::max(1u, mode.refreshDenominator));
				SDL_DisplayMode closest{};
				const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
				if (SDL_GetClosestDisplayMode(display, &m, &closest))
					SDL_SetWindowDisplayMode(window, &closest);
				// A full-screen swap chain shows its window; an X11 window that was never mapped stays hidden.
				SDL_ShowWindow(window);
				ok = SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
			}
			else
			{
				ok = SDL_SetWindowFullscreen(window, 0) == 0;
			}
		});
		return ok;
	}

	bool ResizeWindow(SDL_Window* window, uint32 width, uint32 height)
	{
		if (!window || width == 0 || height == 0)
			return false;
		platform::RunOnWindowThread([&] {
			if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
				SDL_SetWindowSize(window, int(width), int(height));
		});
		return true;
	}

	void ConfineCursor(SDL_Window* window, uint32 width, uint32 height)
	{
		if (!window)
			return;
		platform::RunOnWindowThread([&] {
			const SDL_Rect rect{ 0, 0, int(width), int(height) };
			SDL_SetWindowMouseRect(window, &rect);
		});
	}

	bool WindowOccluded(SDL_Window* window)
	{
		return window && (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
	}
}
