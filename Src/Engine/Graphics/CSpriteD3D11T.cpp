/*
 * Records 2D drawing as a command queue with vertices and 16-bit indices in CPU memory, and issues
 * the GPU calls when flush replays it. A shape goes through reserve, has its vertices and indices
 * written, may pass moveToAtlas, and ends in addDraw. NextBatch commands pair with entries of
 * m_batches, and the n-th ConstantBuffer command with the n-th entry of m_constantBuffers; replay
 * relies on both orders. Atlas pixels are written at once instead of queued, so released glyph
 * rows wait until the frame is flushed or discarded. init must succeed before drawing.
 */
#include "CSpriteD3D11T.hpp"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include "CTextureD3D11.hpp"
#include "ITovelGraphics.hpp"
#include "ITovelShader.hpp"
#include "ITovelTexture.hpp"
#include "../Core/ITovelProfiler.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/FileArchive.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Gpu/GpuDevice.hpp"

namespace tvl
{
	namespace
	{
		// Has to agree with the uint16 elements that uploadBatch copies into the index buffer.
		constexpr uint32 IndexFormatR16 = 57;

		// Command payloads are uint32 words, so floats travel through them as bit patterns and
		// come back exact in flush. A value conversion would turn 0.5f into 0.
		uint32 Bits(float f) { return std::bit_cast<uint32>(f); }
		float Float(uint32 w) { return std::bit_cast<float>(w); }

		// Compares representations, not values: 0.0f and -0.0f count as different, which costs one
		// redundant command, and a NaN equals the same NaN, so setting it again queues nothing.
		bool SameBits(const float* a, const float* b, std::size_t n)
		{
			return std::memcmp(a, b, n * sizeof(float)) == 0;
		}

		// Decodes the named pictures as mip levels: each exactly half the previous one (at least 1).
		bool LoadLevels(const FileArchive& archive, std::initializer_list<const char16_t*> names, std::vector<Image>& levels)
		{
			// The names must run from the largest picture to the smallest. On failure the levels
			// decoded so far stay in the vector, so the result has to be checked before they are
			// used.
			for (const char16_t* name : names)
			{
				ArchivedFileReader reader = archive.load(name);
				if (!reader.isOpened())
					return false;
				Image image(reader);
				if (image.isEmpty())
					return false;
				if (!levels.empty())
				{
					// levels.size() is the number of the level being decoded: with a first picture
					// 128 wide and two levels held, the third must be 128 >> 2 = 32 wide. The max
					// keeps the short side of an oblong picture at 1 instead of 0.
					const uint32 w = std::max(1u, levels.front().width() >> levels.size());
					const uint32 h = std::max(1u, levels.front().height() >> levels.size());
					if (image.width() != w || image.height() != h)
						return false;
				}
				levels.push_back(std::move(image));
			}
			return true;
		}
	}

	// Hands out an object made with new, so deleting it is left to the receiver. It has no buffers
	// or textures until init has run.
	ITovelSprite* ITovelSprite::Create()
	{
		return new CSpriteD3D11T();
	}

	CSpriteD3D11T::CSpriteD3D11T() = default;
	CSpriteD3D11T::~CSpriteD3D11T() = default;

	// Builds the input layout, the textures and the GPU buffers in turn and stops at the first
	// failure, leaving what was made before it in place. The two resets at the end open the first
	// batch, so nothing can be reserved before this has returned true.
	bool CSpriteD3D11T::init(gpu::Device* device, gpu::Context* context)
	{
		m_device = device;
		m_context = context;
		m_quads = device && device->backend().supportsQuads();

		ITovelShader* shaders = TovelEngine::GetShader();
		// The byte offsets must match SpriteVertex: position at 0, texture coordinates at 8,
		// colour as four bytes at 16. Vertices are copied to the GPU as raw memory, so a field
		// moved there without a change here would be read as another attribute.
		const std::vector<InputElementDesc> elements = {
			{ "POSITION", 0, gpu::Format::R32G32_FLOAT, 0, 0, 0, 0 },
			{ "TEXCOORD", 0, gpu::Format::R32G32_FLOAT, 0, 8, 0, 0 },
			{ "COLOR", 0, gpu::Format::R8G8B8A8_UNORM, 0, 16, 0, 0 },
		};
		m_layout = InputLayout(elements, shaders ? shaders->getVertexShader(m_nameSprite) : VertexShader());
		if (m_layout.isEmpty())
			return false;

		if (!loadTextures())
			return false;

		if (!m_device)
			return false;
		// Each buffer holds exactly one full batch and is used as a ring by uploadBatch. Any batch
		// fits after a wrap because reserve keeps batches within the same two limits.
		gpu::BufferDesc vb{ BatchVertices * uint32(sizeof(SpriteVertex)), gpu::Usage::Dynamic, gpu::Bind::VertexBuffer, true };
		gpu::BufferDesc ib{ BatchIndices * uint32(sizeof(uint16)), gpu::Usage::Dynamic, gpu::Bind::IndexBuffer, true };
		m_vertexBuffer = m_device->CreateBuffer(vb, nullptr);
		m_indexBuffer = m_device->CreateBuffer(ib, nullptr);
		if (!m_vertexBuffer || !m_indexBuffer)
			return false;
		m_constants.setSize(sizeof(m_constantData));

		// Starting sizes of the CPU arrays. reserve grows them by doubling, which needs them to be
		// non-zero here.
		m_vertices.resize(BatchVertices);
		m_indices.resize(131072);
		resetBuffers();
		resetRenderState();
		return true;
	}

	// The circle, the box shadow and the archive are required and fail the call; the shared atlas
	// and its GPU handle are optional, and code that uses them tests for their absence.
	bool CSpriteD3D11T::loadTextures()
	{
		FileArchive archive(u"engine/assets/engine_textures.tva");
		if (!archive.isOpened())
		{
			Log(LogLevel::Fail, u"テクスチャアセットが見つかりませんでした。");
			return false;
		}

		std::vector<Image> circle;
		if (LoadLevels(archive, { u"circle128.png", u"circle64.png", u"circle32.png", u"circle16.png", u"circle8.png", u"circle4.png" }, circle))
		{
			// The archive's circle pictures end at 4x4, so the last two levels are made here as
			// opaque white, completing the chain 128, 64, 32, 16, 8, 4, 2, 1.
			circle.emplace_back(2, 2, Color(255, 255, 255, 255));
			circle.emplace_back(1, 1, Color(255, 255, 255, 255));
			m_circleTexture = Texture(circle, TextureDesc::Mipped);
		}
		// Covers both causes at once: a picture that did not load, which leaves the texture unset,
		// and a texture that could not be made.
		if (m_circleTexture.isEmpty())
		{
			Log(LogLevel::Fail, u"円テクスチャが見つかりませんでした。");
			return false;
		}

		std::vector<Image> shadow;
		if (LoadLevels(archive, { u"box-shadow256.png", u"box-shadow128.png", u"box-shadow64.png", u"box-shadow32.png", u"box-shadow16.png", u"box-shadow8.png" }, shadow))
			m_boxShadowTexture = Texture(shadow, TextureDesc::Mipped);
		if (m_boxShadowTexture.isEmpty())
		{
			Log(LogLevel::Fail, u"Box-shadow テクスチャが見つかりませんでした。");
			return false;
		}
		// Without the atlas every picture keeps drawing from its own texture.
		m_atlas = SpriteAtlas::Build(shadow, circle);
		// Build may give back no levels; the atlas texture then stays empty and atlasAllowed
		// refuses every move to it.
		if (!m_atlas.levels.empty())
			m_atlasTexture = Texture(m_atlas.levels, TextureDesc::Mipped);
		// Glyphs are written into its first level.
		if (auto* textures = dynamic_cast<CTextureD3D11*>(TovelEngine::GetTexture()); textures && !m_atlasTexture.isEmpty())
			if (const auto record = textures->record(m_atlasTexture.id()))
				m_atlasGpu = record->texture;
		// The pixels are no longer needed once the texture has been made. The regions and the
		// white point in m_atlas stay, because moveToAtlas and addDraw map coordinates with them.
		m_atlas.levels.clear();
		m_atlas.levels.shrink_to_fit();
		return true;
	}

