/* The interface a first-generation depth-sensor runtime offers the engine: a library named
 * libtovel_kinect10.so that exports NuiGetSensorCount and NuiCreateSensorByIndex. Objects are
 * tables of functions, each taking its object first. Results below zero are failures. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t NuiResult;

enum
{
	NUI_INITIALIZE_FLAG_USES_DEPTH_AND_PLAYER_INDEX = 0x1,
	NUI_INITIALIZE_FLAG_USES_COLOR = 0x2,
	NUI_INITIALIZE_FLAG_USES_SKELETON = 0x8,
	NUI_INITIALIZE_FLAG_USES_DEPTH = 0x20,
};

enum
{
	NUI_IMAGE_TYPE_DEPTH_AND_PLAYER_INDEX = 0,
	NUI_IMAGE_TYPE_COLOR = 1,
	NUI_IMAGE_TYPE_DEPTH = 4,
};

/* Resolutions: 0 is 80 x 60, 1 is 320 x 240, 2 is 640 x 480, 3 is 1280 x 960. */

#define NUI_IMAGE_STREAM_FLAG_ENABLE_NEAR_MODE 0x20000u
#define NUI_SKELETON_TRACKING_FLAG_ENABLE_SEATED_SUPPORT 0x4u
#define NUI_SKELETON_TRACKING_FLAG_ENABLE_IN_NEAR_RANGE 0x8u
#define NUI_SKELETON_COUNT 6
#define NUI_SKELETON_POSITION_COUNT 20

enum
{
	NUI_SKELETON_NOT_TRACKED = 0,
	NUI_SKELETON_POSITION_ONLY = 1,
	NUI_SKELETON_TRACKED = 2,
};

/* Made by the engine, one per stream. The runtime sets it, from any thread, while a frame is
 * waiting, and resets it when NuiImageStreamGetNextFrame or NuiSkeletonGetNextFrame hands the
 * frame out. */
typedef struct NuiEvent NuiEvent;
struct NuiEvent
{
	void (*set)(NuiEvent* self);
	void (*reset)(NuiEvent* self);
};

typedef struct
{
	float x, y, z, w;
} NuiVector4;

typedef struct
{
	int32_t pitch; /* bytes from one row to the next */
	int32_t size;  /* bytes that bits holds */
	uint8_t* bits;
} NuiLockedRect;

typedef struct NuiFrameTexture NuiFrameTexture;
typedef struct
{
	NuiResult (*LockRect)(NuiFrameTexture* self, uint32_t level, NuiLockedRect* rect);
} NuiFrameTextureFunctions;
struct NuiFrameTexture
{
	const NuiFrameTextureFunctions* functions;
};

/* Colour pixels are four bytes, B, G, R and one unused; depth pixels are 16-bit words, the
 * depth in millimetres times 8 with the player index in the low three bits. */
typedef struct
{
	int64_t timestamp;
	uint32_t frameNumber;
	int32_t imageType;
	int32_t resolution;
	NuiFrameTexture* texture;
	uint32_t flags;
} NuiImageFrame;

typedef struct
{
	int32_t trackingState;
	uint32_t trackingID;
	uint32_t enrollmentIndex;
	uint32_t userIndex;
	NuiVector4 position;
	NuiVector4 joints[NUI_SKELETON_POSITION_COUNT];
	int32_t jointStates[NUI_SKELETON_POSITION_COUNT]; /* 0 not tracked, 1 inferred, 2 tracked */
	uint32_t qualityFlags;
} NuiSkeletonData;

typedef struct
{
	int64_t timestamp;
	uint32_t frameNumber;
	uint32_t flags;
	NuiVector4 floorClipPlane;
	NuiVector4 normalToGravity;
	NuiSkeletonData skeletons[NUI_SKELETON_COUNT];
} NuiSkeletonFrame;

typedef struct NuiSensor NuiSensor;
typedef struct
{
	NuiResult (*NuiInitialize)(NuiSensor* self, uint32_t usageFlags);
	void (*NuiShutdown)(NuiSensor* self);
	NuiResult (*NuiImageStreamOpen)(NuiSensor* self, int32_t imageType, int32_t resolution, uint32_t frameFlags,
		uint32_t frameLimit, NuiEvent* nextFrameEvent, void** stream);
	NuiResult (*NuiImageStreamSetImageFrameFlags)(NuiSensor* self, void* stream, uint32_t frameFlags);
	NuiResult (*NuiImageStreamGetNextFrame)(NuiSensor* self, void* stream, uint32_t waitMilliseconds, NuiImageFrame* frame);
	NuiResult (*NuiImageStreamReleaseFrame)(NuiSensor* self, void* stream, NuiImageFrame* frame);
	NuiResult (*NuiSkeletonTrackingEnable)(NuiSensor* self, NuiEvent* nextFrameEvent, uint32_t trackingFlags);
	NuiResult (*NuiSkeletonGetNextFrame)(NuiSensor* self, uint32_t waitMilliseconds, NuiSkeletonFrame* frame);
	/* Null parameters: the runtime's default smoothing. */
	NuiResult (*NuiTransformSmooth)(NuiSensor* self, NuiSkeletonFrame* frame, const void* parameters);
	NuiResult (*NuiSkeletonSetTrackedSkeletons)(NuiSensor* self, const uint32_t trackingIDs[2]);
	NuiResult (*NuiCameraElevationGetAngle)(NuiSensor* self, int32_t* degrees);
	NuiResult (*NuiCameraElevationSetAngle)(NuiSensor* self, int32_t degrees);
	NuiResult (*NuiAccelerometerGetCurrentReading)(NuiSensor* self, NuiVector4* reading);
	uint32_t (*Release)(NuiSensor* self);
} NuiSensorFunctions;
struct NuiSensor
{
	const NuiSensorFunctions* functions;
};

typedef NuiResult (*NuiGetSensorCountFunction)(int32_t* count);
typedef NuiResult (*NuiCreateSensorByIndexFunction)(int32_t index, NuiSensor** sensor);

#ifdef __cplusplus
}
#endif
