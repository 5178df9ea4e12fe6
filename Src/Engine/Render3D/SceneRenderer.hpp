#pragma once
#include <memory>
#include <vector>
#include "Camera.hpp"
#include "SceneCommandList.hpp"
#include "../Foundation/Optional.hpp"
#include "../Graphics/InputLayout.hpp"
#include "../Graphics/Shader.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	// Red, green and blue raised to 2.2 (the shaders work in linear light).
	Float4 LinearColor(const ColorF& color, float alpha);

	// What both scene renderers share: recording draws, the per-draw and instance buffers and the replay loop.
	class SceneRenderer
	{
	public:
		static constexpr uint32 PerDrawBytes = 80;
		static constexpr uint32 InstanceWorldBytes = SceneCommandList::MaxInstances * sizeof(Mat4x4);
		static constexpr uint32 InstanceColorBytes = SceneCommandList::MaxInstances * sizeof(Float4);

		explicit SceneRenderer(bool forward);
		virtual ~SceneRenderer();

		// True when nothing was recorded since the last replay.
		bool isEmpty() const { return m_worlds.empty(); }
		SceneCommandList& list() { return m_list; }
		const SceneCommandList& list() const { return m_list; }
		const Camera& camera() const { return m_camera; }
		virtual void setCamera(const Camera& camera, const Size& target);
		void resize(const Size& target);

		// A draw of the whole mesh, or of an index range clamped to the mesh (a range that starts past its
		// end records nothing).
		void recordDraw(const Mesh& mesh, const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color);
		void recordDrawRange(const Mesh& mesh, uint32 startIndex, uint32 indexCount, const Optional<Texture>& texture, const Mat4x4& world,
			const ColorF& color);

	protected:
		struct PerDraw
		{
			Mat4x4 world;
			Float4 color;
		};
		static_assert(sizeof(PerDraw) == PerDrawBytes);

		// Stores the device and context and makes the 3D input layout against the vertex shader.
		bool initRenderer(gpu::Device* device, gpu::Context* context, const char16_t* layoutShader, const Size& resolution);
		// The input layout and vertex buffers b0 (view-projection, uploaded here), b1, b3 and b4.
		void bindGeometry();
		// Walks the commands, resets the list and the arrays and returns the number of draw calls.
		uint32 replay();
		// Colour as the renderer's shaders take it.
		virtual Float4 drawColor(const ColorF& color) const = 0;
		virtual void selectShaders(MeshKind kind) = 0;
		// A command the common loop does not know; true when the shaders must be selected again.
		virtual bool replayCommand(const SceneCommand& command) { return false; }

		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		SceneCommandList m_list;
		InputLayout m_layout;
		Camera m_camera;
		std::vector<Mat4x4> m_worlds;
		std::vector<Float4> m_colors;
		ConstantBufferBase m_viewProjection, m_perDraw, m_instanceWorlds, m_instanceColors;

	private:
		void draw(const SceneCommand& command, uint32& offset);

		// The instance buffers' CPU copies, uploaded whole.
		std::unique_ptr<Mat4x4[]> m_instanceWorldData;
		std::unique_ptr<Float4[]> m_instanceColorData;
	};
}