	// ---- Commands and state ----

	void CSpriteD3D11T::append(SpriteCommandType type, std::initializer_list<uint32> payload)
	{
		// The copy does not check its length, so the list must not be longer than the payload
		// array. Values are positional: flush, findQuadRuns, needsOwnTarget and compactCommands
		// read them by index, and a changed order has to be changed there too.
		SpriteCommand& c = m_commands.emplace_back();
		c.type = type;
		std::copy(payload.begin(), payload.end(), c.payload.begin());
	}

	// Writes the complete current state, so that a queue can be replayed without relying on what
	// the one before it left on the device. The depth-stencil command has to come before the
	// shader mode, since the replay chooses the pixel shader by the stencil state it has already
	// seen.
	void CSpriteD3D11T::appendStatePrefix()
	{
		const Mat3x2& t = m_transform;
		append(SpriteCommandType::Transform, { Bits(t._11), Bits(t._12), Bits(t._21), Bits(t._22), Bits(t._31), Bits(t._32) });
		append(SpriteCommandType::ColorTransform, { Bits(m_color[0]), Bits(m_color[1]), Bits(m_color[2]), Bits(m_color[3]) });
		append(SpriteCommandType::BlendState, { m_blend.word });
		append(SpriteCommandType::RasterizerState, { m_rasterizer.word, uint32(m_rasterizer.depthBias) });
		append(SpriteCommandType::DepthStencilState, { m_depthStencil.depth.word, m_depthStencil.stencil.word });
		append(SpriteCommandType::StencilValue, { m_stencilValue });
		for (uint32 slot = 0; slot < 2; ++slot)
			append(SpriteCommandType::SamplerState, { m_samplers[slot].word0, m_samplers[slot].word1, slot });
		append(SpriteCommandType::ShaderMode, { uint32(m_mode) });
	}

	// Starts the queue of the next frame with the state carried over from this one. It also lets
	// go of the textures and shaders kept alive for the queued ids, so it may run only when the
	// old commands will not be replayed any more.
	void CSpriteD3D11T::resetRenderState()
	{
		m_commands.clear();
		appendStatePrefix();
		m_keepTextures.clear();
		// Both slots start with id 0, and m_boundTextures is set to match, so the first real
		// texture of the frame differs from it and gets queued.
		append(SpriteCommandType::Texture, { 0, 0 });
		append(SpriteCommandType::Texture, { 0, 1 });
		m_boundTextures[0] = m_boundTextures[1] = 0;
		m_keepShaders.clear();
		// No draw is added with this mode, so the first addDraw of the frame sees a difference and
		// queues its own shader mode. This also ends a custom shader that was still active.
		m_mode = SpriteShaderMode::CustomEnded;
		m_constantPool.clear();
		m_constantBuffers.clear();
		// Belongs to the first entry of m_batches, which resetBuffers pushes. It stands after the
		// state prefix because uploading a batch looks at the transform and fill mode replayed so
		// far.
		append(SpriteCommandType::NextBatch);
		// Forgets the cached format, so that formatOf asks the texture again in the new frame.
		m_formatID = ~0u;
	}

	// Rewinds the write positions but leaves the arrays at the size they have grown to. The entry
	// pushed here is the start of batch 0, matched by the NextBatch that resetRenderState queues.
	void CSpriteD3D11T::resetBuffers()
	{
		m_vertexPos = m_indexPos = 0;
		m_batchVertices = m_batchIndices = 0;
		m_batches.clear();
		m_batches.push_back({ 0, 0 });
	}

	// Shortens the queue of a frame without geometry, so that state set over many empty frames
	// does not pile up. Everything but the constant uploads is replaced by the current state; it
	// must not be called once something is drawn, because Draw commands would be lost.
	void CSpriteD3D11T::compactCommands()
	{
		// Which queued uploads still matter: the last of each stage, slot and buffer.
		struct Upload
		{
			SpriteCommand command;
			std::size_t buffer;
		};
		// Numbers the uploads as they are met. That number is the index into m_constantBuffers,
		// since setConstantBuffer pushes one buffer for each command it queues.
		std::vector<Upload> uploads;
		std::size_t next = 0;
		for (const SpriteCommand& c : m_commands)
		{
			if (c.type == SpriteCommandType::ConstantBuffer)
				uploads.push_back({ c, next++ });
		}

		std::vector<ConstantBufferBase> buffers;
		std::vector<ConstantRow> pool;
		std::vector<SpriteCommand> kept;
		for (std::size_t i = 0; i < uploads.size(); ++i)
		{
			const SpriteCommand& c = uploads[i].command;
			bool superseded = false;
			for (std::size_t j = i + 1; j < uploads.size() && !superseded; ++j)
			{
				const SpriteCommand& d = uploads[j].command;
				// An upload is dropped only when a later one has the same stage, slot and buffer.
				// If one buffer is set to slot 0 and then to slot 1, both stay, because each also
				// binds the buffer.
				superseded = d.payload[0] == c.payload[0] && d.payload[1] == c.payload[1] &&
					m_constantBuffers[uploads[j].buffer] == m_constantBuffers[uploads[i].buffer];
			}
			if (superseded)
				continue;
			SpriteCommand moved = c;
			// Rows move into the new pool, so the offset has to be rewritten. If the first kept
			// upload has 4 rows at old offset 10, it moves to offset 0 and the next kept one
			// starts at 4.
			moved.payload[2] = uint32(pool.size());
			pool.insert(pool.end(), m_constantPool.begin() + c.payload[2], m_constantPool.begin() + c.payload[2] + c.payload[3]);
			buffers.push_back(m_constantBuffers[uploads[i].buffer]);
			kept.push_back(moved);
		}

		// Copied out before m_keepShaders is cleared below; that list is what holds the shader
		// while the queue refers to it by id alone.
		const PixelShader shader = (m_mode == SpriteShaderMode::Custom && !m_keepShaders.empty()) ? m_keepShaders.back() : PixelShader();
		m_commands.clear();
		appendStatePrefix();
		append(SpriteCommandType::Texture, { 0, 0 });
		append(SpriteCommandType::Texture, { 0, 1 });
		m_keepShaders.clear();
		// The shader mode in the prefix binds nothing for a custom shader, so its own command has
		// to follow.
		if (m_mode == SpriteShaderMode::Custom)
		{
			m_keepShaders.push_back(shader);
			append(SpriteCommandType::CustomPixelShader, { shader.id() });
		}
		m_commands.insert(m_commands.end(), kept.begin(), kept.end());
		m_constantPool = std::move(pool);
		m_constantBuffers = std::move(buffers);
		append(SpriteCommandType::NextBatch);
	}

	// Queues nothing for an unchanged matrix: a command between two draws would keep addDraw from
	// merging them. The scale kept for shapes is 1 for the identity, hypot(1, 1) / 1.4142135, and
	// 2 for a uniform scale of 2. SameBits reads six floats from _11 on, so the members must lie
	// in one row in memory.
	void CSpriteD3D11T::setTransform(const Mat3x2& m)
	{
		if (SameBits(&m._11, &m_transform._11, 6))
			return;
		append(SpriteCommandType::Transform, { Bits(m._11), Bits(m._12), Bits(m._21), Bits(m._22), Bits(m._31), Bits(m._32) });
		m_transform = m;
		// How much the transform stretches a unit diagonal: shapes choose their segment counts by it.
		m_transformScale = std::hypot(m._11 + m._21, m._12 + m._22) / 1.4142135f;
	}

