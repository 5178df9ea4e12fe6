// A stand-in for a second-generation depth-sensor runtime: one object of each kind, frames
// from the script, and a count of what was handed out and given back.
#include "FakeKinect20.hpp"
#include <cstring>

namespace
{
	FakeKinect20 g_state;
	// The values index the streams, readers and sources. The first five also index g_frames and
	// g_descriptions, so Audio has to stay last.
	enum
	{
		Color,
		Depth,
		BodyIndex,
		Body,
		Infrared,
		Audio,
	};

	// Fills the release entry of objects that are not counted. They are static, so there is
	// nothing to free and the acquired and released totals stay about frames and the beam chain.
	template <class Object>
	uint32_t NoRelease(Object*) { return 0; }

	// Frames and their descriptions.
	struct Frame : KinectFrame
	{
		int stream = 0;
	};
	struct Description : KinectFrameDescription
	{
		int stream = 0;
	};
	Frame g_frames[5];
	Description g_descriptions[5];

	// The cast holds because GetDescription hands out Description objects. The size is read from
	// the script at the time of the call, not when the description was made.
	KinectResult Width(KinectFrameDescription* self, int32_t* w)
	{
		*w = g_state.streams[static_cast<Description*>(self)->stream].width;
		return 0;
	}
	KinectResult Height(KinectFrameDescription* self, int32_t* h)
	{
		*h = g_state.streams[static_cast<Description*>(self)->stream].height;
		return 0;
	}
	const KinectFrameDescriptionFunctions g_descriptionFunctions = { &Width, &Height, &NoRelease<KinectFrameDescription> };

	KinectResult GetDescription(KinectFrame* self, KinectFrameDescription** d)
	{
		const int s = static_cast<Frame*>(self)->stream;
		g_descriptions[s].functions = &g_descriptionFunctions;
		g_descriptions[s].stream = s;
		*d = &g_descriptions[s];
		return 0;
	}

	// Copies the whole scripted frame or nothing: with 16 bytes of data, a capacity of 15 fails
	// and leaves the buffer untouched, while 20 succeeds and writes 16.
	KinectResult Copy(KinectFrame* self, uint32_t capacityBytes, void* buffer)
	{
		const FakeKinect20::Stream& s = g_state.streams[static_cast<Frame*>(self)->stream];
		if (capacityBytes < s.data.size())
			return -1;
		std::memcpy(buffer, s.data.data(), s.data.size());
		return 0;
	}

	// Serves the colour stream in RGBA and refuses other streams and formats. Nothing is
	// converted, so the script must already hold RGBA bytes. Capacity is in bytes here, unlike in
	// CopyCells.
	KinectResult CopyConverted(KinectFrame* self, uint32_t capacity, uint8_t* buffer, int32_t format)
	{
		if (static_cast<Frame*>(self)->stream != Color || format != KINECT_COLOR_IMAGE_FORMAT_RGBA)
			return -1;
		return Copy(self, capacity, buffer);
	}

	KinectResult CopyCells(KinectFrame* self, uint32_t capacity, void* buffer)
	{
		const int s = static_cast<Frame*>(self)->stream;
		if (s == Color || s == Body)
			return -1;
		// Capacity counts cells and Copy wants bytes. A body-index cell is one byte, a depth or
		// infrared cell two, so 4 depth cells allow 8 bytes.
		return Copy(self, capacity * (s == BodyIndex ? 1u : 2u), buffer);
	}

	struct FakeBody : KinectBody
	{
		int index = 0;
	};
	FakeBody g_bodies[KINECT_BODY_COUNT];
	// Looks the body up in the script on each call, so a body object the caller kept from an
	// earlier frame shows the current values.
	const FakeKinect20::Body& BodyOf(KinectBody* self) { return g_state.bodies[static_cast<FakeBody*>(self)->index]; }
	KinectResult IsTracked(KinectBody* self, uint8_t* tracked)
	{
		*tracked = BodyOf(self).tracked ? 1 : 0;
		return 0;
	}
	// Builds the joints from the body's x and the joint's index: with x = 0.5, joint 3 sits at
	// (0.5, 0.3, 2). Too small an array is refused before anything is written.
	KinectResult Joints(KinectBody* self, uint32_t capacity, KinectJoint* joints)
	{
		if (capacity < KINECT_JOINT_COUNT)
			return -1;
		for (uint32_t j = 0; j < KINECT_JOINT_COUNT; ++j)
			joints[j] = KinectJoint{ int32_t(j), { BodyOf(self).x, float(j) / 10.0f, 2.0f }, 2 };
		return 0;
	}
	KinectResult LeftState(KinectBody* self, int32_t* v) { *v = BodyOf(self).leftHand; return 0; }
	KinectResult LeftConfidence(KinectBody* self, int32_t* v) { *v = BodyOf(self).leftConfidence; return 0; }
	KinectResult RightState(KinectBody* self, int32_t* v) { *v = BodyOf(self).rightHand; return 0; }
	KinectResult RightConfidence(KinectBody* self, int32_t* v) { *v = BodyOf(self).rightConfidence; return 0; }
	// The second value is the negated first, so x = 0.25 gives (0.25, -0.25) and swapped axes show
	// up in a test whenever x is not 0.
	KinectResult Lean(KinectBody* self, KinectPoint2F* lean)
	{
		*lean = KinectPoint2F{ BodyOf(self).x, -BodyOf(self).x };
		return 0;
	}
	const KinectBodyFunctions g_bodyFunctions = { &IsTracked, &Joints, &LeftState, &LeftConfidence, &RightState, &RightConfidence, &Lean, &NoRelease<KinectBody> };

