#pragma once
#include <cstdint>

struct SDL_Window;

// A pen tablet in the steps of the original platform's tablet library, on the X Input 2 valuators
// of the X server: the tablet is a pointer device with a pressure valuator (and tilt valuators for
// the orientation).
namespace tvl::platform::pen
{
	struct Packet
	{
		std::int32_t normalPressure = 0;
		// Tenths of a degree: azimuth clockwise from up (0..3599), altitude above the tablet (0..900).
		std::int32_t azimuth = 0;
		std::int32_t altitude = 0;
	};

	// Whether the X server offers the valuators at all (the library's presence).
	bool Load();
	void Unload();

	// A context on the window for the first tablet found; 0 when there is none.
	std::uint32_t Open(SDL_Window* window);
	void Close(std::uint32_t context);

	// The tablet's maximum normal pressure; false when it reports no pressure.
	bool PressureMaximum(std::uint32_t context, std::int32_t& maximum);
	// The orientation maxima; false when the tablet reports no tilt.
	bool OrientationMaximum(std::uint32_t context, std::int32_t& azimuth, std::int32_t& altitude);
	bool SetQueueSize(std::uint32_t context, int packets);

	// The newest packet since the last call, if any.
	bool TakePacket(std::uint32_t context, Packet& packet);
}