	Mat3x2 CSpriteD3D11T::getTransform() const { return m_transform; }
	float CSpriteD3D11T::getTransformScale() const { return m_transformScale; }

	void CSpriteD3D11T::setColorTransform(const ColorTransform& color)
	{
		if (SameBits(color.data(), m_color.data(), 4))
			return;
		append(SpriteCommandType::ColorTransform, { Bits(color[0]), Bits(color[1]), Bits(color[2]), Bits(color[3]) });
		m_color = color;
	}

	ColorTransform CSpriteD3D11T::getColorTransform() const { return m_color; }

	void CSpriteD3D11T::setBlendState(const BlendState& state)
	{
		if (state == m_blend)
			return;
		append(SpriteCommandType::BlendState, { state.word });
		m_blend = state;
	}

	BlendState CSpriteD3D11T::getBlendState() const { return m_blend; }

	void CSpriteD3D11T::setRasterizerState(const RasterizerState& state)
	{
		if (state == m_rasterizer)
			return;
		append(SpriteCommandType::RasterizerState, { state.word, uint32(state.depthBias) });
		m_rasterizer = state;
	}

	RasterizerState CSpriteD3D11T::getRasterizerState() const { return m_rasterizer; }

	void CSpriteD3D11T::setDepthStencilState(const DepthStencilState& state)
	{
		if (state == m_depthStencil)
			return;
		append(SpriteCommandType::DepthStencilState, { state.depth.word, state.stencil.word });
		// The replay picks the shader pair of the new stencil mode.
		if (state.stencil.mode2D() != m_depthStencil.stencil.mode2D())
			append(SpriteCommandType::ShaderMode, { uint32(m_mode) });
		// Stored last because the comparison above needs the old stencil mode. The shader mode is
		// queued after the depth-stencil command, so that the replay already knows the new stencil
		// state when it picks the program.
		m_depthStencil = state;
	}

	DepthStencilState CSpriteD3D11T::getDepthStencilState() const { return m_depthStencil; }

	void CSpriteD3D11T::setStencilValue(uint8 value)
	{
		if (value == m_stencilValue)
			return;
		append(SpriteCommandType::StencilValue, { value });
		m_stencilValue = value;
	}

	uint8 CSpriteD3D11T::getStencilValue() const { return m_stencilValue; }

	void CSpriteD3D11T::setSamplerState(uint32 slot, const SamplerState& state)
	{
		// Slots other than 0 and 1 are ignored here, while getSamplerState answers for them with
		// slot 0.
		if (slot > 1 || state == m_samplers[slot])
			return;
		append(SpriteCommandType::SamplerState, { state.word0, state.word1, slot });
		m_samplers[slot] = state;
	}

	SamplerState CSpriteD3D11T::getSamplerState(uint32 slot) const
	{
		return m_samplers[slot < 2 ? slot : 0];
	}

	// Custom shaders do not nest: while one is active a second is refused with false and the first
	// stays in use until resetCustomPixelShader.
	bool CSpriteD3D11T::setCustomPixelShader(const PixelShader& shader)
	{
		if (m_mode == SpriteShaderMode::Custom)
			return false;
		// The command carries just the id, so the shader itself is held here until the queue has
		// been replayed or dropped.
		m_keepShaders.push_back(shader);
		m_mode = SpriteShaderMode::Custom;
		append(SpriteCommandType::CustomPixelShader, { shader.id() });
		return true;
	}

	void CSpriteD3D11T::resetCustomPixelShader()
	{
		if (m_mode != SpriteShaderMode::Custom)
			return;
		// Replaying this mode binds no program. It serves to make the next addDraw differ from
		// m_mode and queue the shaders it needs.
		m_mode = SpriteShaderMode::CustomEnded;
		append(SpriteCommandType::ShaderMode, { uint32(m_mode) });
	}

	// Copies the data into the pool at once, so the caller may reuse its memory straight away,
	// while the upload takes place at this point of the queue during replay. count is in rows of
	// 16 bytes: 3 means 48 bytes.
	void CSpriteD3D11T::setConstantBuffer(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer, const float* data, uint32 count)
	{
		// Null or misaligned data and counts over the limit are dropped without a message. The
		// alignment is needed because the pointer is read as ConstantRow below.
		if (!data || reinterpret_cast<std::uintptr_t>(data) % 16 != 0 || count > MaxConstantCount)
			return;
		const uint32 offset = uint32(m_constantPool.size());
		const ConstantRow* rows = reinterpret_cast<const ConstantRow*>(data);
		m_constantPool.insert(m_constantPool.end(), rows, rows + count);
		m_constantBuffers.push_back(buffer);
		append(SpriteCommandType::ConstantBuffer, { uint32(stage), slot, offset, count });
	}

	const Texture& CSpriteD3D11T::getCircleTexture() const { return m_circleTexture; }
	const Texture& CSpriteD3D11T::getBoxShadowTexture() const { return m_boxShadowTexture; }

	// ---- Geometry ----

	void CSpriteD3D11T::refuseOversized()
	{
		// The flag limits the message to the first oversized shape, so that one drawn every frame
		// does not fill the log.
		if (m_oversizeLogged)
			return;
		m_oversizeLogged = true;
		Log(LogLevel::Warning, u"1 回の描画に使える頂点数（32768）またはインデックス数（262144）を超える図形は描画されません。");
	}

	// Makes room for n vertices and m indices and returns where to write them. The pointers last
	// until the next call, which may move the arrays by growing them. The indices written must
	// have the returned base added, and a default Reservation means that nothing was reserved and
	// nothing may be written.
	CSpriteD3D11T::Reservation CSpriteD3D11T::reserve(uint32 n, uint32 m)
	{
		// A shape must fit one batch: its indices are 16 bits from the batch's first vertex.
		if (n > BatchVertices || m > BatchIndices)
		{
			refuseOversized();
			return {};
		}
		if (m_vertexPos + n > m_vertices.size())
		{
			// A frame has a vertex limit of its own. Past it the shape is refused before any
			// position has moved, so the shapes already queued are unaffected.
			if (m_vertexPos + n > FrameVertices)
				return {};
			std::size_t size = m_vertices.size();
			while (size < m_vertexPos + n)
				size *= 2;
			m_vertices.resize(size);
		}
		if (m_indexPos + m > m_indices.size())
		{
			std::size_t size = m_indices.size();
			while (size < std::size_t(m_indexPos) + m)
				size *= 2;
			m_indices.resize(size);
		}
		// A shape is not split: if 32766 of 32768 vertices are used, a rectangle of 4 opens a new
		// batch and gets base 0. The batch entry and its NextBatch must be made together, and the
		// command also stops addDraw from merging draws across the border.
		if (m_batchVertices + n > BatchVertices || m_batchIndices + m > BatchIndices)
		{
			m_batches.push_back({ m_vertexPos, m_indexPos });
			m_batchVertices = m_batchIndices = 0;
			append(SpriteCommandType::NextBatch);
		}
		// Taken before the positions advance. base counts from the batch's first vertex, not the
		// frame's, which is what keeps it within 16 bits; the replay adds the batch's place in the
		// vertex buffer.
		Reservation r{ true, m_vertices.data() + m_vertexPos, m_indices.data() + m_indexPos, uint16(m_batchVertices) };
		// Remembered so that moveToAtlas and addDraw can find the vertices of the latest shape
		// again. They run from here to m_vertexPos.
		m_reservedVertex = m_vertexPos;
		m_reservedBase = r.base;
		m_vertexPos += n;
		m_indexPos += m;
		m_batchVertices += n;
		m_batchIndices += m;
		return r;
	}

