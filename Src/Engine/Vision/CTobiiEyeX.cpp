/*
 * Connects to the Tobii EyeX client library at run time and turns its asynchronous gaze, eye
 * position, fixation and state callbacks into one state the engine can poll. init() resolves the
 * library's functions, and start() builds the context on first use and enables the connection.
 * Once the library reports a connection, the prepared snapshot is committed and events begin to
 * arrive. The callbacks store raw packets in locked or atomic members and raise a shared
 * timestamp. update() sees the newer timestamp and converts the packets into m_state, which
 * getState() copies out.
 */
#include "CTobiiEyeX.hpp"
#include <cmath>
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Window/ITovelWindow.hpp"

namespace tvl
{
	namespace
	{
		constexpr const char* LibraryName = "engine/dll/TobiiEyeX/Tobii.EyeX.Client.dll";

		// Drops the fraction toward zero, so (812.9, -3.7) becomes (812, -3); a floor would give
		// -4 for the negative coordinate.
		Point Truncated(double x, double y)
		{
			return Point{ int32(std::trunc(x)), int32(std::trunc(y)) };
		}

		// Goes through the engine's window, so the result depends on where the window is at the
		// moment of the call.
		Vec2 ToClient(const Point& screen)
		{
			const Point p = TovelEngine::GetWindow()->screenToClient(screen);
			return Vec2{ double(p.x), double(p.y) };
		}
	}

	ITovelTobiiEyeX* ITovelTobiiEyeX::Create()
	{
		return new CTobiiEyeX();
	}

	CTobiiEyeX::~CTobiiEyeX()
	{
		// Without a loaded library the function pointers are unset, and without a finished
		// initContext() there is no complete setup to take down.
		if (m_loaded && m_initialized)
		{
			// Teardown runs in reverse of the setup: connection, snapshot, context, then the
			// library's own state. The handlers hold a raw pointer to this object, so the context
			// is shut down before the members go.
			stop();
			if (m_snapshot)
				m_functions.txReleaseObject(&m_snapshot);
			const TX_RESULT shutdown = m_functions.txShutdownContext(m_context, 500, 0);
			if (!ok(shutdown))
				Log(LogLevel::Fail, u"failed: txShutdownContext() : ", shutdown);
			if (!ok(m_functions.txReleaseContext(&m_context)))
				Log(LogLevel::Fail, u"failed: txReleaseContext()");
			if (!ok(m_functions.txUninitializeEyeX()))
				Log(LogLevel::Fail, u"failed: txUninitializeEyeX()");
		}
		// Closed last because the calls above run code that lives inside this library.
		m_library.close();
	}

	// Returns false both when the library cannot be opened and when a function is missing; in
	// either case m_loaded stays false and start() refuses to run.
	bool CTobiiEyeX::init()
	{
		if (!m_library.open(LibraryName))
			return false;
		Log(LogLevel::Info, u"Tobii.EyeX.Client.dll が見つかりました。");
		// Filled locally and copied to m_functions only when complete, so the member never holds a
		// half-resolved table.
		EyeXFunctions f;
		bool all = true;
// Expands once for each entry of the function list: the name serves as the field, as the prefix of
// the pointer type and as the exported symbol. A miss clears the flag but the remaining names are
// still looked up.
#define TOVEL_EYEX_RESOLVE(name) \
	f.name = m_library.function<name##Function>(#name); \
	all = all && f.name != nullptr;
		TOVEL_EYEX_FUNCTIONS(TOVEL_EYEX_RESOLVE)
#undef TOVEL_EYEX_RESOLVE
		if (!all)
		{
			Log(LogLevel::Fail, u"Tobii.EyeX.Client.dll 関数のロードに失敗しました。");
			return false;
		}
		m_functions = f;
		Log(LogLevel::Info, u"Tobii.EyeX.Client.dll をロードしました。");
		m_loaded = true;
		return true;
	}

