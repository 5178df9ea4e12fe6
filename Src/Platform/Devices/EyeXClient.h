/* The interface an eye-tracker client library offers the engine: a library installed as
 * engine/dll/TobiiEyeX/libtovel_eyex_client.so that exports the functions below by these names.
 * Calls return TX_RESULT_OK on success. Handlers registered with the library are called on the
 * library's own threads. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TX_RESULT;
/* Success is 2, not 0, so compare results with this constant; a plain zero or non-zero test
   misreads them. */
#define TX_RESULT_OK 2

/* Left incomplete, so the engine can only hold pointers to it. Contexts, snapshots, interactors,
   behaviors and state bags all share this type, and the compiler will not notice one passed in
   place of another. */
typedef struct TX_OBJECT TX_OBJECT;
typedef TX_OBJECT* TX_HANDLE;
typedef const TX_OBJECT* TX_CONSTHANDLE;
typedef TX_HANDLE TX_CONTEXTHANDLE;
/* Written by the register functions; the unregister functions take it back by value, so it has to
   be kept as long as the handler is registered. */
typedef int32_t TX_TICKET;

#define TX_CONNECTIONSTATE_CONNECTED 1

/* These select the behavior both when it is added to an interactor and when it is looked up in an
   event; the value must agree with the params struct then filled. */
#define TX_BEHAVIORTYPE_GAZEPOINTDATA 1
#define TX_BEHAVIORTYPE_EYEPOSITIONDATA 2
#define TX_BEHAVIORTYPE_FIXATIONDATA 6

#define TX_GAZEPOINTDATAMODE_LIGHTLYFILTERED 2
#define TX_FIXATIONDATAMODE_SENSITIVE 2

/* The library fills this by layout, so field order and types must stay as they are. The two flags
   take 8 bytes together, which keeps the doubles aligned: 8 + 8 + 12 * 8 = 112 bytes. Each eye has
   its own flag, to be checked before its coordinates are used. */
typedef struct
{
	double Timestamp;
	int32_t HasLeftEyePosition;
	int32_t HasRightEyePosition;
	double LeftEyeX, LeftEyeY, LeftEyeZ;
	double LeftEyeXNormalized, LeftEyeYNormalized, LeftEyeZNormalized;
	double RightEyeX, RightEyeY, RightEyeZ;
	double RightEyeXNormalized, RightEyeYNormalized, RightEyeZNormalized;
} TX_EYEPOSITIONDATAEVENTPARAMS;

/* On 64-bit targets four padding bytes follow the mode, so Timestamp sits at offset 8 and the
   struct takes 32 bytes; packing it would break the match with the library. */
typedef struct
{
	int32_t GazePointDataMode;
	double Timestamp;
	double X, Y;
} TX_GAZEPOINTDATAEVENTPARAMS;

typedef struct
{
	int32_t FixationDataMode;
	int32_t EventType;
	double Timestamp;
	double X, Y;
} TX_FIXATIONDATAEVENTPARAMS;

/* The request side: given when the behavior is created, while the longer event struct comes back
   with each sample. */
typedef struct
{
	int32_t GazePointDataMode;
} TX_GAZEPOINTDATAPARAMS;

typedef struct
{
	int32_t FixationDataMode;
} TX_FIXATIONDATAPARAMS;

typedef struct
{
	double Width, Height;
} TX_SIZE2;

typedef void (*TX_CONNECTIONSTATECHANGEDCALLBACK)(int32_t connectionState, void* userParam);
/* The handle is only a wrapper: the outcome and the content are taken from it with
   txGetAsyncDataResultCode and txGetAsyncDataContent. userParam is the pointer given at
   registration, and what it points to must live as long as calls can arrive. */
typedef void (*TX_ASYNCDATACALLBACK)(TX_CONSTHANDLE asyncData, void* userParam);

