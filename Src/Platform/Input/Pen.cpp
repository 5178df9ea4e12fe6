/*
 * Reads a pen tablet's pressure and tilt from XInput2 motion events and turns them into packets
 * with pressure, azimuth and altitude. Load connects to the X server, Open finds the tablet and
 * selects its motion on a window, and TakePacket drains the queued events through Translate into
 * the newest packet. Events may carry only some values, so g_reading keeps the last known ones
 * between them. A test tablet can replace the device, with injected events taking the same
 * translation path. The state is shared under one mutex, and there is a single context.
 */
#include "PenXI2.hpp"
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

namespace tvl::platform::pen
{
	namespace
	{
		// Angles are in tenths of a degree: a full turn is 3600 and an upright pen 900.
		constexpr std::int32_t AzimuthMaximum = 3600;
		constexpr std::int32_t AltitudeMaximum = 900;
		// The only handle Open gives out; 0 stands for failure.
		constexpr std::uint32_t TheContext = 1;

		struct Reading
		{
			double pressure = 0, tiltX = 0, tiltY = 0;
		};

		std::mutex g_mutex;
		// The tablet's own connection to the X server, apart from the window layer's.
		Display* g_display = nullptr;
		// The extension's major opcode, by which TakePacket recognises its events.
		int g_opcode = 0;
		int g_device = -1;
		TabletAxes g_axes;
		Reading g_reading;
		bool g_open = false;

		bool g_testTablet = false;
		std::deque<Packet> g_testPackets;

		// The value of valuator n in the event, when it carries one.
		std::optional<double> Valuator(const XIDeviceEvent& e, int n)
		{
			// A negative n stands for an axis the tablet lacks. mask_len is in bytes, hence the 8.
			if (n < 0 || n >= e.valuators.mask_len * 8 || !XIMaskIsSet(e.valuators.mask, n))
				return std::nullopt;
			// Values are packed without gaps, so the position is the number of mask bits set below
			// n: with bits 0, 1 and 3 set, valuator 3 is values[2].
			int index = 0;
			for (int i = 0; i < n; ++i)
				if (XIMaskIsSet(e.valuators.mask, i))
					++index;
			return e.valuators.values[index];
		}

		Packet PacketOf(const TabletAxes& axes, const Reading& r)
		{
			constexpr double Degree = 3.14159265358979323846 / 180.0;
			Packet p;
			// Counted from the axis minimum, to match PressureMaximum: with a minimum of 10, a raw
			// 110 gives 100.
			p.normalPressure = std::int32_t(std::lround(r.pressure - axes.pressureMin));
			if (axes.tiltX >= 0 && axes.tiltY >= 0)
			{
				// Tilt is in degrees, right and towards the user positive.
				const double tx = std::tan(std::clamp(r.tiltX, -89.0, 89.0) * Degree);
				const double ty = std::tan(std::clamp(r.tiltY, -89.0, 89.0) * Degree);
				// Clockwise from straight away from the user: a tilt to the right gives 90,
				// towards the user 180, to the left -90 and so 270 below. The upright pen is
				// handled apart because atan2(0, -0.0) would give 180.
				double azimuth = (tx == 0 && ty == 0) ? 0 : std::atan2(tx, -ty) / Degree;
				if (azimuth < 0)
					azimuth += 360;
				// The remainder folds a rounded-up full turn back: 359.96 degrees becomes 3600 and
				// then 0.
				p.azimuth = std::int32_t(std::lround(azimuth * 10)) % AzimuthMaximum;
				// The angle above the tablet surface: 30 degrees to the right alone gives 600, and
				// 45 on both axes gives 353.
				p.altitude = std::int32_t(std::lround((90 - std::atan(std::hypot(tx, ty)) / Degree) * 10));
			}
			else
			{
				p.altitude = AltitudeMaximum;
			}
			return p;
		}

		// Merges the event's values into reading and builds the packet from the merged result.
		// Without a pressure or tilt value it returns false and leaves packet untouched.
		bool Translate(const XIDeviceEvent& e, const TabletAxes& axes, Reading& reading, Packet& packet)
		{
			bool any = false;
			const auto take = [&](int n, double& into) {
				if (const auto v = Valuator(e, n))
				{
					into = *v;
					any = true;
				}
			};
			take(axes.pressure, reading.pressure);
			take(axes.tiltX, reading.tiltX);
			take(axes.tiltY, reading.tiltY);
			if (any)
				packet = PacketOf(axes, reading);
			return any;
		}

		// The first pointer with a pressure or tilt valuator.
		bool FindTablet()
		{
			// With True the atom is looked up, not created, so it is None when the server does not
			// know the name. The None checks below keep such a name from matching a valuator
			// without a label.
			const Atom pressure = XInternAtom(g_display, "Abs Pressure", True);
			const Atom tiltX = XInternAtom(g_display, "Abs Tilt X", True);
			const Atom tiltY = XInternAtom(g_display, "Abs Tilt Y", True);
			int count = 0;
			XIDeviceInfo* devices = XIQueryDevice(g_display, XIAllDevices, &count);
			bool found = false;
			for (int i = 0; i < count && !found; ++i)
			{
				// Slave pointers are the physical devices; a master pointer only passes on what
				// they send.
				if (devices[i].use != XISlavePointer)
					continue;
				TabletAxes axes;
				for (int c = 0; c < devices[i].num_classes; ++c)
				{
					if (devices[i].classes[c]->type != XIValuatorClass)
						continue;
					const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(devices[i].classes[c]);
					if (pressure != None && v->label == pressure)
					{
						axes.pressure = v->number;
						axes.pressureMin = v->min;
						axes.pressureMax = v->max;
					}
					else if (tiltX != None && v->label == tiltX)
					{
						axes.tiltX = v->number;
						axes.tiltMin = v->min;
						axes.tiltMax = v->max;
					}
					else if (tiltY != None && v->label == tiltY)
					{
						axes.tiltY = v->number;
					}
				}
				// Tilt counts only with both axes, as PacketOf needs the pair.
				if (axes.pressure >= 0 || (axes.tiltX >= 0 && axes.tiltY >= 0))
				{
					g_axes = axes;
					g_device = devices[i].deviceid;
					found = true;
				}
			}
			XIFreeDeviceInfo(devices);
			return found;
		}
	}

