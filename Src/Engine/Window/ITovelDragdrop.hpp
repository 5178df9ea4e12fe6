#pragma once
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/Geometry.hpp"

namespace tvl
{
	class ITovelDragdrop
	{
	public:
		static ITovelDragdrop* Create();

		virtual ~ITovelDragdrop() = default;
		virtual void setWindow(WindowHandle window) = 0;
		virtual bool isAccepting() = 0;
		// Turning it off also forgets files dropped and not yet taken.
		virtual void setAccept(bool accept) = 0;
		virtual bool hasItems() = 0;
		// The dropped files' full paths; the list is empty afterwards.
		virtual std::vector<FilePath> takeItems() = 0;
		// Client position of the last drop.
		virtual Point getDropPos() = 0;
		// The drop handle of the window message; the platform layer holds its files.
		virtual void onDropFiles(int64 drop) = 0;
	};
}
