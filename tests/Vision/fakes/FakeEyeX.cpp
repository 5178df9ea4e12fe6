// A stand-in for an eye-tracker client library: records the engine's calls and runs the
// engine's handlers on threads of its own with the samples a test sends.
#include "FakeEyeX.hpp"
#include <algorithm>
#include <random>
#include <thread>

namespace
{
	// Outlives single tests: its settings and record last until reset(), which does not touch the
	// handlers kept in g_handlers.
	FakeEyeX g_state;

	struct Object
	{
		int kind = 0;
	};
	// Borrows the sample of its Event, so it is valid only while the handler runs.
	struct Behavior : Object
	{
		int32_t type = 0;
		const FakeEyeXSample* sample = nullptr;
	};
	struct Event : Object
	{
		FakeEyeXSample sample;
		Behavior behaviors[3];
	};
	// A flag that is off means the value is absent: its getter then answers with a failure and
	// leaves the output alone.
	struct Bag : Object
	{
		bool display = false, screen = false, presence = false;
		TX_SIZE2 displaySize{}, screenBounds{};
		int32_t presenceValue = 0;
	};
	struct Async : Object
	{
		TX_RESULT result = TX_RESULT_OK;
		Object* content = nullptr;
	};

	Object g_context, g_snapshot, g_interactor, g_behavior;

	// One slot per kind, so a second registration replaces the first. Library threads read it
	// without a lock, so handlers have to be registered before samples are sent.
	struct Handlers
	{
		TX_CONNECTIONSTATECHANGEDCALLBACK connection = nullptr;
		void* connectionUser = nullptr;
		TX_ASYNCDATACALLBACK event = nullptr;
		void* eventUser = nullptr;
		TX_ASYNCDATACALLBACK state = nullptr;
		void* stateUser = nullptr;
	} g_handlers;

	std::vector<std::thread> g_flood;

	// Records the call; true when the script makes it fail.
	bool Fails(const char* name)
	{
		// The lock ends with this call, and the entry points may then take the same mutex, which
		// is not recursive; nobody may call Fails while holding it.
		std::lock_guard lock(g_state.mutex);
		g_state.calls.emplace_back(name);
		return g_state.failing == name;
	}
	constexpr TX_RESULT Failure = 7;

	TX_HANDLE H(Object* o) { return reinterpret_cast<TX_HANDLE>(o); }
	// The cast is unchecked, so T has to be the type behind the handle. It works because Object is
	// the first and only base, so both share one address.
	template <class T>
	const T* As(TX_CONSTHANDLE h) { return reinterpret_cast<const T*>(h); }

	void RunOnLibraryThread(void (*work)(const void*), const void* argument)
	{
		// Joining here lets `argument` point to a local of the caller and means the handler has
		// finished on return; a handler that waits for the calling thread would deadlock.
		std::thread(work, argument).join();
	}

	void Deliver(const FakeEyeXSample& sample)
	{
		// Event and Async live on this stack frame, so a handler has to copy what it wants to
		// keep. Each call has its own, which lets flood threads deliver at the same time.
		Event event;
		event.sample = sample;
		Async async;
		async.content = &event;
		if (g_handlers.event)
			g_handlers.event(reinterpret_cast<TX_CONSTHANDLE>(&async), g_handlers.eventUser);
	}

	void DeliverBag(TX_ASYNCDATACALLBACK handler, void* user, const Bag& bag)
	{
		Async async;
		async.content = const_cast<Bag*>(&bag);
		if (handler)
			handler(reinterpret_cast<TX_CONSTHANDLE>(&async), user);
	}
}