typedef TX_RESULT (*txInitializeEyeXFunction)(int32_t flags, const void* logging, const void* threading, const void* scheduling, const void* memory);
typedef TX_RESULT (*txCreateContextFunction)(TX_CONTEXTHANDLE* context, int32_t trackObjects);
typedef TX_RESULT (*txCreateGlobalInteractorSnapshotFunction)(TX_CONTEXTHANDLE context, const char* interactorId, TX_HANDLE* snapshot, TX_HANDLE* interactor);
typedef TX_RESULT (*txCreateInteractorBehaviorFunction)(TX_HANDLE interactor, TX_HANDLE* behavior, int32_t behaviorType);
typedef TX_RESULT (*txCreateGazePointDataBehaviorFunction)(TX_HANDLE interactor, const TX_GAZEPOINTDATAPARAMS* params);
typedef TX_RESULT (*txCreateFixationDataBehaviorFunction)(TX_HANDLE interactor, const TX_FIXATIONDATAPARAMS* params);
typedef TX_RESULT (*txReleaseObjectFunction)(TX_HANDLE* object);
typedef TX_RESULT (*txRegisterConnectionStateChangedHandlerFunction)(TX_CONTEXTHANDLE context, TX_TICKET* ticket, TX_CONNECTIONSTATECHANGEDCALLBACK handler, void* userParam);
typedef TX_RESULT (*txRegisterEventHandlerFunction)(TX_CONTEXTHANDLE context, TX_TICKET* ticket, TX_ASYNCDATACALLBACK handler, void* userParam);
typedef TX_RESULT (*txEnableConnectionFunction)(TX_CONTEXTHANDLE context);
/* Two results are in play: the return value tells whether the query worked, and *result holds the
   outcome of the asynchronous operation. */
typedef TX_RESULT (*txGetAsyncDataResultCodeFunction)(TX_CONSTHANDLE asyncData, TX_RESULT* result);
typedef TX_RESULT (*txCommitSnapshotAsyncFunction)(TX_HANDLE snapshot, TX_ASYNCDATACALLBACK handler, void* userParam);
typedef TX_RESULT (*txGetEyePositionDataEventParamsFunction)(TX_CONSTHANDLE behavior, TX_EYEPOSITIONDATAEVENTPARAMS* params);
typedef TX_RESULT (*txGetGazePointDataEventParamsFunction)(TX_CONSTHANDLE behavior, TX_GAZEPOINTDATAEVENTPARAMS* params);
typedef TX_RESULT (*txGetFixationDataEventParamsFunction)(TX_CONSTHANDLE behavior, TX_FIXATIONDATAEVENTPARAMS* params);
typedef TX_RESULT (*txGetAsyncDataContentFunction)(TX_CONSTHANDLE asyncData, TX_HANDLE* content);
/* The middle step in reading a sample: content from txGetAsyncDataContent goes in as the event,
   and the behavior that comes out goes to the txGet...EventParams function of the same type. */
typedef TX_RESULT (*txGetEventBehaviorFunction)(TX_CONSTHANDLE event, TX_HANDLE* behavior, int32_t behaviorType);
typedef TX_RESULT (*txDisableConnectionFunction)(TX_CONTEXTHANDLE context);
typedef TX_RESULT (*txShutdownContextFunction)(TX_CONTEXTHANDLE context, int32_t timeoutMilliseconds, int32_t logLeakingObjects);
typedef TX_RESULT (*txReleaseContextFunction)(TX_CONTEXTHANDLE* context);
typedef TX_RESULT (*txUninitializeEyeXFunction)(void);
typedef TX_RESULT (*txGetStateAsyncFunction)(TX_CONTEXTHANDLE context, const char* statePath, TX_ASYNCDATACALLBACK handler, void* userParam);
typedef TX_RESULT (*txRegisterStateChangedHandlerFunction)(TX_CONTEXTHANDLE context, TX_TICKET* ticket, const char* statePath, TX_ASYNCDATACALLBACK handler, void* userParam);
/* The state bag is the content of the async data that the state handlers receive; valuePath picks
   one value in it, and the caller must choose the integer or size reader to suit. */
typedef TX_RESULT (*txGetStateValueAsIntegerFunction)(TX_CONSTHANDLE stateBag, const char* valuePath, int32_t* value);
typedef TX_RESULT (*txGetStateValueAsSize2Function)(TX_CONSTHANDLE stateBag, const char* valuePath, TX_SIZE2* value);
typedef TX_RESULT (*txUnregisterConnectionStateChangedHandlerFunction)(TX_CONTEXTHANDLE context, TX_TICKET ticket);
typedef TX_RESULT (*txUnregisterStateChangedHandlerFunction)(TX_CONTEXTHANDLE context, TX_TICKET ticket);

#ifdef __cplusplus
}
#endif
