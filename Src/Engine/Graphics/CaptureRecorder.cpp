#include "CaptureRecorder.hpp"
#include <exception>
#include <new>
#include "../Core/Log.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Thread/Background.hpp"

namespace tvl
{
	namespace
	{
		// What the recording's own steps throw ends with them, logged under the recording's name.
		template <class Body>
		void RunLoggingThrows(const String& name, Body&& body)
		{
			try
			{
				body();
			}
			catch (const std::exception& e)
			{
				Log(LogLevel::Error, u"録画 \"", name, u"\" の書き込み中に例外が発生しました: ", Unicode::FromUTF8(e.what()));
			}
			catch (...)
			{
				Log(LogLevel::Error, u"録画 \"", name, u"\" の書き込み中に例外が発生しました。");
			}
		}
	}

	struct CapturePool::Shared
	{
		mutable std::mutex mutex;
		std::vector<std::unique_ptr<Image>> idle;
	};

	CapturePool::CapturePool() : m_shared(std::make_shared<Shared>()) {}

	std::shared_ptr<Image> CapturePool::take()
	{
		std::unique_ptr<Image> picture;
		{
			std::lock_guard lock(m_shared->mutex);
			if (!m_shared->idle.empty())
			{
				picture = std::move(m_shared->idle.back());
				m_shared->idle.pop_back();
			}
		}
		try
		{
			if (!picture)
				picture = std::make_unique<Image>();
			// The last holder, on whichever thread, gives it back; the pool's state outlives the pool for that.
			return std::shared_ptr<Image>(picture.release(), [shared = m_shared](Image* p) {
				std::unique_ptr<Image> back(p);
				std::lock_guard lock(shared->mutex);
				try
				{
					shared->idle.push_back(std::move(back));
				}
				catch (const std::bad_alloc&)
				{
					// Not kept: freed here.
				}
			});
		}
		catch (const std::bad_alloc&)
		{
			return nullptr;
		}
	}

	void CapturePool::trim(std::size_t keep)
	{
		std::vector<std::unique_ptr<Image>> freed;
		{
			std::lock_guard lock(m_shared->mutex);
			while (m_shared->idle.size() > keep)
			{
				freed.push_back(std::move(m_shared->idle.back()));
				m_shared->idle.pop_back();
			}
		}
	}

	std::size_t CapturePool::idle() const
	{
		std::lock_guard lock(m_shared->mutex);
		return m_shared->idle.size();
	}

	CaptureRecorder::CaptureRecorder(String name, std::size_t depth, WriteFrame write, Finish finish)
		: m_name(std::move(name)), m_depth(depth < 1 ? 1 : depth), m_write(std::move(write)), m_finish(std::move(finish))
	{
	}

	CaptureRecorder::~CaptureRecorder()
	{
		end();
		wait();
	}

	bool CaptureRecorder::start(const std::function<bool()>& open)
	{
		try
		{
			// open is used only until the thread tells its result, which this waits for.
			m_thread = std::thread([this, &open] { run(open); });
		}
		catch (const std::exception&)
		{
			Log(LogLevel::Fail, u"録画 \"", m_name, u"\" を書き込むスレッドを作成できませんでした。");
			std::lock_guard lock(m_mutex);
			m_finished = true;
			return false;
		}
		bool opened = false;
		{
			std::unique_lock lock(m_mutex);
			m_idle.wait(lock, [&] { return m_opened || m_finished; });
			opened = m_opened;
		}
		if (!opened)
			wait();
		return opened;
	}

	bool CaptureRecorder::hasRoom() const
	{
		std::lock_guard lock(m_mutex);
		return !m_ending && !m_finished && m_queue.size() + m_busy < m_depth;
	}

