// A stand-in for a first-generation depth-sensor runtime: serves the frames its script holds
// and records every call.
#include "FakeKinect10.hpp"

namespace
{
	// One object serves as both script and record: the functions below read and write it, and a
	// test changes it through the pointer from FakeKinect10_State, so a change takes effect at the
	// next call.
	FakeKinect10 g_state;

	struct Texture : NuiFrameTexture
	{
		FakeKinect10::Stream* stream = nullptr;
	};
	Texture g_textures[2];

	// The rectangle points into the stream's own bytes. It stays valid until the test resizes or
	// replaces that vector, or the slot is opened again.
	NuiResult LockRect(NuiFrameTexture* self, uint32_t, NuiLockedRect* rect)
	{
		auto* s = static_cast<Texture*>(self)->stream;
		rect->pitch = s->pitch;
		rect->size = int32_t(s->bits.size());
		rect->bits = s->bits.data();
		return 0;
	}
	const NuiFrameTextureFunctions g_textureFunctions = { &LockRect };

	// Finds a handle by comparing addresses with the open slots, so null or a handle from before
	// Initialize gives null instead of being dereferenced.
	FakeKinect10::Stream* StreamOf(void* handle)
	{
		for (int i = 0; i < g_state.streamCount; ++i)
			if (handle == &g_state.streams[i])
				return &g_state.streams[i];
		return nullptr;
	}

	NuiResult Initialize(NuiSensor*, uint32_t flags)
	{
		g_state.usageFlags = flags;
		// Closes the slots even when the call is scripted to fail. Their old contents stay until
		// StreamOpen takes them again.
		g_state.streamCount = 0;
		return g_state.initializeFails ? -1 : 0;
	}
	void Shutdown(NuiSensor*) { ++g_state.shutdownCalls; }

	NuiResult StreamOpen(NuiSensor*, int32_t type, int32_t resolution, uint32_t frameFlags, uint32_t frameLimit, NuiEvent* event, void** stream)
	{
		const bool color = type == NUI_IMAGE_TYPE_COLOR;
		// A type other than colour follows depthOpenFails. A third open fails because there are
		// two slots.
		if ((color ? g_state.colorOpenFails : g_state.depthOpenFails) || g_state.streamCount == 2)
			return -1;
		FakeKinect10::Stream& s = g_state.streams[g_state.streamCount++];
		// Opening wipes the slot, so a test must script its frame after the stream is open, not
		// before.
		s = FakeKinect10::Stream{};
		s.imageType = type;
		s.resolution = resolution;
		s.frameFlags = frameFlags;
		s.frameLimit = frameLimit;
		s.event = event;
		*stream = &s;
		return 0;
	}

	NuiResult SetImageFrameFlags(NuiSensor*, void* stream, uint32_t flags)
	{
		FakeKinect10::Stream* s = StreamOf(stream);
		if (!s)
			return -1;
		s->imageFrameFlags = flags;
		return 0;
	}

	NuiResult GetNextFrame(NuiSensor*, void* stream, uint32_t, NuiImageFrame* frame)
	{
		FakeKinect10::Stream* s = StreamOf(stream);
		if (!s || !s->ready || g_state.getNextFrameFails)
			return -1;
		// Each ready flag is worth one frame: a second call fails until the test sets it again.
		// The event is reset through its own table, so the stream must have been opened with one.
		s->ready = false;
		s->event->reset(s->event);
		// The slot's index picks the texture, so frames of both streams can be out at once.
		Texture& t = g_textures[s - g_state.streams];
		t.functions = &g_textureFunctions;
		t.stream = s;
		*frame = NuiImageFrame{};
		frame->imageType = s->imageType;
		// Comes from the scripted frame, not from the opened resolution, so a test can make the
		// two differ.
		frame->resolution = s->frameResolution;
		frame->texture = &t;
		return 0;
	}

	NuiResult ReleaseFrame(NuiSensor*, void*, NuiImageFrame*) { return g_state.releaseFails ? -1 : 0; }

	NuiResult TrackingEnable(NuiSensor*, NuiEvent* event, uint32_t flags)
	{
		g_state.skeletonEvent = event;
		g_state.trackingFlags = flags;
		return g_state.trackingFails ? -1 : 0;
	}

	NuiResult SkeletonGetNextFrame(NuiSensor*, uint32_t, NuiSkeletonFrame* frame)
	{
		if (!g_state.skeletonReady)
			return -1;
		g_state.skeletonReady = false;
		*frame = g_state.skeletonFrame;
		return 0;
	}

	NuiResult TransformSmooth(NuiSensor*, NuiSkeletonFrame*, const void*)
	{
		++g_state.smoothCalls;
		return g_state.smoothFails ? -1 : 0;
	}

	NuiResult SetTrackedSkeletons(NuiSensor*, const uint32_t ids[2])
	{
		g_state.trackedIDs[0] = ids[0];
		g_state.trackedIDs[1] = ids[1];
		++g_state.setTrackedCalls;
		return 0;
	}

	NuiResult GetAngle(NuiSensor*, int32_t* degrees)
	{
		*degrees = g_state.elevation;
		return 0;
	}
	NuiResult SetAngle(NuiSensor*, int32_t degrees)
	{
		g_state.elevation = degrees;
		++g_state.setElevationCalls;
		return 0;
	}
	NuiResult Accelerometer(NuiSensor*, NuiVector4* reading)
	{
		*reading = g_state.accelerometer;
		return 0;
	}
	uint32_t Release(NuiSensor*)
	{
		++g_state.releaseCalls;
		return 0;
	}

	// Entries are matched by position and must keep the order of the fields in NuiSensorFunctions.
	const NuiSensorFunctions g_functions = {
		&Initialize, &Shutdown, &StreamOpen, &SetImageFrameFlags, &GetNextFrame, &ReleaseFrame,
		&TrackingEnable, &SkeletonGetNextFrame, &TransformSmooth, &SetTrackedSkeletons,
		&GetAngle, &SetAngle, &Accelerometer, &Release,
	};
	NuiSensor g_sensor = { &g_functions };
}

extern "C"
{
	FakeKinect10* FakeKinect10_State() { return &g_state; }

	NuiResult NuiGetSensorCount(int32_t* count)
	{
		*count = g_state.sensorCount;
		return 0;
	}

	NuiResult NuiCreateSensorByIndex(int32_t index, NuiSensor** sensor)
	{
		if (g_state.createFails || index >= g_state.sensorCount)
			return -1;
		*sensor = &g_sensor;
		return 0;
	}
}
