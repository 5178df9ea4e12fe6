/* The interface a second-generation depth-sensor runtime offers the engine: a library named
 * libtovel_kinect20.so that exports GetDefaultKinectSensor. Objects are tables of functions,
 * each taking its object first; every object the engine receives is given back with Release.
 * Results below zero are failures. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t KinectResult;

#define KINECT_BODY_COUNT 6
#define KINECT_JOINT_COUNT 25
/* Passed as the format of CopyConvertedFrameDataToArray. At four bytes a pixel, a 1920 x 1080
   picture needs a capacity of 1920 * 1080 * 4 = 8,294,400 bytes. */
#define KINECT_COLOR_IMAGE_FORMAT_RGBA 1

typedef struct
{
	float X, Y, Z;
} KinectCameraSpacePoint;

typedef struct
{
	float X, Y;
} KinectPoint2F;

/* 4 + 12 + 4 = 20 bytes with no padding, so an array for all 25 joints takes 500. The runtime
   writes it by layout, so the fields must keep their order. */
typedef struct
{
	int32_t jointType;
	KinectCameraSpacePoint position;
	int32_t trackingState; /* 0 not tracked, 1 inferred, 2 tracked */
} KinectJoint;

typedef struct KinectFrameDescription KinectFrameDescription;
/* Entries are found by their position in the table, not by name: adding, removing or reordering
   one here makes the engine call the wrong function. The same holds for every table below. */
typedef struct
{
	KinectResult (*get_Width)(KinectFrameDescription* self, int32_t* width);
	KinectResult (*get_Height)(KinectFrameDescription* self, int32_t* height);
	uint32_t (*Release)(KinectFrameDescription* self);
} KinectFrameDescriptionFunctions;
/* An object starts with the pointer to its table, so a call names the object twice:
   description->functions->get_Width(description, &width). */
struct KinectFrameDescription
{
	const KinectFrameDescriptionFunctions* functions;
};

/* Bodies are refreshed in place from frame to frame, so the array holding them must start out null
   and be kept between frames; each body in it is released separately from the frames. */
typedef struct KinectBody KinectBody;
typedef struct
{
	/* The flag is a byte written through the pointer; the return value tells only whether the
	   query worked. */
	KinectResult (*get_IsTracked)(KinectBody* self, uint8_t* tracked);
	KinectResult (*GetJoints)(KinectBody* self, uint32_t capacity, KinectJoint* joints);
	/* Hand states: 0 unknown, 1 not tracked, 2 open, 3 closed, 4 lasso; confidences: 0 low, 1 high. */
	KinectResult (*get_HandLeftState)(KinectBody* self, int32_t* state);
	KinectResult (*get_HandLeftConfidence)(KinectBody* self, int32_t* confidence);
	KinectResult (*get_HandRightState)(KinectBody* self, int32_t* state);
	KinectResult (*get_HandRightConfidence)(KinectBody* self, int32_t* confidence);
	KinectResult (*get_Lean)(KinectBody* self, KinectPoint2F* lean);
	uint32_t (*Release)(KinectBody* self);
} KinectBodyFunctions;
struct KinectBody
{
	const KinectBodyFunctions* functions;
};

/* One frame of colour, depth, body index, infrared or bodies; each kind offers its own copies. */
typedef struct KinectFrame KinectFrame;
/* One table serves all kinds of frame, so the compiler cannot catch a copy function called on the
   wrong kind; the caller must remember which reader the frame came from. */
typedef struct
{
	/* The description is an object of its own and needs its own Release besides the frame's. */
	KinectResult (*get_FrameDescription)(KinectFrame* self, KinectFrameDescription** description);
	/* Colour: capacity in bytes. */
	KinectResult (*CopyConvertedFrameDataToArray)(KinectFrame* self, uint32_t capacity, uint8_t* buffer, int32_t format);
	/* Depth and infrared: capacity in 16-bit cells; body index: in bytes. */
	KinectResult (*CopyFrameDataToArray)(KinectFrame* self, uint32_t capacity, void* buffer);
	/* Refreshes the bodies in place; null entries are filled with new bodies. */
	KinectResult (*GetAndRefreshBodyData)(KinectFrame* self, uint32_t capacity, KinectBody** bodies);
	uint32_t (*Release)(KinectFrame* self);
} KinectFrameFunctions;
struct KinectFrame
{
	const KinectFrameFunctions* functions;
};

typedef struct KinectAudioBeamSubFrame KinectAudioBeamSubFrame;
typedef struct
{
	KinectResult (*get_BeamAngle)(KinectAudioBeamSubFrame* self, float* radians);
	KinectResult (*get_BeamAngleConfidence)(KinectAudioBeamSubFrame* self, float* confidence);
	uint32_t (*Release)(KinectAudioBeamSubFrame* self);
} KinectAudioBeamSubFrameFunctions;
struct KinectAudioBeamSubFrame
{
	const KinectAudioBeamSubFrameFunctions* functions;
};

