#pragma once
#include <vector>
#include "ITovelSprite.hpp"
#include "InputLayout.hpp"
#include "SpriteAtlas.hpp"
#include "../Foundation/String.hpp"
#include "../../Platform/Gpu/GpuTypes.hpp"

namespace tvl
{
	// The 2D renderer: geometry and a command list collected over the frame, replayed once by flush.
	class CSpriteD3D11T final : public ITovelSprite
	{
	public:
		static constexpr uint32 BatchVertices = 0x8000;
		static constexpr uint32 BatchIndices = 0x40000;
		static constexpr uint32 FrameVertices = 0x100000;
		static constexpr uint32 MaxConstantCount = 4096;

		CSpriteD3D11T();
		~CSpriteD3D11T() override;

		bool init(gpu::Device* device, gpu::Context* context) override;
		bool isEmpty() const override;
		void flush() override;
		bool repeatsLastFlush() const override;
		bool needsOwnTarget() const override;
		void discardFrame() override;
		void setTransform(const Mat3x2& transform) override;
		Mat3x2 getTransform() const override;
		float getTransformScale() const override;
		void setColorTransform(const ColorTransform& color) override;
		ColorTransform getColorTransform() const override;
		void setBlendState(const BlendState& state) override;
		BlendState getBlendState() const override;
		void setRasterizerState(const RasterizerState& state) override;
		RasterizerState getRasterizerState() const override;
		void setDepthStencilState(const DepthStencilState& state) override;
		DepthStencilState getDepthStencilState() const override;
		void setStencilValue(uint8 value) override;
		uint8 getStencilValue() const override;
		void setSamplerState(uint32 slot, const SamplerState& state) override;
		SamplerState getSamplerState(uint32 slot) const override;
		bool setCustomPixelShader(const PixelShader& shader) override;
		void resetCustomPixelShader() override;
		void setConstantBuffer(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer, const float* data, uint32 count) override;

		void addTriangle(const Triangle& triangle, const Color& c0, const Color& c1, const Color& c2) override;
		void addTriangle(const Triangle& triangle, const Color& color) override;
		void addLine(const Float2& begin, const Float2& end, float thickness, const Color& beginColor, const Color& endColor) override;
		void addRect(const FloatRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3) override;
		void addRect(const FloatRect& rect, const Color& color) override;
		void addRectFrame(const FloatRect& rect, float thickness, const Color& color) override;
		void addCircle(const Float2& center, float r, uint32 mode, const Color& color) override;
		void addCircleFrame(const Float2& center, float innerRadius, float thickness, const Color& color) override;
		void addCirclePie(const Float2& center, float r, float startAngle, float angle, const Color& color) override;
		void addCircleArc(const Float2& center, float r, float startAngle, float angle, float thickness, const Color& color) override;
		void addEllipse(const Float2& center, float a, float b, const Color& color) override;
		void addEllipseFrame(const Float2& center, float a, float b, float thickness, const Color& color) override;
		void addQuad(const FloatQuad& quad, const Color& c0, const Color& c1, const Color& c2, const Color& c3) override;
		void addQuad(const FloatQuad& quad, const Color& color) override;
		void addLineString(const Vec2* points, uint16 count, const Optional<Float2>& offset, float thickness, const Color& color, bool closed) override;
		void addPolygon(const std::vector<const Vec2*>& vertices, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color) override;
		void addPolygon(const std::vector<Vec2>& vertices, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color) override;
		void addTexturedRect(const Texture& texture, const FloatRect& rect, const FloatRect& uv, const Color& color) override;
		void addTexturedQuad(const Texture& texture, const FloatQuad& quad, const FloatRect& uv, const Color& color) override;
		void addMesh(const Optional<Texture>& texture, const SpriteMesh& mesh, uint32 firstIndex, uint32 indexCount, const Optional<Float2>& offset,
			const Optional<Color>& color) override;
		void addMesh(const Optional<Texture>& texture, const SpriteMesh& mesh, const Optional<Float2>& offset, const Optional<Color>& color) override;
		const Texture& getCircleTexture() const override;
		const Texture& getBoxShadowTexture() const override;

