/*
 * Replays recorded forward draws, choosing shaders by mesh kind, light type and fog type. Fog,
 * ambient light and light arrive as commands in the same list as the draws; replayCommand applies
 * each one to the CPU copy of a constant buffer and uploads it. selectShaders then reads the light
 * and fog kinds those commands left behind. drawParticles adds camera-facing quads to the list as
 * instances, and renderForward binds the buffers, resets the kinds and starts the replay.
 */
#include "ForwardRenderer.hpp"
#include <algorithm>
#include <array>
#include <bit>
#include "ITovelMesh.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Graphics/GraphicsLinks.hpp"
#include "../Graphics/ITovelShader.hpp"

namespace tvl
{
	namespace
	{
		// Both name lists are indexed by the number of the light or fog type, so their order must
		// follow the enums.
		constexpr const char16_t* LightNames[3] = { u"NoLight", u"DirectionalLight", u"PointLight" };
		constexpr const char16_t* FogNames[5] = { u"NoFog", u"LinearFog", u"ExponentialFog", u"SquaredExponentialFog", u"HeightFog" };

		// Vertex programs by mesh kind 1-4 and light type; pixel programs by textured or not and fog type.
		struct ShaderNames
		{
			std::array<std::array<String, 3>, 4> vertex;
			std::array<std::array<String, 5>, 2> pixel;

			ShaderNames()
			{
				// Joining family and suffix gives names such as TexturedMeshForward_PointLight for
				// vertex programs and MeshForward_LinearFog for pixel programs.
				const char16_t* families[4] = { u"MeshForward_", u"TexturedMeshForward_", u"MeshForwardInstancing_", u"TexturedMeshForwardInstancing_" };
				for (uint32 k = 0; k < 4; ++k)
				{
					for (uint32 l = 0; l < 3; ++l)
						vertex[k][l] = String(families[k]) + LightNames[l];
				}
				for (uint32 f = 0; f < 5; ++f)
				{
					pixel[0][f] = String(u"MeshForward_") + FogNames[f];
					pixel[1][f] = String(u"TexturedMeshForward_") + FogNames[f];
				}
			}
		};

		const ShaderNames& Names()
		{
			// Built on first use and kept, so selecting shaders creates no strings during a
			// replay.
			static const ShaderNames names;
			return names;
		}
	}

	ForwardRenderer::ForwardRenderer() : SceneRenderer(true)
	{
		m_light.setSize(sizeof(LightBuffer));
		m_cameraFog.setSize(sizeof(CameraFogBuffer));
	}

	bool ForwardRenderer::init(gpu::Device* device, gpu::Context* context, const Size& resolution)
	{
		return initRenderer(device, context, u"MeshForward_NoLight", resolution);
	}

	// Keeps the colour's own alpha, where the deferred renderer sets it to 1.
	Float4 ForwardRenderer::drawColor(const ColorF& color) const
	{
		return LinearColor(color, float(color.a));
	}

	void ForwardRenderer::selectShaders(MeshKind kind)
	{
		static const String none;
		const ShaderNames& names = Names();
		const uint32 light = uint32(m_lightKind), fog = uint32(m_fogKind);
		// Both start as the empty name, which stays in place for an unlisted kind or a light or
		// fog number outside the tables.
		const String* vertex = &none;
		const String* pixel = &none;
		switch (kind)
		{
		case MeshKind::Mesh:
		case MeshKind::TexturedMesh:
		case MeshKind::MeshInstancing:
		case MeshKind::TexturedMeshInstancing:
		{
			// Kinds 1 to 4 become rows 0 to 3. The odd rows are the textured ones, so k % 2 picks
			// the pixel family: TexturedMeshInstancing is 4, giving k = 3 and pixel row 1.
			const uint32 k = uint32(kind) - 1;
			if (light < 3)
				vertex = &names.vertex[k][light];
			if (fog < 5)
				pixel = &names.pixel[k % 2][fog];
			break;
		}
		case MeshKind::Particle:
		case MeshKind::ParticleInstancing:
		{
			// Particles ignore the light type and use the textured pixel programs, so fog still
			// applies to them.
			static const String particle[2] = { u"Particle", u"ParticleInstancing" };
			vertex = &particle[kind == MeshKind::ParticleInstancing ? 1 : 0];
			if (fog < 5)
				pixel = &names.pixel[1][fog];
			break;
		}
		}
		ITovelShader* shaders = TovelEngine::GetShader();
		shaders->setVertexShader(*vertex);
		shaders->setPixelShader(*pixel);
	}