	// A custom shader keeps the texture it was given, since its own program decides how the
	// coordinates are used.
	bool CSpriteD3D11T::atlasAllowed() const
	{
		if (!m_useAtlas || m_atlasTexture.isEmpty() || m_mode == SpriteShaderMode::Custom)
			return false;
		// The pictures are symmetric, so their wrapped ring is also what clamping and mirroring read at the edge.
		const SamplerState s = m_samplers[0];
		return s == SamplerState::WrapLinear || s == SamplerState::ClampLinear || s == SamplerState::MirrorLinear;
	}

	// Points the latest reservation at the shared atlas if that gives the same picture, and
	// returns false with its vertices untouched if not. indexCount must be the number of indices
	// written last, because the triangles are read from the tail of m_indices. It has to run
	// before addDraw, so that the texture command precedes the draw.
	bool CSpriteD3D11T::moveToAtlas(const Texture& texture, uint32 indexCount)
	{
		const SpriteAtlas::Region* region = nullptr;
		float texelsX = 0, texelsY = 0;
		if (texture.id() == m_boxShadowTexture.id())
			region = &m_atlas.shadow;
		else if (texture.id() == m_circleTexture.id())
			region = &m_atlas.circle;
		else
		{
			// Text keeps to its own atlas while that is what the run draws from, or while nothing is drawn yet: it
			// has one level, and is sampled without the level arithmetic that the shared atlas's mip levels cost on
			// every texel. It joins the shared atlas where that saves a switch, among shapes and pictures.
			if (texture.id() == m_boundTextures[0] || (m_boundTextures[0] == 0 && m_mode != SpriteShaderMode::Shape))
				return false;
			for (const GlyphCopy& g : m_glyphCopies)
			{
				// A copy that missed a glyph has whole cleared, and its text then keeps drawing
				// from the font's own atlas.
				if (g.atlas == texture.id() && g.whole)
				{
					region = &g.region;
					texelsX = float(SpriteAtlas::Width);
					texelsY = float(g.height);
				}
			}
		}
		if (!region || !atlasAllowed() || (region->wrapOnly && !(m_samplers[0] == SamplerState::WrapLinear)))
			return false;
		// Glyph copies have set their size above; the shadow and the circle are measured by width
		// alone, which serves both axes because their pictures are square.
		if (texelsX == 0)
			texelsX = texelsY = float(texture.width());
		SpriteVertex* v = m_vertices.data() + m_reservedVertex;
		const uint32 n = m_vertexPos - m_reservedVertex;
		// Beyond 0..1 the wrapped ring no longer stands for the picture's repeats.
		for (uint32 i = 0; i < n; ++i)
		{
			// Written as a negation so that NaN coordinates are refused as well.
			if (!(v[i].tex.x >= 0.0f && v[i].tex.x <= 1.0f && v[i].tex.y >= 0.0f && v[i].tex.y <= 1.0f))
				return false;
		}
		// A picture whose own texture stops at another level than the atlas is moved only where every triangle
		// samples at least one level above the last shared one (the texel footprint's side at most 2^(last - 1));
		// one without levels, only where it is not shrunk (the level below then weighs nothing).
		const uint32 shared = std::min(region->lastLevel, SpriteAtlas::Levels - 1);
		if (region->lastLevel != SpriteAtlas::Levels - 1)
		{
			const Mat3x2& t = m_transform;
			// With a last shared level of 3 the limit is 8 / 2 = 4 texels per pixel. Without
			// smaller levels it is 1, plus a little room for rounding at exact size.
			const float limit = shared == 0 ? 1.0001f : float(1u << shared) / 2.0f;
			const auto screen = [&](const Float2& p) { return Float2{ p.x * t._11 + p.y * t._21 + t._31, p.x * t._12 + p.y * t._22 + t._32 }; };
			const uint16* idx = m_indices.data() + (m_indexPos - indexCount);
			for (uint32 k = 0; k + 2 < indexCount; k += 3)
			{
				// Indices count from the batch's first vertex and v from the shape's, so the base
				// is taken off: with base 100, index 102 is v[2].
				const SpriteVertex& a = v[uint16(idx[k] - m_reservedBase)];
				const SpriteVertex& b = v[uint16(idx[k + 1] - m_reservedBase)];
				const SpriteVertex& c = v[uint16(idx[k + 2] - m_reservedBase)];
				const Float2 pa = screen(a.pos), pb = screen(b.pos), pc = screen(c.pos);
				const float e1x = pb.x - pa.x, e1y = pb.y - pa.y, e2x = pc.x - pa.x, e2y = pc.y - pa.y;
				const float det = e1x * e2y - e1y * e2x;
				// A triangle without area covers no pixel.
				if (!(std::fabs(det) > 1e-6f))
					continue;
				const float f1u = (b.tex.x - a.tex.x) * texelsX, f1v = (b.tex.y - a.tex.y) * texelsY;
				const float f2u = (c.tex.x - a.tex.x) * texelsX, f2v = (c.tex.y - a.tex.y) * texelsY;
				// Solves for the texels crossed per pixel in x and y from the two triangle edges.
				// A 64-texel picture on 16 pixels has edges (16, 0) and (0, 16), det 256, and dudx
				// = 64 * 16 / 256 = 4, which a limit of 4 still accepts.
				const float dudx = (f1u * e2y - f2u * e1y) / det, dvdx = (f1v * e2y - f2v * e1y) / det;
				const float dudy = (f2u * e1x - f1u * e2x) / det, dvdy = (f2v * e1x - f1v * e2x) / det;
				// The larger of the two squared footprints decides, and it is compared with the
				// squared limit, which saves the root. The negated test below also refuses a NaN.
				const float rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
				if (!(rho2 <= limit * limit))
					return false;
			}
		}
		// Coordinates are changed only after all tests have passed, since a caller that gets false
		// goes on with the original texture and needs them as written.
		for (uint32 i = 0; i < n; ++i)
			v[i].tex = region->map(v[i].tex);
		setTexture(0, m_atlasTexture);
		return true;
	}

	// Writes a tightly packed block of w * h pixels into the first level of the atlas through a
	// staging texture. The copy is issued immediately, ahead of draws still in the queue, so
	// pixels that queued draws read must not be overwritten here. An empty block counts as
	// success.
	bool CSpriteD3D11T::uploadToAtlas(uint32 x, uint32 y, uint32 w, uint32 h, const Color* pixels)
	{
		if (!m_atlasGpu || !m_device || !m_context)
			return false;
		if (w == 0 || h == 0)
			return true;
		gpu::Texture2DDesc desc;
		desc.width = w;
		desc.height = h;
		desc.format = gpu::Format::R8G8B8A8_UNORM;
		desc.usage = gpu::Usage::Staging;
		desc.cpuWrite = true;
		const gpu::SubresourceData init{ pixels, w * 4 };
		const gpu::TexturePtr staging = m_device->CreateTexture2D(desc, &init);
		if (!staging)
			return false;
		m_context->CopySubresourceRegion(m_atlasGpu, x, y, staging, nullptr);
		return true;
	}

