/*
 * Describes an eye tracker reached through a client library whose functions are held as pointers,
 * and the state it reports. Presence, screen measures and eye samples come in through the set and
 * on methods, called on the library's threads, and are read back as one EyeXState through
 * getState. A single macro list of entry points generates the pointer table.
 */
#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../../Platform/Devices/EyeXClient.h"

namespace tvl
{
	// A default state has no user present, so userPresent tells whether there is anybody the
	// positions could belong to.
	struct EyeXState
	{
		Vec3 leftEyePosition, leftEyeNormalized;
		Vec3 rightEyePosition, rightEyeNormalized;
		// Screen pixels, truncated toward zero.
		Point gazeScreen, fixationScreen;
		// The same in the window's client area.
		Vec2 gazeClient, fixationClient;
		Vec2 displaySize;
		Point screenSize;
		bool userPresent = false;
	};

// The client library's entry points, in the order of the component's table.
#define TOVEL_EYEX_FUNCTIONS(X) \
	X(txInitializeEyeX) X(txCreateContext) X(txCreateGlobalInteractorSnapshot) X(txCreateInteractorBehavior) \
	X(txCreateGazePointDataBehavior) X(txCreateFixationDataBehavior) X(txReleaseObject) \
	X(txRegisterConnectionStateChangedHandler) X(txRegisterEventHandler) X(txEnableConnection) \
	X(txGetAsyncDataResultCode) X(txCommitSnapshotAsync) X(txGetEyePositionDataEventParams) \
	X(txGetGazePointDataEventParams) X(txGetFixationDataEventParams) X(txGetAsyncDataContent) \
	X(txGetEventBehavior) X(txDisableConnection) X(txShutdownContext) X(txReleaseContext) \
	X(txUninitializeEyeX) X(txGetStateAsync) X(txRegisterStateChangedHandler) X(txGetStateValueAsInteger) \
	X(txGetStateValueAsSize2) X(txUnregisterConnectionStateChangedHandler) X(txUnregisterStateChangedHandler)

	// Each listed name becomes a pointer of its own type, null until it is filled:
	// txEnableConnection expands to "txEnableConnectionFunction txEnableConnection = nullptr;".
	// The list's order is also the order of the fields, so moving a name changes the layout of the
	// table.
	struct EyeXFunctions
	{
#define TOVEL_EYEX_DECLARE(name) name##Function name = nullptr;
		TOVEL_EYEX_FUNCTIONS(TOVEL_EYEX_DECLARE)
#undef TOVEL_EYEX_DECLARE
	};

	class ITovelTobiiEyeX
	{
	public:
		static ITovelTobiiEyeX* Create();

		virtual ~ITovelTobiiEyeX() = default;
		virtual bool init() = 0;
		virtual bool start() = 0;
		virtual void stop() = 0;
		virtual bool update() = 0;
		virtual TX_CONTEXTHANDLE getContext() const = 0;
		virtual const EyeXFunctions& getFunctions() const = 0;
		// The library's handlers, on its threads.
		virtual void setUserPresence(bool present) = 0;
		virtual void setDisplaySize(double width, double height) = 0;
		virtual void setScreenBounds(double width, double height) = 0;
		virtual void onEyePosition(const TX_EYEPOSITIONDATAEVENTPARAMS& params) = 0;
		virtual void onGazePoint(const TX_GAZEPOINTDATAEVENTPARAMS& params) = 0;
		virtual void onFixation(const TX_FIXATIONDATAEVENTPARAMS& params) = 0;
		virtual bool isAvailable() const = 0;
		virtual bool hasNewData() const = 0;
		virtual bool getState(EyeXState& state) = 0;
	};
}