	// Returns true just when the command replaced the light or fog kind, which is what
	// selectShaders depends on. An ambient change only alters constants, and an unknown command or
	// a bad index changes nothing; both give false.
	bool ForwardRenderer::replayCommand(const SceneCommand& command)
	{
		const auto& p = command.payload;
		switch (command.type)
		{
		case SceneCommandType::SetFog:
		{
			// The payload holds an index into the list's fog table, not the fog itself; SetLight
			// does the same with the light table.
			if (p[0] >= m_list.fogs().size())
				return false;
			const Fog& fog = m_list.fogs()[p[0]];
			m_fogKind = fog.type;
			m_cameraFogData.fogColor = LinearColor(fog.color, float(fog.color.a));
			m_cameraFogData.fogParameters = Float4{ float(fog.parameters[0]), float(fog.parameters[1]), float(fog.parameters[2]), float(fog.parameters[3]) };
			m_cameraFog.update(&m_cameraFogData, sizeof(CameraFogBuffer));
			return true;
		}
		case SceneCommandType::SetAmbientLight:
		{
			// The payload carries the bits of floats: 0x3F000000 means 0.5, where a plain
			// conversion would give 1056964608.
			const ColorF ambient(std::bit_cast<float>(p[0]), std::bit_cast<float>(p[1]), std::bit_cast<float>(p[2]), 1.0);
			m_lightData.ambient = LinearColor(ambient, 1.0f);
			m_light.update(&m_lightData, sizeof(LightBuffer));
			return false;
		}
		case SceneCommandType::SetLight:
		{
			if (p[0] >= m_list.lights().size())
				return false;
			const Light& light = m_list.lights()[p[0]];
			// The type is kept for selectShaders. The branches below fill just the fields of that
			// type, so those of the other type keep their last values, and NoLight changes none.
			m_lightKind = light.type;
			if (light.type == LightType::DirectionalLight)
			{
				const Float3 d = ToFloat3(light.direction);
				m_lightData.direction = Float4{ d.x, d.y, d.z, 0.0f };
				m_lightData.directionalColor = LinearColor(light.color, 0.0f);
			}
			else if (light.type == LightType::PointLight)
			{
				const Float3 position = ToFloat3(light.position), a = ToFloat3(light.attenuation);
				m_lightData.position = Float4{ position.x, position.y, position.z, 0.0f };
				m_lightData.attenuation = Float4{ a.x, a.y, a.z, 0.0f };
				m_lightData.pointColor = LinearColor(light.color, 0.0f);
			}
			m_light.update(&m_lightData, sizeof(LightBuffer));
			return true;
		}
		default:
			return false;
		}
	}

	void ForwardRenderer::drawParticles(const Mesh& mesh, const std::vector<Particle>& particles, uint32 start, uint32 count, const Texture& texture)
	{
		const std::size_t n = particles.size();
		if (start >= n)
			return;
		// Cuts the count to the particles that exist: with 100 of them, start 90 and count 50
		// leave 10. The early return above keeps n - start from wrapping around.
		count = uint32(std::min<std::size_t>(count, n - start));
		m_list.setMesh(mesh);
		m_list.setTexture(0, texture);
		m_list.setMeshKind(MeshKind::Particle);

		// Each quad's x and y axes follow the camera's right and up.
		const Mat4x4& inverseView = m_camera.inverseView();
		// Worlds and colours grow together, and the same index addresses both; the instances of
		// this draw are appended after those recorded earlier.
		const std::size_t first = m_worlds.size();
		m_worlds.resize(first + count);
		m_colors.resize(first + count);
		for (uint32 i = 0; i < count; ++i)
		{
			const Particle& particle = particles[start + i];
			Mat4x4& world = m_worlds[first + i];
			for (int c = 0; c < 4; ++c)
			{
				// Rows 0 and 1 are the quad's axes scaled by the particle's size; row 2 keeps its
				// length because the quad is flat. The camera is read now, so a setCamera after
				// this call does not turn these particles.
				world.m[0][c] = particle.scaleX * inverseView.m[0][c];
				world.m[1][c] = particle.scaleY * inverseView.m[1][c];
				world.m[2][c] = inverseView.m[2][c];
			}
			world.m[3][0] = particle.position.x;
			world.m[3][1] = particle.position.y;
			world.m[3][2] = particle.position.z;
			world.m[3][3] = particle.position.w;
			// Stored as given, without passing through drawColor.
			m_colors[first + i] = particle.color;
		}
		ITovelMesh* meshes = TovelEngine::GetMesh();
		// Without a mesh component the draw is recorded with an index count of 0.
		m_list.drawInstances(meshes ? meshes->indexCount(mesh.id()) : 0, count);
	}

	void ForwardRenderer::renderForward()
	{
		if (isEmpty())
			return;
		bindGeometry();
		ITovelShader* shaders = TovelEngine::GetShader();
		shaders->setConstantBuffer(ShaderStage::Vertex, 2, m_light);
		shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_cameraFog);
		// Uploaded with the SetFog every list starts with.
		const Float3 eye = ToFloat3(m_camera.position);
		m_cameraFogData.cameraPosition = Float4{ eye.x, eye.y, eye.z, 0.0f };
		// The kinds left by an earlier replay would otherwise choose the shaders until this list
		// sets its own light and fog.
		m_lightKind = LightType::NoLight;
		m_fogKind = FogType::NoFog;
		graphics::ReportDrawCallsForward(replay());
	}
}