		// Room for one shape; vertices are numbered from base within the current batch.
		struct Reservation
		{
			bool ok = false;
			SpriteVertex* vertices = nullptr;
			uint16* indices = nullptr;
			uint16 base = 0;
		};
		Reservation reserve(uint32 vertexCount, uint32 indexCount);
		void addDraw(uint32 indexCount, SpriteShaderMode mode);
		void setTexture(uint32 slot, const Texture& texture);

		// Where a batch starts in the frame's arrays.
		struct BatchStart
		{
			uint32 vertex = 0;
			uint32 index = 0;
		};

		// Whether shapes, discs and box shadows draw from the shared atlas where that gives the same pixels (on by
		// default; off, each draws from its own texture or with the shape program, as a reference).
		void setSharedAtlas(bool use) { m_useAtlas = use; }
		// Whether runs of plain rectangles draw as quads where the device takes them (on by default there; off, every
		// draw is indexed triangles, as a reference). Their pixels are the same either way.
		void setQuads(bool use);
		bool quads() const { return m_quads; }
		// Whether textured rectangles leave out their texture's transparent margins where the state makes those
		// draw nothing (on by default; off, every rectangle is drawn whole, as a reference).
		void setTrimming(bool use) { m_trim = use; }
		const Texture& atlasTexture() const { return m_atlasTexture; }
		// A plain font's atlas, still empty, gets a place in the shared one while rows are free for it. Its glyphs
		// are then copied there by copyGlyph (coverage one byte a texel, rows pitch apart). An atlas without a
		// place, or one that lost a glyph, keeps drawing from its own texture.
		void placeGlyphAtlas(const Texture& glyphAtlas);
		bool holdsGlyphAtlas(uint32 glyphAtlasID) const;
		void copyGlyph(const Texture& glyphAtlas, const Rect& region, const uint8* coverage, uint32 pitch);
		// The font's atlas goes (the font was dropped, or its atlas replaced): its place is given back. Its rows are
		// reused only after the frame is flushed, since quads of this frame may still sample them.
		void releaseGlyphAtlas(uint32 glyphAtlasID);
		std::size_t glyphAtlasCount() const { return m_glyphCopies.size(); }
		// Rows of the shared atlas free for glyph atlases now.
		uint32 freeGlyphRows() const;

		// What the tests read.
		const std::vector<SpriteCommand>& commands() const { return m_commands; }
		const std::vector<BatchStart>& batches() const { return m_batches; }
		SpriteShaderMode shaderMode() const { return m_mode; }
		const SpriteVertex* vertices() const { return m_vertices.data(); }
		const uint16* indices() const { return m_indices.data(); }
		uint32 vertexWritePos() const { return m_vertexPos; }
		uint32 indexWritePos() const { return m_indexPos; }
		uint32 gpuVertexCursor() const { return m_gpuVertexCursor; }
		uint32 gpuIndexCursor() const { return m_gpuIndexCursor; }
		const gpu::BufferPtr& gpuVertexBuffer() const { return m_vertexBuffer; }
		const gpu::BufferPtr& gpuIndexBuffer() const { return m_indexBuffer; }
		std::size_t keptTextureCount() const { return m_keepTextures.size(); }
		std::size_t constantPoolSize() const { return m_constantPool.size(); }

	private:
		struct alignas(16) ConstantRow
		{
			float v[4];
		};

