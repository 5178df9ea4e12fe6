/*
 * Records 3D draws as a command list with two side arrays, one world matrix and one colour per
 * draw, and plays them back later on the GPU context. recordDrawRange() appends to the list and
 * both arrays together; replay() walks the commands while draw() takes array entries in recording
 * order through a running offset, so list and arrays must stay in step. Shader choice, colour
 * conversion and extra commands go to a derived renderer through virtual calls. bindGeometry()
 * uploads the view-projection matrix, so the camera has to be set before it.
 */
#include "SceneRenderer.hpp"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "ITovelMesh.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Graphics/ITovelGraphics.hpp"
#include "../Graphics/ITovelShader.hpp"
#include "../Graphics/ITovelTexture.hpp"
#include "../../Platform/Gpu/GpuDevice.hpp"

namespace tvl
{
	namespace
	{
		// 1 to 3, 2 to 4, 5 to 6; other kinds stay.
		MeshKind InstancedKind(MeshKind kind)
		{
			switch (kind)
			{
			case MeshKind::Mesh: return MeshKind::MeshInstancing;
			case MeshKind::TexturedMesh: return MeshKind::TexturedMeshInstancing;
			case MeshKind::Particle: return MeshKind::ParticleInstancing;
			default: return kind;
			}
		}
	}

	// The alpha argument is used as passed and the alpha held in color is dropped. A channel of
	// 0.5 becomes about 0.218.
	Float4 LinearColor(const ColorF& color, float alpha)
	{
		const ColorF linear = color.gamma(1.0 / 2.2);
		return Float4{ float(linear.r), float(linear.g), float(linear.b), alpha };
	}

	// The CPU copies have MaxInstances entries because draw() uploads the whole buffer size,
	// however few instances it fills.
	SceneRenderer::SceneRenderer(bool forward)
		: m_list(forward), m_instanceWorldData(std::make_unique<Mat4x4[]>(SceneCommandList::MaxInstances)),
		  m_instanceColorData(std::make_unique<Float4[]>(SceneCommandList::MaxInstances))
	{
		m_viewProjection.setSize(sizeof(Mat4x4));
		m_perDraw.setSize(PerDrawBytes);
		m_instanceWorlds.setSize(InstanceWorldBytes);
		m_instanceColors.setSize(InstanceColorBytes);
	}

	SceneRenderer::~SceneRenderer() = default;

	bool SceneRenderer::initRenderer(gpu::Device* device, gpu::Context* context, const char16_t* layoutShader, const Size& resolution)
	{
		m_device = device;
		m_context = context;
		ITovelShader* shaders = TovelEngine::GetShader();
		if (!shaders)
			return false;
		// The byte offsets are running sums: a position takes 3 floats or 12 bytes, so the normal
		// starts at 12 and the texture coordinate at 12 + 12 = 24.
		const std::vector<InputElementDesc> elements = {
			{ "POSITION", 0, gpu::Format::R32G32B32_FLOAT, 0, 0, 0, 0 },
			{ "NORMAL", 0, gpu::Format::R32G32B32_FLOAT, 0, 12, 0, 0 },
			{ "TEXCOORD", 0, gpu::Format::R32G32_FLOAT, 0, 24, 0, 0 },
		};
		m_layout = InputLayout(elements, shaders->getVertexShader(layoutShader));
		if (m_layout.isEmpty())
			return false;
		m_camera.set(m_camera, resolution);
		m_list.reset();
		return true;
	}

	void SceneRenderer::setCamera(const Camera& camera, const Size& target)
	{
		m_camera.set(camera, target);
	}

	void SceneRenderer::resize(const Size& target)
	{
		m_camera.updateProjection(target);
	}

	void SceneRenderer::recordDraw(const Mesh& mesh, const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color)
	{
		// The clamp gives the whole index count.
		recordDrawRange(mesh, 0, 0xFFFFFFFFu, texture, world, color);
	}

	void SceneRenderer::recordDrawRange(const Mesh& mesh, uint32 startIndex, uint32 indexCount, const Optional<Texture>& texture,
		const Mat4x4& world, const ColorF& color)
	{
		ITovelMesh* meshes = TovelEngine::GetMesh();
		const uint32 total = meshes ? meshes->indexCount(mesh.id()) : 0;
		// A null mesh interface gives a total of 0 and ends here too. Returning before the pushes
		// matters, since a matrix without its draw would shift the entries of later draws. With 36
		// indices, start 30 and count 0xFFFFFFFF leave 6.
		if (startIndex >= total)
			return;
		// Compared against what is left, so that start + count cannot wrap.
		indexCount = std::min(indexCount, total - startIndex);
		m_worlds.push_back(world);
		m_colors.push_back(drawColor(color));
		m_list.setMesh(mesh);
		if (texture)
		{
			m_list.setMeshKind(MeshKind::TexturedMesh);
			m_list.setTexture(0, *texture);
		}
		else
		{
			m_list.setMeshKind(MeshKind::Mesh);
		}
		m_list.draw(startIndex, indexCount);
	}

