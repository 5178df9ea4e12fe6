#pragma once
#include <array>
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"

namespace tvl
{
	// The names of the values are the shader-name parts of the 3D programs.
	enum class LightType : uint32 { NoLight = 0, DirectionalLight = 1, PointLight = 2 };

	// A directional light's direction points from the lit surface towards the light.
	struct Light
	{
		ColorF color{ 0, 0, 0, 0 };
		Vec3 attenuation;
		Vec3 direction;
		Vec3 position;
		LightType type = LightType::NoLight;

		// An empty slot: every field zero.
		Light() = default;
		Light(const ColorF& color_, const Vec3& attenuation_, const Vec3& direction_, const Vec3& position_, LightType type_)
			: color(color_), attenuation(attenuation_), direction(direction_), position(position_), type(type_) {}
		Light(const Vec3& direction_, const ColorF& color_) : color(color_), direction(direction_), type(LightType::DirectionalLight) {}

		static Light Default() { return Light(Vec3{ 0.1, 0.5, -0.9 }, ColorF(1, 1, 1, 1)); }

		constexpr bool operator==(const Light&) const = default;
	};

	enum class FogType : uint32 { NoFog = 0, LinearFog = 1, ExponentialFog = 2, SquaredExponentialFog = 3, HeightFog = 4 };

	// The parameters' meaning belongs to the fog programs (engine/shaders/gl/MeshDeferred.vs says it).
	struct Fog
	{
		ColorF color{ 0, 0, 0, 1 };
		std::array<double, 4> parameters{};
		FogType type = FogType::NoFog;

		constexpr bool operator==(const Fog&) const = default;
	};
}