	bool TranslateEvent(const XIDeviceEvent& event, const TabletAxes& axes, Packet& packet)
	{
		// Starts from zeros on each call, so values missing from the event count as 0 and nothing
		// is remembered, unlike in InjectTestEvent.
		Reading reading;
		return Translate(event, axes, reading, packet);
	}

	void UseTestTablet(bool enabled, const TabletAxes& axes)
	{
		std::lock_guard lock(g_mutex);
		g_testTablet = enabled;
		g_axes = axes;
		g_reading = Reading{};
		g_testPackets.clear();
	}

	void InjectTestEvent(const XIDeviceEvent& event)
	{
		std::lock_guard lock(g_mutex);
		Packet p;
		if (Translate(event, g_axes, g_reading, p))
			g_testPackets.push_back(p);
	}

	bool Load()
	{
		std::lock_guard lock(g_mutex);
		if (g_testTablet)
			return true;
		if (g_display)
			return true;
		g_display = XOpenDisplay(nullptr);
		if (!g_display)
			return false;
		int event = 0, error = 0, major = 2, minor = 2;
		// The version must be agreed before other XInput2 requests are made. On failure the
		// connection is closed and cleared, so a later Load starts afresh.
		if (!XQueryExtension(g_display, "XInputExtension", &g_opcode, &event, &error) || XIQueryVersion(g_display, &major, &minor) != Success)
		{
			XCloseDisplay(g_display);
			g_display = nullptr;
			return false;
		}
		return true;
	}

	void Unload()
	{
		std::lock_guard lock(g_mutex);
		g_open = false;
		if (g_display)
			XCloseDisplay(g_display);
		g_display = nullptr;
	}

	std::uint32_t Open(SDL_Window* window)
	{
		std::lock_guard lock(g_mutex);
		g_reading = Reading{};
		if (g_testTablet)
		{
			g_open = true;
			return TheContext;
		}
		if (!g_display || !window)
			return 0;
		SDL_SysWMinfo info;
		// SDL checks this version before filling info, so it has to be set first.
		SDL_VERSION(&info.version);
		if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !FindTablet())
			return 0;
		// Motion only: unlike button presses, several clients may select it on one window.
		unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
		XISetMask(bits, XI_Motion);
		XIEventMask mask{ g_device, int(sizeof(bits)), bits };
		// The window belongs to SDL's connection, but X window ids are valid across the whole
		// server.
		XISelectEvents(g_display, info.info.x11.window, &mask, 1);
		// Sends the buffered request now, so that motion is queued from here on and not just from
		// the first TakePacket.
		XFlush(g_display);
		g_open = true;
		return TheContext;
	}

	void Close(std::uint32_t context)
	{
		std::lock_guard lock(g_mutex);
		if (context == TheContext)
			g_open = false;
	}

	bool PressureMaximum(std::uint32_t context, std::int32_t& maximum)
	{
		std::lock_guard lock(g_mutex);
		if (context != TheContext || !g_open || g_axes.pressure < 0)
			return false;
		// The span of the axis, the largest value PacketOf gives for a reading within it: 10 to
		// 1034 gives 1024.
		maximum = std::int32_t(std::lround(g_axes.pressureMax - g_axes.pressureMin));
		return true;
	}

	bool OrientationMaximum(std::uint32_t context, std::int32_t& azimuth, std::int32_t& altitude)
	{
		std::lock_guard lock(g_mutex);
		if (context != TheContext || !g_open || g_axes.tiltX < 0 || g_axes.tiltY < 0)
			return false;
		azimuth = AzimuthMaximum;
		altitude = AltitudeMaximum;
		return true;
	}

	bool SetQueueSize(std::uint32_t context, int packets)
	{
		std::lock_guard lock(g_mutex);
		// Only the newest packet is ever kept, whatever the size.
		return context == TheContext && g_open && packets > 0;
	}

	bool TakePacket(std::uint32_t context, Packet& packet)
	{
		std::lock_guard lock(g_mutex);
		if (context != TheContext || !g_open)
			return false;
		bool got = false;
		if (g_testTablet)
		{
			if (!g_testPackets.empty())
			{
				// The newest packet already contains what earlier events set, because they were
				// merged into g_reading.
				packet = g_testPackets.back();
				g_testPackets.clear();
				got = true;
			}
			return got;
		}
		// Reads the queue to its end without blocking. Older events still matter, as a later one
		// may omit a value they carried.
		while (g_display && XPending(g_display) > 0)
		{
			XEvent ev;
			XNextEvent(g_display, &ev);
			XGenericEventCookie* cookie = &ev.xcookie;
			// XGetEventData comes last, so this continue is reached only when there is no event
			// data to free.
			if (cookie->type != GenericEvent || cookie->extension != g_opcode || !XGetEventData(g_display, cookie))
				continue;
			if (cookie->evtype == XI_Motion)
			{
				const auto* e = static_cast<const XIDeviceEvent*>(cookie->data);
				// The |= runs Translate even when got is already true; a short-circuiting || would
				// skip the newer events.
				if (e->sourceid == g_device || e->deviceid == g_device)
					got |= Translate(*e, g_axes, g_reading, packet);
			}
			XFreeEventData(g_display, cookie);
		}
		return got;
	}
}