	// Gives a font's glyph atlas a band of rows in the shared atlas; an atlas already placed is
	// left alone. It must be exactly as wide as the shared atlas, so that wrapping in x meets its
	// own opposite edge. When no run of rows is long enough, nothing happens and the text draws
	// from its own texture.
	void CSpriteD3D11T::placeGlyphAtlas(const Texture& glyphAtlas)
	{
		if (glyphAtlas.isEmpty() || holdsGlyphAtlas(glyphAtlas.id()))
			return;
		const int32 height = glyphAtlas.height();
		if (!m_atlasGpu || glyphAtlas.width() != int32(SpriteAtlas::Width) || height <= 0)
			return;
		// Its rows and a ring row above and below.
		const uint64 rows = uint64(height) + 2;
		// First fit: a height of 256 needs 258 rows, so a run of 300 from row 512 gives top 513
		// and shrinks to 42 rows from 770.
		const auto run = std::find_if(m_freeGlyphRows.begin(), m_freeGlyphRows.end(), [&](const RowRun& r) { return r.count >= rows; });
		if (run == m_freeGlyphRows.end())
			return;
		GlyphCopy g;
		g.atlas = glyphAtlas.id();
		g.height = height;
		g.top = run->first + 1;
		// The rows may hold another font's glyphs: they start as the empty atlas does.
		m_glyphRows.assign(std::size_t(SpriteAtlas::Width) * rows, Color(255, 255, 255, 0));
		g.whole = uploadToAtlas(0, run->first, SpriteAtlas::Width, uint32(rows), m_glyphRows.data());
		// Returns before the run is shortened, so a failed upload costs no rows.
		if (!g.whole)
			return;
		run->first += uint32(rows);
		run->count -= uint32(rows);
		if (run->count == 0)
			m_freeGlyphRows.erase(run);
		const float H = float(SpriteAtlas::Height);
		// Maps the font's coordinates onto its band: x stays as it is and y is scaled by height /
		// H and moved down by top / H. There are no shared levels below the first, and wrapOnly
		// limits the copy to the wrapping sampler, because glyphs at opposite edges differ.
		g.region = SpriteAtlas::Region{ { 0.0f, float(g.top) / H }, { 1.0f, float(height) / H }, 0, true };
		m_glyphCopies.push_back(g);
	}

	bool CSpriteD3D11T::holdsGlyphAtlas(uint32 glyphAtlasID) const
	{
		return std::any_of(m_glyphCopies.begin(), m_glyphCopies.end(), [&](const GlyphCopy& g) { return g.atlas == glyphAtlasID; });
	}

	// The rows are not free at once: queued draws may still read them, and a new atlas placed
	// there would overwrite the pixels before the replay. reclaimGlyphRows frees them when the
	// queue has been replayed or dropped.
	void CSpriteD3D11T::releaseGlyphAtlas(uint32 glyphAtlasID)
	{
		const auto it = std::find_if(m_glyphCopies.begin(), m_glyphCopies.end(), [&](const GlyphCopy& g) { return g.atlas == glyphAtlasID; });
		if (it == m_glyphCopies.end())
			return;
		// Adds the two ring rows back: top 513 with height 256 returns the run from 512 with 258
		// rows.
		m_releasedGlyphRows.push_back(RowRun{ it->top - 1, uint32(it->height) + 2 });
		m_glyphCopies.erase(it);
	}

	void CSpriteD3D11T::reclaimGlyphRows()
	{
		if (m_releasedGlyphRows.empty())
			return;
		m_freeGlyphRows.insert(m_freeGlyphRows.end(), m_releasedGlyphRows.begin(), m_releasedGlyphRows.end());
		m_releasedGlyphRows.clear();
		// Joining compares a run with its predecessor alone, so the runs have to be in order of
		// their first row.
		std::sort(m_freeGlyphRows.begin(), m_freeGlyphRows.end(), [](const RowRun& a, const RowRun& b) { return a.first < b.first; });
		// Neighbouring runs join, so that a whole atlas fits again where two smaller ones were.
		std::size_t kept = 0;
		// The runs {0, 100}, {100, 50}, {200, 10} become {0, 150}, {200, 10}. The list is
		// compacted in place, with kept as the last finished run.
		for (std::size_t i = 1; i < m_freeGlyphRows.size(); ++i)
		{
			RowRun& last = m_freeGlyphRows[kept];
			if (last.first + last.count == m_freeGlyphRows[i].first)
				last.count += m_freeGlyphRows[i].count;
			else
				m_freeGlyphRows[++kept] = m_freeGlyphRows[i];
		}
		m_freeGlyphRows.resize(kept + 1);
	}

	// The sum over all runs, not the longest one, so an atlas may find no place although the total
	// would suffice. Released rows that have not been reclaimed are not counted.
	uint32 CSpriteD3D11T::freeGlyphRows() const
	{
		uint32 rows = 0;
		for (const RowRun& r : m_freeGlyphRows)
			rows += r.count;
		return rows;
	}

	// Repeats in the shared atlas what was written to a font's own atlas. Once a glyph cannot be
	// copied, whole stays false and later glyphs are skipped, because a copy with a gap must not
	// be drawn from; it takes releasing the atlas and placing it again to start over.
	void CSpriteD3D11T::copyGlyph(const Texture& glyphAtlas, const Rect& region, const uint8* coverage, uint32 pitch)
	{
		GlyphCopy* copy = nullptr;
		for (GlyphCopy& g : m_glyphCopies)
			if (g.atlas == glyphAtlas.id())
				copy = &g;
		if (!copy || !copy->whole)
			return;
		// The sums are taken in 64 bits so that a huge position cannot wrap round and pass. An
		// unusable region disables the copy, but an empty one, such as that of a space, leaves it
		// whole.
		if (!coverage || region.x < 0 || region.y < 0 || region.w <= 0 || region.h <= 0 || int64(region.x) + region.w > int64(SpriteAtlas::Width) ||
			int64(region.y) + region.h > copy->height || pitch < uint32(region.w))
		{
			copy->whole = region.w == 0 || region.h == 0;
			return;
		}
		// Coverage as the alpha of white: a glyph's colour times the texel is what the glyph program gives.
		m_glyphRows.resize(std::size_t(region.w) * std::size_t(region.h));
		for (int32 y = 0; y < region.h; ++y)
			for (int32 x = 0; x < region.w; ++x)
				m_glyphRows[std::size_t(y) * region.w + x] = Color(255, 255, 255, coverage[std::size_t(y) * pitch + x]);
		bool ok = uploadToAtlas(uint32(region.x), copy->top + uint32(region.y), uint32(region.w), uint32(region.h), m_glyphRows.data());
		// The rings: the glyph atlas's first row below its last, its last row above its first.
		if (region.y == 0)
			ok = ok && uploadToAtlas(uint32(region.x), copy->top + uint32(copy->height), uint32(region.w), 1, m_glyphRows.data());
		// A glyph of 6 rows at y = 250 in an atlas 256 high touches the last row, so that row is
		// also written to top - 1.
		if (region.y + region.h == copy->height)
			ok = ok && uploadToAtlas(uint32(region.x), copy->top - 1, uint32(region.w), 1, m_glyphRows.data() + std::size_t(region.h - 1) * region.w);
		copy->whole = ok;
	}

	// Queues the latest reservation. count must be all the indices it reserved, since the replay
	// finds where a draw begins by adding up the counts before it; a shortfall would shift the
	// rest of the batch.
	void CSpriteD3D11T::addDraw(uint32 count, SpriteShaderMode mode)
	{
		// A shape joins a run on the atlas by sampling its white block.
		if (mode == SpriteShaderMode::Shape && m_boundTextures[0] != 0 && m_boundTextures[0] == m_atlasTexture.id() && atlasAllowed())
		{
			SpriteVertex* v = m_vertices.data() + m_reservedVertex;
			for (uint32 i = 0, n = m_vertexPos - m_reservedVertex; i < n; ++i)
				v[i].tex = m_atlas.white;
			mode = SpriteShaderMode::Sprite;
		}
		// While a custom shader is active the requested mode is ignored, so shapes, sprites and
		// text all go through that shader.
		if (mode == m_mode || m_mode == SpriteShaderMode::Custom)
		{
			if (!m_commands.empty() && m_commands.back().type == SpriteCommandType::Draw)
			{
				// Three rectangles of 6 indices with no command between them become one Draw of
				// 18. Their indices lie side by side, as a new batch would have put a NextBatch at
				// the end of the queue.
				m_commands.back().payload[0] += count;
				return;
			}
		}
		else
		{
			append(SpriteCommandType::ShaderMode, { uint32(mode) });
			m_mode = mode;
		}
		append(SpriteCommandType::Draw, { count });
	}