typedef struct KinectAudioBeamFrame KinectAudioBeamFrame;
typedef struct
{
	/* Audio is nested three deep: the list opens a beam frame, which gives a subframe, which holds
	   the angle. Each level is a separate object, so all three have to be released. */
	KinectResult (*GetSubFrame)(KinectAudioBeamFrame* self, uint32_t index, KinectAudioBeamSubFrame** subFrame);
	uint32_t (*Release)(KinectAudioBeamFrame* self);
} KinectAudioBeamFrameFunctions;
struct KinectAudioBeamFrame
{
	const KinectAudioBeamFrameFunctions* functions;
};

typedef struct KinectAudioBeamFrameList KinectAudioBeamFrameList;
typedef struct
{
	KinectResult (*OpenAudioBeamFrame)(KinectAudioBeamFrameList* self, uint32_t index, KinectAudioBeamFrame** frame);
	uint32_t (*Release)(KinectAudioBeamFrameList* self);
} KinectAudioBeamFrameListFunctions;
struct KinectAudioBeamFrameList
{
	const KinectAudioBeamFrameListFunctions* functions;
};

/* A stream's reader; paused readers deliver nothing. The audio reader gives beam frames. */
typedef struct KinectFrameReader KinectFrameReader;
typedef struct
{
	KinectResult (*put_IsPaused)(KinectFrameReader* self, uint8_t paused);
	/* For the colour, depth, body index, infrared and body streams; a reader opened from the audio
	   source uses AcquireLatestBeamFrames instead, though its type is the same. */
	KinectResult (*AcquireLatestFrame)(KinectFrameReader* self, KinectFrame** frame);
	KinectResult (*AcquireLatestBeamFrames)(KinectFrameReader* self, KinectAudioBeamFrameList** frames);
	uint32_t (*Release)(KinectFrameReader* self);
} KinectFrameReaderFunctions;
struct KinectFrameReader
{
	const KinectFrameReaderFunctions* functions;
};

/* The step between sensor and reader: the sensor gives a source, and OpenReader makes the reader
   that delivers its frames. */
typedef struct KinectFrameSource KinectFrameSource;
typedef struct
{
	KinectResult (*OpenReader)(KinectFrameSource* self, KinectFrameReader** reader);
	uint32_t (*Release)(KinectFrameSource* self);
} KinectFrameSourceFunctions;
struct KinectFrameSource
{
	const KinectFrameSourceFunctions* functions;
};

typedef struct KinectCoordinateMapper KinectCoordinateMapper;
typedef struct
{
	/* The point goes by value, and the result is in float coordinates, which must be rounded and
	   checked against the image size before they index a pixel. Colour and depth have separate
	   calls because the same point has different coordinates in each. */
	KinectResult (*MapCameraPointToColorSpace)(KinectCoordinateMapper* self, KinectCameraSpacePoint point, KinectPoint2F* color);
	KinectResult (*MapCameraPointToDepthSpace)(KinectCoordinateMapper* self, KinectCameraSpacePoint point, KinectPoint2F* depth);
	uint32_t (*Release)(KinectCoordinateMapper* self);
} KinectCoordinateMapperFunctions;
struct KinectCoordinateMapper
{
	const KinectCoordinateMapperFunctions* functions;
};

typedef struct KinectSensor KinectSensor;
typedef struct
{
	KinectResult (*Open)(KinectSensor* self);
	KinectResult (*Close)(KinectSensor* self);
	/* Separate from the result of Open: the sensor's presence is read from *available, and the
	   return value covers only the query. */
	KinectResult (*get_IsAvailable)(KinectSensor* self, uint8_t* available);
	KinectResult (*get_ColorFrameSource)(KinectSensor* self, KinectFrameSource** source);
	KinectResult (*get_DepthFrameSource)(KinectSensor* self, KinectFrameSource** source);
	KinectResult (*get_BodyIndexFrameSource)(KinectSensor* self, KinectFrameSource** source);
	KinectResult (*get_BodyFrameSource)(KinectSensor* self, KinectFrameSource** source);
	KinectResult (*get_InfraredFrameSource)(KinectSensor* self, KinectFrameSource** source);
	KinectResult (*get_AudioSource)(KinectSensor* self, KinectFrameSource** source);
	KinectResult (*get_CoordinateMapper)(KinectSensor* self, KinectCoordinateMapper** mapper);
	uint32_t (*Release)(KinectSensor* self);
} KinectSensorFunctions;
struct KinectSensor
{
	const KinectSensorFunctions* functions;
};

/* The type for the address looked up under the name GetDefaultKinectSensor. Everything else is
   reached from the sensor it hands out, which is itself given back with Release. */
typedef KinectResult (*GetDefaultKinectSensorFunction)(KinectSensor** sensor);

#ifdef __cplusplus
}
#endif