		// The circle and box-shadow pictures of the engine archive.
		bool loadTextures();
		void append(SpriteCommandType type, std::initializer_list<uint32> payload = {});
		void appendStatePrefix();
		void resetRenderState();
		void resetBuffers();
		// An empty frame's commands carry over, reduced to the state they leave behind.
		void compactCommands();
		// Copies batch k, whose commands follow commands[command], into the GPU rings, with the vertices of its
		// quad runs in the order quads take; false when a buffer could not be mapped. solid and custom: the fill
		// mode and the program as the replay enters the batch.
		bool uploadBatch(std::size_t k, std::size_t command, bool solid, bool custom, uint32& baseVertex, uint32& firstIndex);
		// Which Draw commands of the batch are runs of rectangles that may be drawn as quads (m_quadRuns), and the
		// pieces they are drawn in.
		void findQuadRuns(std::size_t command, const BatchStart& start, uint32 vertexCount, bool solid, bool custom);
		void uploadConstants();
		void keepFlushedFrame(int32 draws);
		void reportDrawCalls(int32 draws);
		void applyShaderMode(SpriteShaderMode mode, bool stencil);
		TextureFormat formatOf(const Texture& texture);
		// Whether texels of alpha 0 draw nothing with the current state, so that rectangles may leave them out.
		bool trimAllowed() const;
		const Optional<Rect>& visibleTexelsOf(const Texture& texture);
		// Whether the reserved shape may sample the atlas now: no custom program, a linear sampler on slot 0.
		bool atlasAllowed() const;
		// A disc or shadow picture's reserved vertices moved to the atlas (their uv rewritten, the atlas bound);
		// false, leaving them as they were, where the atlas would not give its own texture's pixels.
		bool moveToAtlas(const Texture& texture, uint32 indexCount);
		// A refused shape is logged once.
		void refuseOversized();
		// Bad caller indices are logged once.
		void refuseIndices();
		// Shared by the shapes of four vertices: the quad index table over v[0..3].
		void writeQuad(const SpriteVertex (&v)[4], SpriteShaderMode mode, const Texture* texture);
		void writeTexturedQuad(const Texture& texture, const Float2 (&pos)[4], const FloatRect& uv, const Color& color);
		// n points at angles i·2π/n: inner radii (ia, ib) as even vertices, outer (oa, ob) as odd ones.
		void writeRing(const Float2& center, uint32 n, float ia, float ib, float oa, float ob, const Color& color);
		// The centre and n ring points of radii (a, b).
		void writeFan(const Float2& center, uint32 n, float a, float b, const Color& color);
		template <class VertexAt>
		void writePolygon(std::size_t count, VertexAt vertexAt, const Optional<Float2>& offset, const std::vector<uint16>& indices, const Color& color);
		// The line string's path after dropping near points and splitting sharp corners; false when nothing is drawn.
		bool buildLinePath(const Vec2* points, uint16 count, bool closed);

		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;

		// Render state.
		std::vector<SpriteCommand> m_commands;
		Mat3x2 m_transform = Mat3x2::Identity();
		float m_transformScale = 1.0f;
		ColorTransform m_color{ 1.0f, 1.0f, 0.0f, 0.0f };
		BlendState m_blend = BlendState::AlphaBlend;
		RasterizerState m_rasterizer = RasterizerState::SolidCullNone;
		DepthStencilState m_depthStencil = DepthStencilState::Default2D;
		uint8 m_stencilValue = 0;
		SamplerState m_samplers[2] = { SamplerState::WrapLinear, SamplerState::WrapLinear };
		SpriteShaderMode m_mode = SpriteShaderMode::Shape;
		uint32 m_boundTextures[2] = { 0, 0 };
		std::vector<Texture> m_keepTextures;
		std::vector<PixelShader> m_keepShaders;
		std::vector<ConstantBufferBase> m_constantBuffers;
		std::vector<ConstantRow> m_constantPool;

