#pragma once
#include <X11/extensions/XInput2.h>
#include "Pen.hpp"

namespace tvl::platform::pen
{
	// Where a tablet's values are among its valuators (-1: absent) and their ranges.
	struct TabletAxes
	{
		int pressure = -1;
		double pressureMin = 0, pressureMax = 0;
		int tiltX = -1, tiltY = -1;
		double tiltMin = 0, tiltMax = 0;
	};

	// The packet of a motion event of the tablet; false when the event carries none of its values.
	bool TranslateEvent(const XIDeviceEvent& event, const TabletAxes& axes, Packet& packet);

	// Stands in for the X server (tests): Load and Open succeed with a tablet of these axes, and the
	// injected events are what TakePacket sees. Reset with a default TabletAxes and enabled false.
	void UseTestTablet(bool enabled, const TabletAxes& axes = TabletAxes{});
	void InjectTestEvent(const XIDeviceEvent& event);
}
