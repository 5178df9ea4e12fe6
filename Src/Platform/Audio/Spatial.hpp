#pragma once
#include <cstdint>
#include "Mixer.hpp"

namespace tvl::platform::audio
{
	struct Vector3
	{
		float x = 0.0f, y = 0.0f, z = 0.0f;
	};

	struct SpatialInput
	{
		Vector3 listenerPosition, listenerVelocity;
		Vector3 emitterPosition, emitterVelocity;
		float curveDistanceScaler = 1.0f;
		float dopplerScaler = 1.0f;
	};

	struct SpatialResult
	{
		uint32 channels = 0;
		float matrix[MaxOutputChannels] = {}; // one mono source to each output channel
		float doppler = 1.0f;
		float lowPassDirect = 1.0f;
	};

	constexpr float SpeedOfSound = 343.5f;

	// Placement of a mono emitter for a listener facing +z with +y up and +x to the right:
	// full level within curveDistanceScaler, then scaler / distance; equal-power panning between the
	// front pair by azimuth; the direct-path low-pass coefficient falls from 1 at the listener to 0.75 at
	// the scaler distance; Doppler from the velocities along the line between them.
	SpatialResult CalculateSpatial(uint32 channelMask, const SpatialInput& in, float speedOfSound = SpeedOfSound);
}