	// Builds the request for the three data streams and keeps it in m_snapshot. Nothing is sent
	// here; OnConnectionStateChanged() commits it once there is a connection.
	bool CTobiiEyeX::initGlobalInteractorSnapshot()
	{
		const EyeXFunctions& f = m_functions;
		TX_HANDLE interactor = nullptr;
		TX_HANDLE behavior = nullptr;
		const TX_GAZEPOINTDATAPARAMS gaze{ TX_GAZEPOINTDATAMODE_LIGHTLYFILTERED };
		const TX_FIXATIONDATAPARAMS fixation{ TX_FIXATIONDATAMODE_SENSITIVE };
		// The chain stops at the first failure, so no later call receives an interactor that was
		// not created.
		const bool done = ok(f.txCreateGlobalInteractorSnapshot(m_context, "Tovel-EyeX", &m_snapshot, &interactor))
			&& ok(f.txCreateInteractorBehavior(interactor, &behavior, TX_BEHAVIORTYPE_EYEPOSITIONDATA))
			&& ok(f.txCreateGazePointDataBehavior(interactor, &gaze))
			&& ok(f.txCreateFixationDataBehavior(interactor, &fixation));
		// These two handles are local and are released on success and failure alike; only the
		// snapshot outlives the method.
		if (behavior)
			f.txReleaseObject(&behavior);
		if (interactor)
			f.txReleaseObject(&interactor);
		return done;
	}

	// Does its work once: after a success, later calls from start() return at once. The steps
	// depend on each other, since the snapshot and the handlers need the context and the context
	// needs the initialized library.
	bool CTobiiEyeX::initContext()
	{
		if (m_initialized)
			return true;
		const EyeXFunctions& f = m_functions;
		// Reused by the three registrations and not kept, so the handlers are not unregistered one
		// by one.
		TX_TICKET ticket = 0;
		auto fail = [](const char16_t* text) {
			Log(LogLevel::Fail, text);
			return false;
		};
		if (!ok(f.txInitializeEyeX(0, nullptr, nullptr, nullptr, nullptr)))
			return fail(u"failed: txInitializeEyeX()");
		if (!ok(f.txCreateContext(&m_context, 0)))
			return fail(u"failed: txCreateContext()");
		if (!initGlobalInteractorSnapshot())
			return fail(u"failed: initGlobalInteractorSnapshot()");
		// The callbacks are static, so the object travels as the user pointer and must stay alive
		// while the context can still call them.
		if (!ok(f.txRegisterConnectionStateChangedHandler(m_context, &ticket, &OnConnectionStateChanged, this)))
			return fail(u"failed: txRegisterConnectionStateChangedHandler()");
		if (!ok(f.txRegisterEventHandler(m_context, &ticket, &OnEvent, this)))
			return fail(u"failed: txRegisterEventHandler()");
		if (!ok(f.txRegisterStateChangedHandler(m_context, &ticket, "userPresence", &OnState, this)))
			return fail(u"failed: txRegisterStateChangedHandler()");
		// Set only after the last step, because the destructor takes this flag to mean that the
		// whole setup exists.
		m_initialized = true;
		Log(LogLevel::Info, u"Tobii EyeX デバイスを初期化しました。");
		return true;
	}

	// True means that the connection was requested, not that a device answers; data follows only
	// after OnConnectionStateChanged() reports a connection.
	bool CTobiiEyeX::start()
	{
		if (!m_loaded || !initContext())
			return false;
		if (m_connected)
			return true;
		if (!ok(m_functions.txEnableConnection(m_context)))
		{
			Log(LogLevel::Fail, u"failed: txEnableConnection()");
			return false;
		}
		m_connected = true;
		return true;
	}

	// Leaves the context and its handlers in place, so a later start() only has to enable the
	// connection again.
	void CTobiiEyeX::stop()
	{
		if (!m_connected)
			return;
		m_functions.txDisableConnection(m_context);
		m_connected = false;
	}

	void CTobiiEyeX::OnConnectionStateChanged(int32_t state, void* user)
	{
		auto* self = static_cast<CTobiiEyeX*>(user);
		if (state != TX_CONNECTIONSTATE_CONNECTED)
			return;
		const EyeXFunctions& f = self->m_functions;
		// Done on each change to connected, so a connection that drops and returns gets its
		// streams requested again.
		const bool committed = self->ok(f.txCommitSnapshotAsync(self->m_snapshot, &OnSnapshotCommitted, self));
		// Asks for the current tracking state now; the answer arrives in OnState() and brings the
		// display size and screen bounds.
		const bool asked = self->ok(f.txGetStateAsync(self->m_context, "eyeTracking", &OnState, self));
		if (!committed || !asked)
			Log(LogLevel::Fail, u"Failed to initialize the data stream.");
	}

