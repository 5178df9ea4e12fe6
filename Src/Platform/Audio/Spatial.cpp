/*
 * Turns one emitter and listener pair into output gains, a low-pass value and a pitch factor,
 * keeping no state between calls. Distance is worked out first because gain, pan and Doppler all
 * depend on it.
 */
#include "Spatial.hpp"
#include <algorithm>
#include <bit>
#include <cmath>

namespace tvl::platform::audio
{
	SpatialResult CalculateSpatial(uint32 channelMask, const SpatialInput& in, float speedOfSound)
	{
		SpatialResult r;
		r.channels = std::min<uint32>(uint32(std::popcount(channelMask)), MaxOutputChannels);
		const float dx = in.emitterPosition.x - in.listenerPosition.x;
		const float dy = in.emitterPosition.y - in.listenerPosition.y;
		const float dz = in.emitterPosition.z - in.listenerPosition.z;
		const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
		const float scaler = in.curveDistanceScaler > 0.0f ? in.curveDistanceScaler : 1.0f;
		// Full gain inside the scaler distance, then inverse distance: with a scaler of 10, a
		// distance of 40 gives 0.25.
		const float attenuation = distance <= scaler ? 1.0f : scaler / distance;
		r.lowPassDirect = 1.0f - 0.25f * std::min(distance / scaler, 1.0f);

		if (r.channels == 1)
		{
			r.matrix[0] = attenuation;
		}
		else if (r.channels >= 2)
		{
			// At the listener's own position the sound sits in the middle.
			const float pan = distance > 0.0f ? std::clamp(dx / distance, -1.0f, 1.0f) : 0.0f;
			// Maps pan -1..1 to 0..pi/2, so the squared gains sum to attenuation squared and
			// loudness holds across the pan; centre gives about 0.707 each. Further channels are
			// not written.
			const float angle = (pan + 1.0f) * 0.25f * 3.14159265358979f;
			r.matrix[0] = std::cos(angle) * attenuation;
			r.matrix[1] = std::sin(angle) * attenuation;
		}

		if (distance > 0.0f)
		{
			// Unit vector from the emitter towards the listener.
			const float ux = -dx / distance, uy = -dy / distance, uz = -dz / distance;
			// Positive means moving away from the emitter, which lowers the pitch.
			const float listenerAlong = (in.listenerVelocity.x * ux + in.listenerVelocity.y * uy + in.listenerVelocity.z * uz) * in.dopplerScaler;
			const float emitterAlong = (in.emitterVelocity.x * ux + in.emitterVelocity.y * uy + in.emitterVelocity.z * uz) * in.dopplerScaler;
			// Neither may reach the speed of sound, or the factor would flip sign or blow up.
			const float limit = speedOfSound * 0.99f;
			const float listener = std::clamp(listenerAlong, -limit, limit);
			const float emitter = std::clamp(emitterAlong, -limit, limit);
			// An emitter approaching at 34 with sound at 340 gives 340 / 306, about 1.11.
			r.doppler = (speedOfSound - listener) / (speedOfSound - emitter);
		}
		return r;
	}
}