	// Fills just the null entries and leaves the others as they are, so a caller can pass the same
	// array again and keep its objects. The array must therefore be set to null before its first
	// use.
	KinectResult Refresh(KinectFrame*, uint32_t capacity, KinectBody** bodies)
	{
		if (g_state.refreshFails || capacity < KINECT_BODY_COUNT)
			return -1;
		for (int i = 0; i < KINECT_BODY_COUNT; ++i)
			if (!bodies[i])
			{
				g_bodies[i].functions = &g_bodyFunctions;
				g_bodies[i].index = i;
				bodies[i] = &g_bodies[i];
			}
		return 0;
	}

	// Counts the return of a frame from Acquire. A test compares released with acquired to find a
	// frame that was not given back.
	uint32_t ReleaseFrame(KinectFrame*)
	{
		++g_state.released;
		return 0;
	}
	const KinectFrameFunctions g_frameFunctions = { &GetDescription, &CopyConverted, &CopyCells, &Refresh, &ReleaseFrame };

	// The audio beam chain.
	KinectResult BeamAngle(KinectAudioBeamSubFrame*, float* v) { *v = g_state.beamAngle; return 0; }
	KinectResult BeamConfidence(KinectAudioBeamSubFrame*, float* v) { *v = g_state.beamConfidence; return 0; }
	uint32_t ReleaseSub(KinectAudioBeamSubFrame*) { ++g_state.released; return 0; }
	const KinectAudioBeamSubFrameFunctions g_subFunctions = { &BeamAngle, &BeamConfidence, &ReleaseSub };
	KinectAudioBeamSubFrame g_sub = { &g_subFunctions };
	// The last link of the beam chain: AcquireBeams gives the list, OpenBeam the beam and this the
	// sub-frame. Each link counts once, so a full read adds 3 to acquired and needs 3 releases to
	// balance.
	KinectResult SubFrame(KinectAudioBeamFrame*, uint32_t index, KinectAudioBeamSubFrame** sub)
	{
		if (index != 0)
			return -1;
		++g_state.acquired;
		*sub = &g_sub;
		return 0;
	}
	uint32_t ReleaseBeam(KinectAudioBeamFrame*) { ++g_state.released; return 0; }
	const KinectAudioBeamFrameFunctions g_beamFunctions = { &SubFrame, &ReleaseBeam };
	KinectAudioBeamFrame g_beam = { &g_beamFunctions };
	KinectResult OpenBeam(KinectAudioBeamFrameList*, uint32_t index, KinectAudioBeamFrame** beam)
	{
		if (index != 0)
			return -1;
		++g_state.acquired;
		*beam = &g_beam;
		return 0;
	}
	uint32_t ReleaseList(KinectAudioBeamFrameList*) { ++g_state.released; return 0; }
	const KinectAudioBeamFrameListFunctions g_listFunctions = { &OpenBeam, &ReleaseList };
	KinectAudioBeamFrameList g_list = { &g_listFunctions };