	void CSpriteD3D11T::setTexture(uint32 slot, const Texture& texture)
	{
		if (slot > 1 || texture.id() == m_boundTextures[slot])
			return;
		// The command stores the id alone; this copy keeps the texture until the queue is finished
		// with it, even if the caller drops its own.
		m_keepTextures.push_back(texture);
		append(SpriteCommandType::Texture, { texture.id(), slot });
		m_boundTextures[slot] = texture.id();
	}

	TextureFormat CSpriteD3D11T::formatOf(const Texture& texture)
	{
		// Consecutive sprites mostly share a texture: one lookup for the run.
		if (texture.id() != m_formatID)
		{
			m_formatID = texture.id();
			m_format = texture.format();
		}
		return m_format;
	}

	// Looks at geometry only: state changes and constant uploads may still be waiting in the
	// queue.
	bool CSpriteD3D11T::isEmpty() const
	{
		return m_vertexPos == 0;
	}

	// ---- Replay ----

	namespace
	{
		// Where a Draw's indices are whole rectangles of four vertices each, laid one after another as the quad
		// writer lays them (top left, top right, bottom left, bottom right) with one colour and texture coordinates
		// that follow the axes: their first vertex; else NoQuadRun. Such a rectangle's attributes are the same on
		// either diagonal, so a quad gives the pixels of its two triangles.
		uint32 QuadRunAt(const uint16* indices, uint32 count, const SpriteVertex* vertices, uint32 vertexCount, uint32 none)
		{
			if (count == 0 || count % 6 != 0)
				return none;
			const uint32 first = indices[0];
			// Checked before any vertex is read, and in 64 bits so that the sum cannot wrap.
			if (uint64(first) + uint64(count / 6) * 4 > vertexCount)
				return none;
			for (uint32 q = 0, b = first; q < count; q += 6, b += 4)
			{
				const uint16* i = indices + q;
				// For b = 8 the six indices must be 8, 9, 10, 10, 9, 11, and the next rectangle
				// has to start at 12. A gap or another order sends the whole draw back to
				// triangles.
				if (i[0] != b || i[1] != b + 1 || i[2] != b + 2 || i[3] != b + 2 || i[4] != b + 1 || i[5] != b + 3)
					return none;
				const SpriteVertex* v = vertices + b;
				if (v[0].pos.y != v[1].pos.y || v[2].pos.y != v[3].pos.y || v[0].pos.x != v[2].pos.x || v[1].pos.x != v[3].pos.x ||
					v[0].tex.y != v[1].tex.y || v[2].tex.y != v[3].tex.y || v[0].tex.x != v[2].tex.x || v[1].tex.x != v[3].tex.x ||
					v[0].color != v[1].color || v[0].color != v[2].color || v[0].color != v[3].color)
					return none;
			}
			return first;
		}
	}

	// A request for quads has no effect without a device whose backend supports them.
	void CSpriteD3D11T::setQuads(bool use)
	{
		m_quads = use && m_device && m_device->backend().supportsQuads();
	}

	// Splits a run into pieces that are drawn by separate calls, leaves out rectangles wholly
	// outside the target, and keeps those inside it apart from those crossing its edge. Inside,
	// Inside, Outside, Inside, Over gives pieces of 2, 1 and 1. With nothing visible, pieces is 0
	// and the replay draws nothing for the run.
	void CSpriteD3D11T::cutQuadRun(QuadRun& run, const SpriteVertex* vertices, const Mat3x2& t)
	{
		run.piece = uint32(m_quadPieces.size());
		// Under a rotation or shear the rectangles are not the rasteriser's rectangles: one piece.
		if (t._12 != 0.0f || t._21 != 0.0f)
		{
			m_quadPieces.push_back({ run.first, run.quads });
			run.pieces = 1;
			return;
		}
		enum class Place { Outside, Inside, Over };
		// Starting as Outside makes the first visible rectangle open a new piece; otherwise it
		// could extend the last piece of the run before it.
		Place last = Place::Outside;
		const SpriteVertex* v = vertices + run.first;
		for (uint32 q = 0; q < run.quads; ++q, v += 4)
		{
			// The top left and bottom right corners in the target's pixels, as the vertex program maps them.
			const float ax = v[0].pos.x * t._11 + t._31, bx = v[3].pos.x * t._11 + t._31;
			const float ay = v[0].pos.y * t._22 + t._32, by = v[3].pos.y * t._22 + t._32;
			// A negative scale swaps the corners, so they are put in order before the comparison
			// with the target.
			const float x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
			// NaN corners compare false everywhere: such a rectangle keeps its call, drawn as it was.
			Place place = Place::Over;
			if (x1 <= 0.0f || y1 <= 0.0f || x0 >= m_targetWidth || y0 >= m_targetHeight)
				place = Place::Outside;
			else if (x0 >= 0.0f && y0 >= 0.0f && x1 <= m_targetWidth && y1 <= m_targetHeight)
				place = Place::Inside;
			if (place == Place::Outside)
			{
				last = place;
				continue;
			}
			if (place == last)
				++m_quadPieces.back().quads;
			else
				m_quadPieces.push_back({ run.first + q * 4, 1 });
			last = place;
		}
		run.pieces = uint32(m_quadPieces.size()) - run.piece;
	}

	// Looks ahead from a NextBatch to the next one and records one QuadRun for each Draw, in
	// order, including draws that stay triangles, since flush finds the entry by the draw's
	// number. Transform, fill mode and shader start from what has been replayed so far and follow
	// the commands between the draws.
	void CSpriteD3D11T::findQuadRuns(std::size_t command, const BatchStart& start, uint32 vertexCount, bool solid, bool custom)
	{
		m_quadRuns.clear();
		m_quadPieces.clear();
		Mat3x2 transform = m_replayTransform;
		uint32 offset = 0;
		for (std::size_t i = command + 1; i < m_commands.size() && m_commands[i].type != SpriteCommandType::NextBatch; ++i)
		{
			const SpriteCommand& c = m_commands[i];
			const auto& p = c.payload;
			switch (c.type)
			{
			case SpriteCommandType::Transform:
				transform = Mat3x2{ Float(p[0]), Float(p[1]), Float(p[2]), Float(p[3]), Float(p[4]), Float(p[5]) };
				break;
			case SpriteCommandType::RasterizerState:
				// A wireframe quad has no diagonal.
				solid = RasterizerState(c.payload[0], int32(c.payload[1])).fillMode() != 2;
				break;
			case SpriteCommandType::ShaderMode:
				custom = false;
				break;
			case SpriteCommandType::CustomPixelShader:
				// A user's program may read which primitive it shades.
				custom = true;
				break;
			case SpriteCommandType::Draw:
			{
				QuadRun& run = m_quadRuns.emplace_back(QuadRun{ m_quads && solid && !custom
						? QuadRunAt(m_indices.data() + start.index + offset, c.payload[0], m_vertices.data() + start.vertex, vertexCount, NoQuadRun)
						: NoQuadRun, c.payload[0] / 6 });
				if (run.first != NoQuadRun)
					cutQuadRun(run, m_vertices.data() + start.vertex, transform);
				// Counted for triangle draws as well, so that the next draw's indices are found in
				// the right place.
				offset += c.payload[0];
				break;
			}
			default:
				break;
			}
		}
	}