extern "C"
{
	FakeEyeX* FakeEyeX_State() { return &g_state; }

	void FakeEyeX_Connect(int32_t state)
	{
		RunOnLibraryThread([](const void* s) {
			if (g_handlers.connection)
				g_handlers.connection(*static_cast<const int32_t*>(s), g_handlers.connectionUser);
		}, &state);
	}

	void FakeEyeX_Send(const FakeEyeXSample* sample)
	{
		RunOnLibraryThread([](const void* s) { Deliver(*static_cast<const FakeEyeXSample*>(s)); }, sample);
	}

	void FakeEyeX_Presence(int32_t presence)
	{
		RunOnLibraryThread([](const void* p) {
			Bag bag;
			// Nothing else is marked present, so asking this bag for a size fails.
			bag.presence = true;
			bag.presenceValue = *static_cast<const int32_t*>(p);
			DeliverBag(g_handlers.state, g_handlers.stateUser, bag);
		}, &presence);
	}

	void FakeEyeX_Flood(int threads, int perThread)
	{
		for (int t = 0; t < threads; ++t)
			g_flood.emplace_back([t, threads, perThread] {
				std::vector<double> stamps;
				// With 4 threads, thread 1 gets 1, 5, 9 and so on, so no stamp occurs twice across
				// the flood.
				for (int i = 0; i < perThread; ++i)
					stamps.push_back(double(t + i * threads));
				// The seed is the thread's number, so each thread's order repeats from run to run;
				// how the threads interleave does not.
				std::shuffle(stamps.begin(), stamps.end(), std::mt19937(unsigned(t)));
				for (double stamp : stamps)
				{
					FakeEyeXSample s;
					s.hasEye = s.hasGaze = s.hasFixation = true;
					// The stamp is also written into one coordinate of each kind, so a test can
					// tell whether a value and a timestamp come from the same sample.
					s.eye.Timestamp = s.gaze.Timestamp = s.fixation.Timestamp = stamp;
					s.eye.HasLeftEyePosition = 1;
					s.eye.LeftEyeX = stamp;
					s.gaze.X = stamp;
					s.fixation.Y = stamp;
					Deliver(s);
				}
			});
	}

	void FakeEyeX_Join()
	{
		for (std::thread& t : g_flood)
			t.join();
		g_flood.clear();
	}

	TX_RESULT txInitializeEyeX(int32_t, const void*, const void*, const void*, const void*)
	{
		return Fails("txInitializeEyeX") ? Failure : TX_RESULT_OK;
	}

	TX_RESULT txCreateContext(TX_CONTEXTHANDLE* context, int32_t)
	{
		if (Fails("txCreateContext"))
			return Failure;
		*context = H(&g_context);
		return TX_RESULT_OK;
	}

	TX_RESULT txCreateGlobalInteractorSnapshot(TX_CONTEXTHANDLE, const char* id, TX_HANDLE* snapshot, TX_HANDLE* interactor)
	{
		if (Fails("txCreateGlobalInteractorSnapshot"))
			return Failure;
		std::lock_guard lock(g_state.mutex);
		g_state.interactorId = id;
		*snapshot = H(&g_snapshot);
		*interactor = H(&g_interactor);
		return TX_RESULT_OK;
	}

	TX_RESULT txCreateInteractorBehavior(TX_HANDLE, TX_HANDLE* behavior, int32_t type)
	{
		if (Fails("txCreateInteractorBehavior"))
			return Failure;
		std::lock_guard lock(g_state.mutex);
		// All behaviours share one handle; only this list tells their types apart.
		g_state.behaviorTypes.push_back(type);
		*behavior = H(&g_behavior);
		return TX_RESULT_OK;
	}

	TX_RESULT txCreateGazePointDataBehavior(TX_HANDLE, const TX_GAZEPOINTDATAPARAMS* params)
	{
		if (Fails("txCreateGazePointDataBehavior"))
			return Failure;
		g_state.gazeMode = params->GazePointDataMode;
		return TX_RESULT_OK;
	}

	TX_RESULT txCreateFixationDataBehavior(TX_HANDLE, const TX_FIXATIONDATAPARAMS* params)
	{
		if (Fails("txCreateFixationDataBehavior"))
			return Failure;
		g_state.fixationMode = params->FixationDataMode;
		return TX_RESULT_OK;
	}

	TX_RESULT txReleaseObject(TX_HANDLE* object)
	{
		// Not entered in `calls` and not open to a scripted failure; it only counts the release
		// and nulls the caller's handle.
		std::lock_guard lock(g_state.mutex);
		++g_state.releasedObjects;
		*object = nullptr;
		return TX_RESULT_OK;
	}

	TX_RESULT txRegisterConnectionStateChangedHandler(TX_CONTEXTHANDLE, TX_TICKET* ticket, TX_CONNECTIONSTATECHANGEDCALLBACK handler, void* user)
	{
		if (Fails("txRegisterConnectionStateChangedHandler"))
			return Failure;
		*ticket = 1;
		g_handlers.connection = handler;
		g_handlers.connectionUser = user;
		return TX_RESULT_OK;
	}

	TX_RESULT txRegisterEventHandler(TX_CONTEXTHANDLE, TX_TICKET* ticket, TX_ASYNCDATACALLBACK handler, void* user)
	{
		if (Fails("txRegisterEventHandler"))
			return Failure;
		*ticket = 2;
		g_handlers.event = handler;
		g_handlers.eventUser = user;
		return TX_RESULT_OK;
	}

	TX_RESULT txRegisterStateChangedHandler(TX_CONTEXTHANDLE, TX_TICKET* ticket, const char* path, TX_ASYNCDATACALLBACK handler, void* user)
	{
		if (Fails("txRegisterStateChangedHandler"))
			return Failure;
		*ticket = 3;
		{
			std::lock_guard lock(g_state.mutex);
			g_state.statePath = path;
		}
		g_handlers.state = handler;
		g_handlers.stateUser = user;
		return TX_RESULT_OK;
	}

	TX_RESULT txEnableConnection(TX_CONTEXTHANDLE) { return Fails("txEnableConnection") ? Failure : TX_RESULT_OK; }
	TX_RESULT txDisableConnection(TX_CONTEXTHANDLE) { return Fails("txDisableConnection") ? Failure : TX_RESULT_OK; }

	TX_RESULT txGetAsyncDataResultCode(TX_CONSTHANDLE async, TX_RESULT* result)
	{
		*result = As<Async>(async)->result;
		return TX_RESULT_OK;
	}

	TX_RESULT txGetAsyncDataContent(TX_CONSTHANDLE async, TX_HANDLE* content)
	{
		*content = H(As<Async>(async)->content);
		// A commit's Async has no content, so asking for it there gives the failure.
		return *content ? TX_RESULT_OK : Failure;
	}

	TX_RESULT txCommitSnapshotAsync(TX_HANDLE, TX_ASYNCDATACALLBACK handler, void* user)
	{
		if (Fails("txCommitSnapshotAsync"))
			return Failure;
		Async async;
		// Runs on the caller's thread before this function returns, so the caller must not hold a
		// lock that its handler takes.
		handler(reinterpret_cast<TX_CONSTHANDLE>(&async), user);
		return TX_RESULT_OK;
	}

	TX_RESULT txGetStateAsync(TX_CONTEXTHANDLE, const char*, TX_ASYNCDATACALLBACK handler, void* user)
	{
		if (Fails("txGetStateAsync"))
			return Failure;
		Bag bag;
		{
			// Copied under the lock, which is released before the handler runs, since a handler
			// calling a recorded entry point would lock the same mutex again.
			std::lock_guard lock(g_state.mutex);
			bag.display = g_state.hasDisplaySize;
			bag.displaySize = g_state.displaySize;
			bag.screen = g_state.hasScreenBounds;
			bag.screenBounds = g_state.screenBounds;
		}
		DeliverBag(handler, user, bag);
		return TX_RESULT_OK;
	}

	TX_RESULT txGetEventBehavior(TX_CONSTHANDLE event, TX_HANDLE* behavior, int32_t type)
	{
		auto* e = const_cast<Event*>(As<Event>(event));
		// A kind the sample does not carry is a failure: a gaze-only sample asked for eye
		// positions gives 7.
		const bool has = (type == TX_BEHAVIORTYPE_EYEPOSITIONDATA && e->sample.hasEye)
			|| (type == TX_BEHAVIORTYPE_GAZEPOINTDATA && e->sample.hasGaze)
			|| (type == TX_BEHAVIORTYPE_FIXATIONDATA && e->sample.hasFixation);
		if (!has)
			return Failure;
		Behavior& b = e->behaviors[type == TX_BEHAVIORTYPE_EYEPOSITIONDATA ? 0 : (type == TX_BEHAVIORTYPE_GAZEPOINTDATA ? 1 : 2)];
		b.type = type;
		b.sample = &e->sample;
		*behavior = H(&b);
		return TX_RESULT_OK;
	}

	// The type is not checked here or in the next two, so the caller has to pair the getter with
	// the behaviour's type.
	TX_RESULT txGetEyePositionDataEventParams(TX_CONSTHANDLE behavior, TX_EYEPOSITIONDATAEVENTPARAMS* params)
	{
		*params = As<Behavior>(behavior)->sample->eye;
		return TX_RESULT_OK;
	}
	TX_RESULT txGetGazePointDataEventParams(TX_CONSTHANDLE behavior, TX_GAZEPOINTDATAEVENTPARAMS* params)
	{
		*params = As<Behavior>(behavior)->sample->gaze;
		return TX_RESULT_OK;
	}
	TX_RESULT txGetFixationDataEventParams(TX_CONSTHANDLE behavior, TX_FIXATIONDATAEVENTPARAMS* params)
	{
		*params = As<Behavior>(behavior)->sample->fixation;
		return TX_RESULT_OK;
	}

	TX_RESULT txGetStateValueAsInteger(TX_CONSTHANDLE bag, const char* path, int32_t* value)
	{
		const Bag* b = As<Bag>(bag);
		if (std::string(path) != "userPresence" || !b->presence)
			return Failure;
		*value = b->presenceValue;
		return TX_RESULT_OK;
	}

	TX_RESULT txGetStateValueAsSize2(TX_CONSTHANDLE bag, const char* path, TX_SIZE2* value)
	{
		const Bag* b = As<Bag>(bag);
		const std::string p(path);
		if (p == "eyeTracking.displaySize" && b->display)
			*value = b->displaySize;
		else if (p == "eyeTracking.screenBounds" && b->screen)
			*value = b->screenBounds;
		else
			return Failure;
		return TX_RESULT_OK;
	}

	TX_RESULT txShutdownContext(TX_CONTEXTHANDLE, int32_t timeout, int32_t)
	{
		// The flood threads read g_handlers, so they have to end before it is cleared. All of this
		// happens even when the script makes the shutdown fail.
		FakeEyeX_Join();
		g_state.shutdownTimeout = timeout;
		g_handlers = Handlers{};
		return Fails("txShutdownContext") ? Failure : TX_RESULT_OK;
	}
	TX_RESULT txReleaseContext(TX_CONTEXTHANDLE* context)
	{
		*context = nullptr;
		return Fails("txReleaseContext") ? Failure : TX_RESULT_OK;
	}
	TX_RESULT txUninitializeEyeX() { return Fails("txUninitializeEyeX") ? Failure : TX_RESULT_OK; }
	// Unregistering removes nothing: handlers go on being called until txShutdownContext clears
	// them.
	TX_RESULT txUnregisterConnectionStateChangedHandler(TX_CONTEXTHANDLE, TX_TICKET) { return TX_RESULT_OK; }
	TX_RESULT txUnregisterStateChangedHandler(TX_CONTEXTHANDLE, TX_TICKET) { return TX_RESULT_OK; }
}
