/*
 * Declares the drag-and-drop component, which holds one drop at a time, filled by onDropFiles and
 * emptied by takeItems.
 */
#pragma once
#include <mutex>
#include "ITovelDragdrop.hpp"

namespace tvl
{
	class CDragdrop final : public ITovelDragdrop
	{
	public:
		void setWindow(WindowHandle window) override;
		bool isAccepting() override;
		void setAccept(bool accept) override;
		bool hasItems() override;
		std::vector<FilePath> takeItems() override;
		Point getDropPos() override;
		void onDropFiles(int64 drop) override;

	private:
		WindowHandle m_window = nullptr;
		// The window thread fills them, the main thread takes them.
		std::mutex m_lock;
		std::vector<FilePath> m_items;
		Point m_dropPos;
		// On from the start, so a first setAccept(true) finds nothing to change and returns early.
		bool m_accepting = true;
	};
}