		// Geometry.
		std::vector<SpriteVertex> m_vertices;
		std::vector<uint16> m_indices;
		uint32 m_vertexPos = 0, m_indexPos = 0;
		uint32 m_batchVertices = 0, m_batchIndices = 0;
		std::vector<BatchStart> m_batches;
		uint32 m_gpuVertexCursor = 0, m_gpuIndexCursor = 0;
		gpu::BufferPtr m_vertexBuffer, m_indexBuffer;
		// Per Draw command of the batch being replayed: the vertex its rectangles start at within the batch, or
		// NoQuadRun where it draws indexed triangles, how many rectangles it has, and which of m_quadPieces draw
		// them. A piece is a range of the run's rectangles drawn by one call: those wholly inside the target, or
		// those over its edges (a call with one of them loses the software rasteriser's rectangle path for all).
		// Rectangles wholly outside the target are in no piece.
		static constexpr uint32 NoQuadRun = ~0u;
		struct QuadRun
		{
			uint32 first = NoQuadRun;
			uint32 quads = 0;
			uint32 piece = 0, pieces = 0;
		};
		struct QuadPiece
		{
			uint32 first = 0;
			uint32 quads = 0;
		};
		std::vector<QuadRun> m_quadRuns;
		std::vector<QuadPiece> m_quadPieces;
		void cutQuadRun(QuadRun& run, const SpriteVertex* vertices, const Mat3x2& transform);
		// The transform as the replay has reached it, and the target's size in its pixels.
		Mat3x2 m_replayTransform = Mat3x2::Identity();
		bool m_quads = false;

		// A copy of what the last flush replayed, to tell a repeated frame exactly.
		struct FlushedFrame
		{
			bool valid = false;
			std::vector<SpriteCommand> commands;
			std::vector<SpriteVertex> vertices;
			std::vector<uint16> indices;
			std::vector<BatchStart> batches;
			std::vector<ConstantRow> constantPool;
			std::vector<ConstantBufferBase> constantBuffers;
			int32 draws = 0;
		};
		FlushedFrame m_flushed;

		InputLayout m_layout;
		Texture m_circleTexture, m_boxShadowTexture;
		SpriteAtlas m_atlas;
		Texture m_atlasTexture;
		bool m_useAtlas = true;
		// The glyph atlases copied into the shared one, by texture ID: the font releases its atlas before the ID
		// can go, so the copy holds no reference that would keep the atlas alive.
		struct GlyphCopy
		{
			uint32 atlas = 0;
			SpriteAtlas::Region region;
			int32 height = 0;
			uint32 top = 0;
			bool whole = false;
		};
		std::vector<GlyphCopy> m_glyphCopies;
		// Runs of rows below the pictures: free ones, sorted, and those given back during this frame.
		struct RowRun
		{
			uint32 first = 0, count = 0;
		};
		std::vector<RowRun> m_freeGlyphRows{ RowRun{ SpriteAtlas::GlyphRows, SpriteAtlas::GlyphRowsEnd - SpriteAtlas::GlyphRows } };
		std::vector<RowRun> m_releasedGlyphRows;
		std::vector<Color> m_glyphRows;
		// The rows given back this frame become free: nothing drawn any more samples them.
		void reclaimGlyphRows();
		gpu::TexturePtr m_atlasGpu;
		// Writes pixels (w x h, tightly packed) into level 0 of the atlas at (x, y).
		bool uploadToAtlas(uint32 x, uint32 y, uint32 w, uint32 h, const Color* pixels);
		// The last reservation: its first vertex in the frame and the number its indices start from.
		uint32 m_reservedVertex = 0;
		uint16 m_reservedBase = 0;
		ConstantBufferBase m_constants;
		float m_constantData[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0 };
		float m_targetWidth = 1.0f, m_targetHeight = 1.0f;

		// Scratch of the line strings, kept so that a steady scene allocates nothing.
		std::vector<Vec2> m_kept, m_path;

		uint32 m_formatID = ~0u;
		TextureFormat m_format = TextureFormat::Unknown;
		bool m_trim = true;
		uint32 m_visibleID = ~0u;
		Optional<Rect> m_visible;
		Size m_visibleSize;
		bool m_oversizeLogged = false;
		bool m_indicesLogged = false;

		// Program names, made once so that the replay allocates nothing.
		String m_nameShape = u"Shape", m_nameShapeStencil = u"ShapeStencil", m_nameSprite = u"Sprite";
		String m_nameSpriteStencil = u"SpriteStencil", m_nameFont = u"Font";
	};
}