	void CaptureRecorder::hand(std::shared_ptr<const Image> picture, uint32 value)
	{
		{
			std::lock_guard lock(m_mutex);
			if (m_ending || m_finished)
				return;
			if (picture && m_queue.size() + m_busy < m_depth)
			{
				m_queue.push_back({ std::move(picture), value });
				m_wake.notify_one();
				return;
			}
		}
		drop();
	}

	void CaptureRecorder::drop()
	{
		bool first = false;
		{
			std::lock_guard lock(m_mutex);
			first = m_dropped++ == 0;
		}
		// Once a recording: it falls behind for as long as the program draws faster than it is written.
		if (first)
			Log(LogLevel::Warning, u"録画 \"", m_name, u"\" の書き込みが追いつかないため、フレームを間引きます。");
	}

	void CaptureRecorder::end()
	{
		std::lock_guard lock(m_mutex);
		m_ending = true;
		m_wake.notify_one();
	}

	bool CaptureRecorder::finished() const
	{
		std::lock_guard lock(m_mutex);
		return m_finished;
	}

	void CaptureRecorder::wait()
	{
		std::deque<Item> rest;
		{
			std::lock_guard lock(m_mutex);
			if (m_ending && !m_finished && m_thread.joinable())
			{
				m_takeOver = true;
				rest.swap(m_queue);
				m_busy += rest.size();
				m_wake.notify_one();
			}
		}
		// The frame the thread is writing, if any, is its to end.
		if (m_thread.joinable())
			m_thread.join();
		{
			std::lock_guard lock(m_mutex);
			if (!m_leftToWaiter)
				return;
			m_leftToWaiter = false;
		}
		for (Item& item : rest)
			writeFrame(item);
		finishFile();
	}

	void CaptureRecorder::waitUntilIdle()
	{
		std::unique_lock lock(m_mutex);
		m_idle.wait(lock, [&] { return m_finished || (m_queue.empty() && m_busy == 0); });
	}

	std::size_t CaptureRecorder::written() const
	{
		std::lock_guard lock(m_mutex);
		return m_written;
	}

	std::size_t CaptureRecorder::dropped() const
	{
		std::lock_guard lock(m_mutex);
		return m_dropped;
	}

	std::size_t CaptureRecorder::waiting() const
	{
		std::lock_guard lock(m_mutex);
		return m_queue.size();
	}

	void CaptureRecorder::run(const std::function<bool()>& open)
	{
		// Before the file is opened, so that the encoder's own threads are made in the background too: a frame
		// the recording has no time for is dropped, a frame of the program is never made to wait.
		platform::RunThisThreadInBackground();
		bool ok = false;
		RunLoggingThrows(m_name, [&] { ok = open(); });
		{
			std::lock_guard lock(m_mutex);
			m_opened = ok;
			m_finished = !ok;
			m_idle.notify_all();
		}
		if (!ok)
			return;
		for (;;)
		{
			Item item;
			{
				std::unique_lock lock(m_mutex);
				m_wake.wait(lock, [&] { return !m_queue.empty() || m_ending; });
				if (m_takeOver)
				{
					m_leftToWaiter = true;
					return;
				}
				if (m_queue.empty())
					break;
				item = std::move(m_queue.front());
				m_queue.pop_front();
				++m_busy;
			}
			writeFrame(item);
		}
		finishFile();
	}

	void CaptureRecorder::writeFrame(Item& item)
	{
		bool wrote = false;
		if (m_whole)
		{
			RunLoggingThrows(m_name, [&] { wrote = m_write(*item.picture, item.value); });
			m_whole = wrote;
		}
		// The picture goes back to its pool before the frame thread hears of the room.
		item.picture.reset();
		std::lock_guard lock(m_mutex);
		--m_busy;
		m_written += wrote;
		m_idle.notify_all();
	}

	void CaptureRecorder::finishFile()
	{
		RunLoggingThrows(m_name, [&] { m_finish(m_whole); });
		std::lock_guard lock(m_mutex);
		m_finished = true;
		m_idle.notify_all();
	}
}