	// Copies batch k to the GPU and reports where it landed. It must run when its NextBatch is
	// replayed, because findQuadRuns starts from the state of that moment. It returns false when a
	// buffer cannot be mapped, and the batch's draws are then skipped.
	bool CSpriteD3D11T::uploadBatch(std::size_t k, std::size_t command, bool solid, bool custom, uint32& baseVertex, uint32& firstIndex)
	{
		const BatchStart start = m_batches[k];
		// A batch ends where the next begins; the last one ends at the current write positions.
		const BatchStart end = k + 1 < m_batches.size() ? m_batches[k + 1] : BatchStart{ m_vertexPos, m_indexPos };
		const uint32 nv = end.vertex - start.vertex, ni = end.index - start.index;
		findQuadRuns(command, start, nv, solid, custom);

		// Writes go past what earlier draws read; a wrap starts the ring over in fresh storage.
		auto map = [this](const gpu::BufferPtr& buffer, uint32& cursor, uint32 capacity, uint32 count) -> uint8* {
			gpu::MapMode mode = gpu::MapMode::WriteNoOverwrite;
			// With 32768 vertices of room and the cursor at 32000, a batch of 1000 does not fit:
			// the buffer is discarded and writing starts again at 0. The cursors are carried from
			// frame to frame.
			if (cursor + count > capacity)
			{
				mode = gpu::MapMode::WriteDiscard;
				cursor = 0;
			}
			void* mapped = nullptr;
			return m_context->Map(buffer, mode, mapped) ? static_cast<uint8*>(mapped) : nullptr;
		};
		if (ni != 0)
		{
			uint8* mapped = map(m_indexBuffer, m_gpuIndexCursor, BatchIndices, ni);
			if (!mapped)
				return false;
			std::memcpy(mapped + std::size_t(m_gpuIndexCursor) * sizeof(uint16), m_indices.data() + start.index, std::size_t(ni) * sizeof(uint16));
			m_context->Unmap(m_indexBuffer);
		}
		// Read after mapping, because a wrap may just have set the cursor to 0.
		firstIndex = m_gpuIndexCursor;
		m_gpuIndexCursor += ni;
		if (nv != 0)
		{
			uint8* mapped = map(m_vertexBuffer, m_gpuVertexCursor, BatchVertices, nv);
			if (!mapped)
				return false;
			SpriteVertex* out = reinterpret_cast<SpriteVertex*>(mapped) + m_gpuVertexCursor;
			const SpriteVertex* in = m_vertices.data() + start.vertex;
			std::memcpy(out, in, std::size_t(nv) * sizeof(SpriteVertex));
			// A quad goes round its corners: the bottom two change places. Only its own run reads them.
			for (const QuadRun& run : m_quadRuns)
			{
				if (run.first == NoQuadRun)
					continue;
				for (uint32 v = run.first, last = run.first + run.quads * 4; v < last; v += 4)
				{
					// Read from the CPU copy: taking both from the output would lose one corner,
					// and the mapped memory is opened for writing only. The CPU array keeps its
					// order, which matters as keepFlushedFrame copies it later.
					out[v + 2] = in[v + 3];
					out[v + 3] = in[v + 2];
				}
			}
			m_context->Unmap(m_vertexBuffer);
		}
		baseVertex = m_gpuVertexCursor;
		m_gpuVertexCursor += nv;
		return true;
	}

	// Sends the whole block for any change: floats 0 to 7 are the transform's two rows and 8 to 11
	// the colour transform.
	void CSpriteD3D11T::uploadConstants()
	{
		m_constants.update(m_constantData, sizeof(m_constantData));
	}

	// Text uses the sprite vertex program, and under a stencil mode the sprite's stencil program
	// too. The custom modes bind nothing and leave the current programs in place. flush has
	// already checked that the shader service exists.
	void CSpriteD3D11T::applyShaderMode(SpriteShaderMode mode, bool stencil)
	{
		ITovelShader* shaders = TovelEngine::GetShader();
		switch (mode)
		{
		case SpriteShaderMode::Shape:
			shaders->setVertexShader(m_nameShape);
			shaders->setPixelShader(stencil ? m_nameShapeStencil : m_nameShape);
			break;
		case SpriteShaderMode::Sprite:
			shaders->setVertexShader(m_nameSprite);
			shaders->setPixelShader(stencil ? m_nameSpriteStencil : m_nameSprite);
			break;
		case SpriteShaderMode::Font:
			shaders->setVertexShader(m_nameSprite);
			shaders->setPixelShader(stencil ? m_nameSpriteStencil : m_nameFont);
			break;
		default:
			break;
		}
	}

	// Keeps a copy of the replayed frame for repeatsLastFlush, limited to the used part of the
	// vertex and index arrays. It has to run before the resets, which clear the queue and the
	// positions.
	void CSpriteD3D11T::keepFlushedFrame(int32 draws)
	{
		FlushedFrame& f = m_flushed;
		f.valid = true;
		f.draws = draws;
		f.commands = m_commands;
		f.vertices.assign(m_vertices.begin(), m_vertices.begin() + m_vertexPos);
		f.indices.assign(m_indices.begin(), m_indices.begin() + m_indexPos);
		f.batches = m_batches;
		f.constantPool = m_constantPool;
		f.constantBuffers = m_constantBuffers;
	}

	// Tells whether the queued frame is identical to the last one replayed, so it has to be asked
	// before flush or discardFrame clears the queue. Textures are compared by the ids in the
	// commands; their pixels are not looked at.
	bool CSpriteD3D11T::repeatsLastFlush() const
	{
		const FlushedFrame& f = m_flushed;
		if (!f.valid)
			return false;
		// An empty frame draws nothing whatever state it sets.
		if (isEmpty() || f.vertices.empty())
			return isEmpty() && f.vertices.empty();
		const auto sameCommand = [](const SpriteCommand& a, const SpriteCommand& b) { return a.type == b.type && a.payload == b.payload; };
		const auto sameBatch = [](const BatchStart& a, const BatchStart& b) { return a.vertex == b.vertex && a.index == b.index; };
		// memcmp may not be handed the null data of an empty vector.
		const auto sameBytes = [](const void* a, const void* b, std::size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; };
		// The sizes are compared first, so that the byte comparisons do not read past the end of
		// the shorter array.
		return m_vertexPos == f.vertices.size() && m_indexPos == f.indices.size() &&
			sameBytes(m_vertices.data(), f.vertices.data(), f.vertices.size() * sizeof(SpriteVertex)) &&
			sameBytes(m_indices.data(), f.indices.data(), f.indices.size() * sizeof(uint16)) &&
			std::equal(m_commands.begin(), m_commands.end(), f.commands.begin(), f.commands.end(), sameCommand) &&
			std::equal(m_batches.begin(), m_batches.end(), f.batches.begin(), f.batches.end(), sameBatch) &&
			m_constantPool.size() == f.constantPool.size() &&
			sameBytes(m_constantPool.data(), f.constantPool.data(), f.constantPool.size() * sizeof(ConstantRow)) &&
			m_constantBuffers == f.constantBuffers;
	}

	// Scans the queue for state that depends on the target's alpha, a depth or stencil buffer, or
	// a custom shader. Commands count even if no draw follows them, so the answer may be true for
	// a frame that would not have needed it.
	bool CSpriteD3D11T::needsOwnTarget() const
	{
		// Direct3D's factors of the target's alpha: DEST_ALPHA, INV_DEST_ALPHA, SRC_ALPHA_SAT.
		const auto readsTargetAlpha = [](uint32 factor) { return factor == 7 || factor == 8 || factor == 11; };
		for (const SpriteCommand& c : m_commands)
		{
			const auto& p = c.payload;
			switch (c.type)
			{
			case SpriteCommandType::BlendState:
			{
				const BlendState b(p[0], 0);
				// Blend factors matter only while blending is enabled, but alpha to coverage
				// counts by itself.
				if (b.alphaToCoverage() || (b.enable() && (readsTargetAlpha(b.srcBlend()) || readsTargetAlpha(b.destBlend()))))
					return true;
				break;
			}
			case SpriteCommandType::DepthStencilState:
				if (DepthState(p[0], 0).enable() || StencilState(p[1], 0).enable())
					return true;
				break;
			case SpriteCommandType::CustomPixelShader:
				return true;
			default:
				break;
			}
		}
		return false;
	}

