/*
 * Declares the eye tracker component and the small lock that carries its data between threads.
 * Callbacks write the SpinLocked and atomic members, while m_state and the plain flags have no
 * protection and belong to the thread that calls start(), update() and getState(). The timestamps
 * tell update() whether there is anything new to convert.
 */
#pragma once
#include <atomic>
#include "ITovelTobiiEyeX.hpp"
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl
{
	// A copy guarded by a one-bit spin lock: the library's threads store, the main thread copies
	// out, each for one copy of the value.
	template <class Value>
	class SpinLocked
	{
	public:
		void store(const Value& value)
		{
			lock();
			m_value = value;
			// The release pairs with the acquire in lock(), so the next holder sees the complete
			// value.
			m_lock.store(0, std::memory_order_release);
		}
		// Returns a copy, since a reference would be read after the lock is gone.
		Value load()
		{
			lock();
			const Value value = m_value;
			m_lock.store(0, std::memory_order_release);
			return value;
		}

	private:
		void lock()
		{
			// fetch_or returns the previous bit: 0 means this thread has just taken the lock, 1
			// means another holds it and the loop tries again. It is not recursive.
			while (m_lock.fetch_or(1, std::memory_order_acquire) & 1)
			{
			}
		}

		std::atomic<uint32> m_lock{ 0 };
		Value m_value{};
	};

	class CTobiiEyeX final : public ITovelTobiiEyeX
	{
	public:
		~CTobiiEyeX() override;
		bool init() override;
		bool start() override;
		void stop() override;
		bool update() override;
		TX_CONTEXTHANDLE getContext() const override { return m_context; }
		const EyeXFunctions& getFunctions() const override { return m_functions; }
		void setUserPresence(bool present) override;
		void setDisplaySize(double width, double height) override;
		void setScreenBounds(double width, double height) override;
		void onEyePosition(const TX_EYEPOSITIONDATAEVENTPARAMS& params) override;
		void onGazePoint(const TX_GAZEPOINTDATAEVENTPARAMS& params) override;
		void onFixation(const TX_FIXATIONDATAEVENTPARAMS& params) override;
		bool isAvailable() const override { return m_loaded; }
		bool hasNewData() const override { return m_newData; }
		bool getState(EyeXState& state) override;

		double latestTimestamp() const { return m_latestTimestamp.load(); }

	private:
		bool initContext();
		bool initGlobalInteractorSnapshot();
		void raiseLatest(double timestamp);
		bool ok(TX_RESULT result) const { return result == TX_RESULT_OK; }

		// Static so they can be passed as plain function pointers; user carries the object.
		static void OnConnectionStateChanged(int32_t state, void* user);
		static void OnEvent(TX_CONSTHANDLE asyncData, void* user);
		static void OnState(TX_CONSTHANDLE asyncData, void* user);
		static void OnSnapshotCommitted(TX_CONSTHANDLE asyncData, void* user);

		struct Size2
		{
			double width = 0.0, height = 0.0;
		};

		platform::SharedLibrary m_library;
		// Usable only once m_loaded is true.
		EyeXFunctions m_functions;
		bool m_loaded = false;
		bool m_initialized = false;
		// Follows start() and stop(), not the device's reported connection state.
		bool m_connected = false;
		TX_CONTEXTHANDLE m_context = nullptr;
		TX_HANDLE m_snapshot = nullptr;
		// Each size is taken from the first state that holds it.
		std::atomic<bool> m_displaySizeRead{ false };
		std::atomic<bool> m_screenBoundsRead{ false };
		// 0 or 1; update() also raises it to 1 when eye positions are seen.
		std::atomic<int32> m_userPresence{ 0 };
		std::atomic<bool> m_presenceChanged{ false };
		SpinLocked<TX_EYEPOSITIONDATAEVENTPARAMS> m_eyePosition;
		SpinLocked<TX_GAZEPOINTDATAEVENTPARAMS> m_gazePoint;
		SpinLocked<TX_FIXATIONDATAEVENTPARAMS> m_fixation;
		SpinLocked<Size2> m_displaySize;
		SpinLocked<Size2> m_screenBounds;
		std::atomic<double> m_latestTimestamp{ 0.0 };
		// The value of m_latestTimestamp at the last conversion; a greater latest time means
		// unread data.
		std::atomic<double> m_processedTimestamp{ 0.0 };
		EyeXState m_state;
		bool m_newData = false;
	};
}