	void CTobiiEyeX::OnSnapshotCommitted(TX_CONSTHANDLE asyncData, void* user)
	{
		auto* self = static_cast<CTobiiEyeX*>(user);
		TX_RESULT result = 0;
		self->m_functions.txGetAsyncDataResultCode(asyncData, &result);
	}

	void CTobiiEyeX::OnEvent(TX_CONSTHANDLE asyncData, void* user)
	{
		auto* self = static_cast<CTobiiEyeX*>(user);
		const EyeXFunctions& f = self->m_functions;
		TX_HANDLE event = nullptr;
		// The content handle belongs to this callback and is released at the end, after the
		// behaviors taken from it.
		if (!self->ok(f.txGetAsyncDataContent(asyncData, &event)) || !event)
			return;
		// One variable serves three independent lookups. An event that lacks a kind of data fails
		// that lookup and falls through to the next, and each handle is released before the
		// variable is filled again.
		TX_HANDLE behavior = nullptr;
		if (self->ok(f.txGetEventBehavior(event, &behavior, TX_BEHAVIORTYPE_EYEPOSITIONDATA)))
		{
			TX_EYEPOSITIONDATAEVENTPARAMS params{};
			if (self->ok(f.txGetEyePositionDataEventParams(behavior, &params)))
				self->onEyePosition(params);
			f.txReleaseObject(&behavior);
		}
		if (self->ok(f.txGetEventBehavior(event, &behavior, TX_BEHAVIORTYPE_GAZEPOINTDATA)))
		{
			TX_GAZEPOINTDATAEVENTPARAMS params{};
			if (self->ok(f.txGetGazePointDataEventParams(behavior, &params)))
				self->onGazePoint(params);
			f.txReleaseObject(&behavior);
		}
		if (self->ok(f.txGetEventBehavior(event, &behavior, TX_BEHAVIORTYPE_FIXATIONDATA)))
		{
			TX_FIXATIONDATAEVENTPARAMS params{};
			if (self->ok(f.txGetFixationDataEventParams(behavior, &params)))
				self->onFixation(params);
			f.txReleaseObject(&behavior);
		}
		f.txReleaseObject(&event);
	}

	// Serves both the one-time eye tracking query and the user presence notifications. A bag that
	// lacks a value fails that read, which is then skipped.
	void CTobiiEyeX::OnState(TX_CONSTHANDLE asyncData, void* user)
	{
		auto* self = static_cast<CTobiiEyeX*>(user);
		const EyeXFunctions& f = self->m_functions;
		TX_RESULT result = 0;
		TX_HANDLE bag = nullptr;
		// Two results count here: whether the code could be read, and whether the operation it
		// describes succeeded.
		if (!self->ok(f.txGetAsyncDataResultCode(asyncData, &result)) || !self->ok(result)
			|| !self->ok(f.txGetAsyncDataContent(asyncData, &bag)) || !bag)
			return;
		TX_SIZE2 size{};
		// The load skips the lookup once a size is known. The exchange settles a race between two
		// callbacks: just one sees false and stores its size.
		if (!self->m_displaySizeRead.load() && self->ok(f.txGetStateValueAsSize2(bag, "eyeTracking.displaySize", &size))
			&& !self->m_displaySizeRead.exchange(true))
			self->setDisplaySize(size.Width, size.Height);
		if (!self->m_screenBoundsRead.load() && self->ok(f.txGetStateValueAsSize2(bag, "eyeTracking.screenBounds", &size))
			&& !self->m_screenBoundsRead.exchange(true))
			self->setScreenBounds(size.Width, size.Height);
		int32_t presence = 0;
		if (self->ok(f.txGetStateValueAsInteger(bag, "userPresence", &presence)))
			self->setUserPresence(presence == 1);
		f.txReleaseObject(&bag);
	}

	void CTobiiEyeX::setUserPresence(bool present)
	{
		// The value is written before the flag, so an update() that sees the flag also sees the
		// new presence.
		m_userPresence.exchange(present ? 1 : 0);
		m_presenceChanged.exchange(true);
	}

