/*
 * Declares the cursor implementation, which keeps the full requested state for drawing and an
 * atomic copy of its style for the window thread.
 */
#pragma once
#include <atomic>
#include <memory>
#include "ITovelCursor.hpp"
#include "../../Platform/Video/Cursor.hpp"

namespace tvl
{
	class CCursor final : public ITovelCursor
	{
	public:
		CCursor();
		~CCursor() override;

		bool init(WindowHandle window) override;
		void setPos(const Point& pos) override;
		const CursorState& getStyle() const override;
		void setStyle(const CursorState& state) override;
		void apply() override;
		void draw() override;

		// Before init (tests).
		void setService(std::unique_ptr<platform::CursorService> service) { m_service = std::move(service); }

	private:
		WindowHandle m_window = nullptr;
		// Holds the image and hotspot that draw uses; setStyle must keep its style and m_style in
		// step.
		CursorState m_state;
		// The one field the window thread reads.
		std::atomic<int32> m_style{ 0 };
		// Until this is set, setPos and apply do nothing.
		std::unique_ptr<platform::CursorService> m_service;
	};
}