	// Drops the queued frame instead of replaying it, meant for one that repeatsLastFlush has
	// found equal. An empty frame goes through compactCommands, so constant uploads waiting in it
	// still reach a later replay.
	void CSpriteD3D11T::discardFrame()
	{
		reclaimGlyphRows();
		if (isEmpty())
		{
			compactCommands();
			return;
		}
		resetRenderState();
		resetBuffers();
		// The frame on screen is this one: its draw calls count as they did.
		reportDrawCalls(m_flushed.draws);
	}

	void CSpriteD3D11T::reportDrawCalls(int32 draws)
	{
		if (ITovelProfiler* profiler = TovelEngine::GetProfiler())
			profiler->addDrawCalls2D(draws);
	}

	// Replays the queue in order, remembers the frame if it was drawn completely, and starts an
	// empty queue with the same state. If the graphics, shader or texture service or the context
	// is absent, the frame is dropped without drawing and the next one cannot match it.
	void CSpriteD3D11T::flush()
	{
		if (isEmpty())
		{
			reclaimGlyphRows();
			compactCommands();
			// Recorded as a valid frame without geometry, so that another empty frame is
			// recognised as a repetition.
			m_flushed = FlushedFrame{};
			m_flushed.valid = true;
			return;
		}
		ITovelGraphics* graphics = TovelEngine::GetGraphics();
		ITovelShader* shaders = TovelEngine::GetShader();
		ITovelTexture* textures = TovelEngine::GetTexture();
		int32 draws = 0;
		if (graphics && shaders && textures && m_context)
		{
			graphics->setInputLayout(m_layout);
			shaders->setConstantBuffer(ShaderStage::Vertex, 0, m_constants);
			const Size size = graphics->getResolution();
			m_targetWidth = float(size.width);
			m_targetHeight = float(size.height);
			const uint32 stride = sizeof(SpriteVertex), offset = 0;
			m_context->IASetVertexBuffers(0, 1, &m_vertexBuffer, &stride, &offset);
			m_context->IASetIndexBuffer(m_indexBuffer, IndexFormatR16, 0);

			uint32 firstIndex = 0, baseVertex = 0, draw = 0;
			bool stencil = false, mapped = false, complete = true, solid = true, custom = false;
			std::size_t batch = 0, constantBuffer = 0;
			for (std::size_t i = 0; i < m_commands.size(); ++i)
			{
				const SpriteCommand& c = m_commands[i];
				const auto& p = c.payload;
				switch (c.type)
				{
				case SpriteCommandType::NextBatch:
					// The upload happens here, not before the loop, since a later batch may wrap
					// the ring over the space of an earlier one, whose draws must have been issued
					// by then.
					mapped = batch < m_batches.size() && uploadBatch(batch, i, solid, custom, baseVertex, firstIndex);
					complete &= mapped;
					++batch;
					// m_quadRuns is rebuilt for each batch, so the count of its draws starts over.
					draw = 0;
					break;
				case SpriteCommandType::Draw:
					// The draws of a batch that could not be uploaded are skipped.
					if (mapped)
					{
						// A quad run is drawn piece by piece. Both calls add baseVertex, as the
						// batch's indices and run positions count from its own first vertex.
						if (const QuadRun run = draw < m_quadRuns.size() ? m_quadRuns[draw] : QuadRun{}; run.first != NoQuadRun)
						{
							for (uint32 k = run.piece; k < run.piece + run.pieces; ++k)
								m_context->DrawQuads(m_quadPieces[k].quads * 4, baseVertex + m_quadPieces[k].first);
						}
						else
							m_context->DrawIndexed(p[0], firstIndex, int32(baseVertex));
						// Counts the Draw command once, however many pieces its run was cut into.
						++draws;
					}
					++draw;
					// Advanced for skipped draws and quad runs as well, because their indices
					// still take up room in the batch.
					firstIndex += p[0];
					break;
				case SpriteCommandType::Transform:
				{
					const Mat3x2 t{ Float(p[0]), Float(p[1]), Float(p[2]), Float(p[3]), Float(p[4]), Float(p[5]) };
					// Kept in pixel units for cutQuadRun, which tests corners against the target's
					// size rather than in clip space.
					m_replayTransform = t;
					// Takes pixels to clip space with y pointing up. On a target 800 wide, x = 400
					// becomes 400 * 2 / 800 - 1 = 0, and y = 0 becomes 1, the top edge.
					const Mat3x2 screen{ 2.0f / m_targetWidth, 0.0f, 0.0f, -2.0f / m_targetHeight, 0.0f, 0.0f };
					const Mat3x2 m = t * screen * Mat3x2::Translate(-1.0f, 1.0f);
					// Stored by output coordinate: the first four floats hold the factors for x,
					// the next four those for y.
					const float rows[8] = { m._11, m._21, m._31, 0.0f, m._12, m._22, m._32, 0.0f };
					std::memcpy(m_constantData, rows, sizeof(rows));
					uploadConstants();
					break;
				}
				case SpriteCommandType::ColorTransform:
					for (int i = 0; i < 4; ++i)
						m_constantData[8 + i] = Float(p[i]);
					uploadConstants();
					break;
				case SpriteCommandType::BlendState:
					graphics->setBlendState(BlendState(p[0], 0));
					break;
				case SpriteCommandType::RasterizerState:
					graphics->setRasterizerState(RasterizerState(p[0], int32(p[1])));
					solid = RasterizerState(p[0], int32(p[1])).fillMode() != 2;
					break;
				case SpriteCommandType::DepthStencilState:
				{
					const DepthStencilState state(DepthState(p[0], 0), StencilState(p[1], 0));
					graphics->setDepthStencilState(state);
					// Remembered for the ShaderMode commands that follow, which choose between the
					// plain and the stencil programs.
					stencil = state.stencil.mode2D() != 0;
					break;
				}
				case SpriteCommandType::StencilValue:
					graphics->setStencilValue(uint8(p[0]));
					break;
				case SpriteCommandType::SamplerState:
					graphics->setPSSamplerState(p[2], SamplerState(p[0], p[1]));
					break;
				case SpriteCommandType::Texture:
					textures->setPS(p[1], p[0]);
					break;
				case SpriteCommandType::ShaderMode:
					applyShaderMode(SpriteShaderMode(p[0]), stencil);
					custom = false;
					break;
				case SpriteCommandType::CustomPixelShader:
					// A custom pixel shader is paired with the sprite vertex program and receives
					// that program's outputs.
					shaders->setVertexShader(m_nameSprite);
					shaders->setPixelShaderID(p[0]);
					custom = true;
					break;
				case SpriteCommandType::ConstantBuffer:
					if (constantBuffer < m_constantBuffers.size())
					{
						// Taken in queue order, which is why the two lists must have the same
						// length and order. The row count becomes bytes by the factor 16.
						ConstantBufferBase& buffer = m_constantBuffers[constantBuffer++];
						shaders->setConstantBuffer(ShaderStage(p[0]), p[1], buffer);
						buffer.update(m_constantPool.data() + p[2], p[3] * 16);
					}
					break;
				case SpriteCommandType::Nop:
					break;
				}
			}
			// A frame drawn in part is never taken for one on screen.
			if (complete)
				keepFlushedFrame(draws);
			else
				m_flushed.valid = false;
		}
		else
		{
			m_flushed.valid = false;
		}
		// Runs after the frame has been copied, as it empties the queue and releases the textures
		// and shaders that were held for it.
		resetRenderState();
		resetBuffers();
		reportDrawCalls(draws);
		// Rows given back before this frame's quads were replayed are free once they have been.
		reclaimGlyphRows();
	}
}