	void CTobiiEyeX::setDisplaySize(double width, double height)
	{
		m_displaySize.store(Size2{ width, height });
	}

	void CTobiiEyeX::setScreenBounds(double width, double height)
	{
		m_screenBounds.store(Size2{ width, height });
	}

	void CTobiiEyeX::raiseLatest(double timestamp)
	{
		// Several library threads report at once: the latest time only ever moves forward.
		double latest = m_latestTimestamp.load();
		// A failed exchange reloads the current time into latest and the test runs again. With 100
		// stored and threads bringing 120 and 110, the second either writes 110 before 120 or
		// finds 120 and gives up.
		while (timestamp > latest && !m_latestTimestamp.compare_exchange_weak(latest, timestamp))
		{
		}
	}

	void CTobiiEyeX::onEyePosition(const TX_EYEPOSITIONDATAEVENTPARAMS& params)
	{
		// The packet goes in before the time is raised; in the other order update() could mark the
		// time as processed while still reading the old packet. The two handlers below keep the
		// same order.
		m_eyePosition.store(params);
		raiseLatest(params.Timestamp);
	}

	void CTobiiEyeX::onGazePoint(const TX_GAZEPOINTDATAEVENTPARAMS& params)
	{
		m_gazePoint.store(params);
		raiseLatest(params.Timestamp);
	}

	void CTobiiEyeX::onFixation(const TX_FIXATIONDATAEVENTPARAMS& params)
	{
		m_fixation.store(params);
		raiseLatest(params.Timestamp);
	}

	bool CTobiiEyeX::update()
	{
		if (!m_connected)
			return true;
		const double latest = m_latestTimestamp.load();
		// Presence changes carry no timestamp, so they need their own flag to get past this test.
		if (!(latest > m_processedTimestamp.load()) && !m_presenceChanged.load())
			return true;
		// Time and flag are taken before the packets are read. Data arriving in between may
		// already be picked up here, and it still triggers another pass on the next update().
		m_processedTimestamp.store(latest);
		m_presenceChanged.exchange(false);

		// Each packet is copied whole under its own lock, but the three are not locked together
		// and may come from different moments.
		const TX_EYEPOSITIONDATAEVENTPARAMS eye = m_eyePosition.load();
		const TX_GAZEPOINTDATAEVENTPARAMS gaze = m_gazePoint.load();
		const TX_FIXATIONDATAEVENTPARAMS fixation = m_fixation.load();
		m_state.leftEyePosition = Vec3{ eye.LeftEyeX, eye.LeftEyeY, eye.LeftEyeZ };
		m_state.leftEyeNormalized = Vec3{ eye.LeftEyeXNormalized, eye.LeftEyeYNormalized, eye.LeftEyeZNormalized };
		m_state.rightEyePosition = Vec3{ eye.RightEyeX, eye.RightEyeY, eye.RightEyeZ };
		m_state.rightEyeNormalized = Vec3{ eye.RightEyeXNormalized, eye.RightEyeYNormalized, eye.RightEyeZNormalized };
		m_state.gazeScreen = Truncated(gaze.X, gaze.Y);
		m_state.fixationScreen = Truncated(fixation.X, fixation.Y);
		m_state.gazeClient = ToClient(m_state.gazeScreen);
		m_state.fixationClient = ToClient(m_state.fixationScreen);
		const Size2 display = m_displaySize.load();
		const Size2 screen = m_screenBounds.load();
		m_state.displaySize = Vec2{ display.width, display.height };
		m_state.screenSize = Truncated(screen.width, screen.height);

		// No presence state yet, but eyes seen: someone is there.
		if (m_userPresence.load() == 0 && (m_state.leftEyePosition != Vec3{} || m_state.rightEyePosition != Vec3{}))
			m_userPresence.exchange(1);
		m_state.userPresent = m_userPresence.load() != 0;
		m_newData = true;
		return true;
	}

	// Hands out the state built by the last update() and marks it as seen. While the connection is
	// off, the caller's state is left untouched.
	bool CTobiiEyeX::getState(EyeXState& state)
	{
		if (!m_connected)
			return false;
		state = m_state;
		m_newData = false;
		return true;
	}
}