	// Readers and sources, one per stream.
	struct Reader : KinectFrameReader
	{
		int stream = 0;
	};
	Reader g_readers[6];
	// Counts the call even when the state does not change, so a test can spot repeated pauses.
	// While paused, both acquire functions fail.
	KinectResult Pause(KinectFrameReader* self, uint8_t paused)
	{
		FakeKinect20::Stream& s = g_state.streams[static_cast<Reader*>(self)->stream];
		++s.pauseCalls;
		s.paused = paused != 0;
		return 0;
	}
	KinectResult Acquire(KinectFrameReader* self, KinectFrame** frame)
	{
		const int i = static_cast<Reader*>(self)->stream;
		const FakeKinect20::Stream& s = g_state.streams[i];
		// Audio has no KinectFrame and must go through AcquireBeams. A refused call returns before
		// the count, so the caller owes no release for it.
		if (i == Audio || s.paused || s.acquireFails)
			return -1;
		// The stream's one frame object is set up again and handed out on each call, so two frames
		// of the same stream held together are the same object.
		g_frames[i].functions = &g_frameFunctions;
		g_frames[i].stream = i;
		++g_state.acquired;
		*frame = &g_frames[i];
		return 0;
	}
	KinectResult AcquireBeams(KinectFrameReader* self, KinectAudioBeamFrameList** list)
	{
		const FakeKinect20::Stream& s = g_state.streams[Audio];
		if (static_cast<Reader*>(self)->stream != Audio || s.paused || s.acquireFails)
			return -1;
		++g_state.acquired;
		*list = &g_list;
		return 0;
	}
	const KinectFrameReaderFunctions g_readerFunctions = { &Pause, &Acquire, &AcquireBeams, &NoRelease<KinectFrameReader> };

	struct Source : KinectFrameSource
	{
		int stream = 0;
	};
	Source g_sources[6];
	KinectResult OpenReader(KinectFrameSource* self, KinectFrameReader** reader)
	{
		const int i = static_cast<Source*>(self)->stream;
		// Turns the stream into its step in failingStep, where step 3 belongs to the mapper.
		// Colour to body index keep 0 to 2, while body, infrared and audio move from 3, 4, 5 to 4,
		// 5, 6.
		const int step = i < Body ? i : i + 1;
		if (g_state.failingStep == step)
			return -1;
		// Counted after the failure check, so opens holds the readers really handed out.
		++g_state.streams[i].opens;
		g_readers[i].functions = &g_readerFunctions;
		g_readers[i].stream = i;
		*reader = &g_readers[i];
		return 0;
	}
	const KinectFrameSourceFunctions g_sourceFunctions = { &OpenReader, &NoRelease<KinectFrameSource> };

	// The function receives the sensor but no stream number, so the stream is a template argument
	// and each source entry in g_sensorFunctions has its own instance.
	template <int Stream>
	KinectResult GetSource(KinectSensor*, KinectFrameSource** source)
	{
		g_sources[Stream].functions = &g_sourceFunctions;
		g_sources[Stream].stream = Stream;
		*source = &g_sources[Stream];
		return 0;
	}

	// The two mappings differ in scale so that a test can tell them apart: the point (0.5, 0.3)
	// becomes (50, 30) in colour and (5, 3) in depth. Z is ignored.
	KinectResult ToColor(KinectCoordinateMapper*, KinectCameraSpacePoint p, KinectPoint2F* out)
	{
		*out = KinectPoint2F{ p.X * 100.0f, p.Y * 100.0f };
		return 0;
	}
	KinectResult ToDepth(KinectCoordinateMapper*, KinectCameraSpacePoint p, KinectPoint2F* out)
	{
		*out = KinectPoint2F{ p.X * 10.0f, p.Y * 10.0f };
		return 0;
	}
	const KinectCoordinateMapperFunctions g_mapperFunctions = { &ToColor, &ToDepth, &NoRelease<KinectCoordinateMapper> };
	KinectCoordinateMapper g_mapper = { &g_mapperFunctions };

	KinectResult Open(KinectSensor*)
	{
		// Attempts are counted, including those scripted to fail.
		++g_state.sensorOpens;
		return g_state.openFails ? -1 : 0;
	}
	KinectResult Close(KinectSensor*)
	{
		++g_state.sensorCloses;
		return 0;
	}
	KinectResult Available(KinectSensor*, uint8_t* available)
	{
		*available = g_state.available ? 1 : 0;
		return 0;
	}
	KinectResult Mapper(KinectSensor*, KinectCoordinateMapper** mapper)
	{
		// Step 3 of opening, the one number that OpenReader leaves out.
		if (g_state.failingStep == 3)
			return -1;
		*mapper = &g_mapper;
		return 0;
	}
	const KinectSensorFunctions g_sensorFunctions = {
		&Open, &Close, &Available, &GetSource<Color>, &GetSource<Depth>, &GetSource<BodyIndex>, &GetSource<Body>,
		&GetSource<Infrared>, &GetSource<Audio>, &Mapper, &NoRelease<KinectSensor>,
	};
	KinectSensor g_sensor = { &g_sensorFunctions };
}

extern "C"
{
	FakeKinect20* FakeKinect20_State() { return &g_state; }

	// Each successful call gives the same static sensor. Its release does nothing, so sensorCloses
	// is the record of how it was shut down.
	KinectResult GetDefaultKinectSensor(KinectSensor** sensor)
	{
		if (g_state.defaultSensorFails)
			return -1;
		*sensor = &g_sensor;
		return 0;
	}
}
