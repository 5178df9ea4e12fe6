#pragma once
#include <memory>
#include "TovelEngine.hpp"
#include "../Foundation/Types.hpp"

namespace tvl
{
	// The application-side holder of one resource ID. Its owner (the value class's Handle tag)
	// supplies Release(id), called when the last copy goes while the engine still exists.
	template <class Tag>
	class TovelHandle
	{
	public:
		TovelHandle() = default;
		explicit TovelHandle(uint32 id) : m_id(id) {}
		TovelHandle(const TovelHandle&) = delete;
		TovelHandle& operator=(const TovelHandle&) = delete;

		~TovelHandle()
		{
			if (m_id != 0 && TovelEngine::Exists())
				Tag::Release(m_id);
		}

		uint32 id() const { return m_id; }

	private:
		uint32 m_id = 0;
	};

	// The shared part of every value class built on a handle.
	template <class Tag>
	class HandleHolder
	{
	public:
		HandleHolder() : m_handle(std::make_shared<TovelHandle<Tag>>()) {}
		explicit HandleHolder(uint32 id) : m_handle(std::make_shared<TovelHandle<Tag>>(id)) {}

		uint32 id() const { return m_handle->id(); }
		bool isEmpty() const { return id() == 0; }
		explicit operator bool() const { return id() != 0; }
		bool operator==(const HandleHolder& other) const { return id() == other.id(); }

		// This object becomes the Null resource; other copies keep theirs.
		void release() { m_handle = std::make_shared<TovelHandle<Tag>>(); }

	protected:
		std::shared_ptr<TovelHandle<Tag>> m_handle;
	};
}