	void SceneRenderer::bindGeometry()
	{
		ITovelGraphics* graphics = TovelEngine::GetGraphics();
		ITovelShader* shaders = TovelEngine::GetShader();
		graphics->setInputLayout(m_layout);
		shaders->setConstantBuffer(ShaderStage::Vertex, 0, m_viewProjection);
		shaders->setConstantBuffer(ShaderStage::Vertex, 1, m_perDraw);
		shaders->setConstantBuffer(ShaderStage::Vertex, 3, m_instanceWorlds);
		shaders->setConstantBuffer(ShaderStage::Vertex, 4, m_instanceColors);
		m_viewProjection.update(&m_camera.viewProjection(), sizeof(Mat4x4));
	}

	uint32 SceneRenderer::replay()
	{
		ITovelGraphics* graphics = TovelEngine::GetGraphics();
		ITovelMesh* meshes = TovelEngine::GetMesh();
		ITovelTexture* textures = TovelEngine::GetTexture();
		uint32 offset = 0, draws = 0;
		uint32 kind = 0, bound = 0;
		bool reselect = false;
		for (const SceneCommand& c : m_list.commands())
		{
			const auto& p = c.payload;
			switch (c.type)
			{
			case SceneCommandType::Separator:
				break;
			case SceneCommandType::SetMesh:
				meshes->setBuffers(p[0]);
				break;
			case SceneCommandType::SetBlendState:
				graphics->setBlendState(BlendState(p[0], 0));
				break;
			case SceneCommandType::SetRasterizerState:
				graphics->setRasterizerState(RasterizerState(p[0], int32(p[1])));
				break;
			case SceneCommandType::SetDepthStencilState:
				graphics->setDepthStencilState(DepthStencilState(DepthState(p[0], 0), StencilState(p[1], 0)));
				break;
			case SceneCommandType::SetStencilValue:
				graphics->setStencilValue(uint8(p[0]));
				break;
			case SceneCommandType::SetSamplerState:
				graphics->setPSSamplerState(p[2], SamplerState(p[0], p[1]));
				break;
			case SceneCommandType::SetTexture:
				textures->setPS(p[1], p[0]);
				break;
			case SceneCommandType::SetMeshKind:
				kind = p[0];
				break;
			case SceneCommandType::Draw:
			{
				// The shader choice waits for the draw because the instance count comes with it:
				// kind 1 with 3 instances selects kind 3. While kind is 0, no shaders are
				// selected.
				const uint32 drawKind = p[2] >= 2 ? uint32(InstancedKind(MeshKind(kind))) : kind;
				if (kind != 0 && (drawKind != bound || reselect))
				{
					selectShaders(MeshKind(drawKind));
					bound = drawKind;
					reselect = false;
				}
				draw(c, offset);
				++draws;
				break;
			}
			default:
				// replayCommand() stands on the left so that it runs even when a reselect is
				// already pending; the other way round, || would skip the command.
				reselect = replayCommand(c) || reselect;
				break;
			}
		}
		m_list.reset();
		m_worlds.clear();
		m_colors.clear();
		return draws;
	}

	// offset is the first unused array entry and moves on by the instances drawn: counts of 1, 3
	// and 1 start at entries 0, 1 and 4.
	void SceneRenderer::draw(const SceneCommand& command, uint32& offset)
	{
		const uint32 start = command.payload[0], count = command.payload[1];
		// The recorded instances own the next entries of both arrays; never read past them.
		const uint32 left = uint32(m_worlds.size()) - std::min(offset, uint32(m_worlds.size()));
		const uint32 instances = std::min({ command.payload[2], SceneCommandList::MaxInstances, left });
		if (instances == 0)
			return;
		// This tests the recorded count, as replay() does when it picks the shaders, so a count of
		// 3 cut to 1 still goes with the instancing shaders.
		if (command.payload[2] < 2)
		{
			PerDraw d{ m_worlds[offset], m_colors[offset] };
			m_perDraw.update(&d, PerDrawBytes);
			m_context->DrawIndexed(count, start, 0);
		}
		else
		{
			std::copy_n(m_worlds.begin() + offset, instances, m_instanceWorldData.get());
			std::copy_n(m_colors.begin() + offset, instances, m_instanceColorData.get());
			m_instanceWorlds.update(m_instanceWorldData.get(), InstanceWorldBytes);
			m_instanceColors.update(m_instanceColorData.get(), InstanceColorBytes);
			m_context->DrawIndexedInstanced(count, instances, start, 0);
		}
		offset += instances;
	}
}
