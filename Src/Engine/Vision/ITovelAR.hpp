#pragma once
#include <array>
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Quaternion.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// One detected marker. Without a calibration the pose is the identity rotation and a zero
	// translation.
	struct alignas(16) ARMarker
	{
		Quaternion rotation;
		// In the reverse of the detector's corner order.
		std::array<Vec2, 4> corners{};
		Vec2 center;
		// In the unit of the marker size given with the calibration.
		Vec3 translation;
		// Direction of one marker edge, radians in -pi..pi.
		double angle = 0.0;
		double perimeter = 0.0;
		double perimeter2 = 0.0;
		int32 id = 0;
	};

	class ITovelAR
	{
	public:
		static ITovelAR* Create();

		virtual ~ITovelAR() = default;
		virtual bool start() = 0;
		virtual bool isActive() const = 0;
		virtual void stop() = 0;
		// The marker thread: one detection; false ends the thread.
		virtual bool detectStep() = 0;
		virtual bool hasNewMarkers() const = 0;
		virtual bool getMarkers(std::vector<ARMarker>& markers, bool mirror) = 0;
		// Fractions of the picture's larger side, each clamped to 0.001..1.
		virtual void setMarkerSizeRange(double minSize, double maxSize) = 0;
		// An empty path forgets the calibration.
		virtual void loadCalibration(const String& path, double markerSize) = 0;
	};
}
