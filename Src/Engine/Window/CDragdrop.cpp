/*
 * Receives files dropped on the window and keeps the latest drop until the caller takes it.
 * onDropFiles turns the platform's drop into full paths and a position, takeItems hands the paths
 * over, and setAccept switches acceptance both here and in the platform layer. One mutex guards
 * the items, position and flag.
 */
#include "CDragdrop.hpp"
#include <Platform/Video/Video.hpp>

namespace tvl
{
	ITovelDragdrop* ITovelDragdrop::Create()
	{
		return new CDragdrop();
	}

	void CDragdrop::setWindow(WindowHandle window)
	{
		m_window = window;
	}

	bool CDragdrop::isAccepting()
	{
		std::lock_guard lock(m_lock);
		return m_accepting;
	}

	void CDragdrop::setAccept(bool accept)
	{
		{
			std::lock_guard lock(m_lock);
			if (accept == m_accepting)
				return;
			m_accepting = accept;
			if (!accept)
				m_items.clear();
		}
		// Called after the inner scope has released the lock, so the platform call does not run
		// while the mutex is held.
		platform::AcceptDroppedFiles(accept);
	}

	bool CDragdrop::hasItems()
	{
		std::lock_guard lock(m_lock);
		return !m_items.empty();
	}

	std::vector<FilePath> CDragdrop::takeItems()
	{
		std::lock_guard lock(m_lock);
		std::vector<FilePath> items = std::move(m_items);
		// A moved-from vector has no specified content; clearing it makes hasItems return false
		// until the next drop.
		m_items.clear();
		return items;
	}

	Point CDragdrop::getDropPos()
	{
		std::lock_guard lock(m_lock);
		return m_dropPos;
	}

	void CDragdrop::onDropFiles(int64 drop)
	{
		std::vector<std::string> paths;
		int x = 0, y = 0;
		if (!platform::GetDroppedFiles(drop, paths, x, y))
			return;
		std::vector<FilePath> items;
		// Paths keep their full length: a shortened one would name another file.
		for (const std::string& path : paths)
			items.push_back(FileSystem::FullPath(Unicode::FromUTF8(path)));
		std::lock_guard lock(m_lock);
		// A drop that was on its way when acceptance went off is not taken.
		if (!m_accepting)
			return;
		// Replaces the list instead of adding to it: paths from an earlier drop that were not
		// taken are gone.
		m_items = std::move(items);
		m_dropPos = Point{ x, y };
	}
}
