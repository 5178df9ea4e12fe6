#include "ScreenshotWriter.hpp"
#include <exception>
#include <new>
#include "../Core/Log.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Thread/Background.hpp"

namespace tvl
{
	ScreenshotWriter::ScreenshotWriter(std::size_t depth, Save save) : m_depth(depth < 1 ? 1 : depth), m_save(std::move(save)) {}

	ScreenshotWriter::~ScreenshotWriter()
	{
		finish();
	}

	void ScreenshotWriter::hand(std::shared_ptr<const Image> picture, String path)
	{
		if (!picture)
			return;
		Item item{ std::move(picture), std::move(path) };
		{
			std::unique_lock lock(m_mutex);
			if (!m_thread.joinable())
			{
				try
				{
					m_stopping = false;
					m_thread = std::thread([this] { run(); });
				}
				catch (const std::exception&)
				{
				}
			}
			if (m_thread.joinable())
			{
				// Only a program asking for screenshots faster than they are written waits here.
				m_room.wait(lock, [&] { return m_queue.size() < m_depth; });
				try
				{
					m_queue.push_back(std::move(item));
					m_wake.notify_one();
					return;
				}
				catch (const std::bad_alloc&)
				{
					// Left as it was: written here below.
				}
			}
		}
		write(item);
	}

	void ScreenshotWriter::finish()
	{
		std::deque<Item> rest;
		{
			std::lock_guard lock(m_mutex);
			m_stopping = true;
			rest.swap(m_queue);
			m_wake.notify_one();
			m_room.notify_all();
		}
		// The screenshot the thread is writing, if any, is its to end.
		if (m_thread.joinable())
			m_thread.join();
		for (Item& item : rest)
			write(item);
	}

	std::size_t ScreenshotWriter::waiting() const
	{
		std::lock_guard lock(m_mutex);
		return m_queue.size();
	}

	void ScreenshotWriter::run()
	{
		platform::RunThisThreadInBackground();
		for (;;)
		{
			Item item;
			{
				std::unique_lock lock(m_mutex);
				m_wake.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
				if (m_stopping)
					return;
				item = std::move(m_queue.front());
				m_queue.pop_front();
				m_room.notify_one();
			}
			write(item);
		}
	}

	void ScreenshotWriter::write(Item& item)
	{
		try
		{
			m_save(*item.picture, item.path);
		}
		catch (const std::exception& e)
		{
			Log(LogLevel::Error, u"スクリーンショット \"", item.path, u"\" の保存中に例外が発生しました: ", Unicode::FromUTF8(e.what()));
		}
		catch (...)
		{
			Log(LogLevel::Error, u"スクリーンショット \"", item.path, u"\" の保存中に例外が発生しました。");
		}
		// The picture goes back to its pool as soon as it is written.
		item.picture.reset();
	}
}
