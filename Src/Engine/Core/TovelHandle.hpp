#pragma once
#include <memory>
#include <new>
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

	// The shared part of every value class built on a handle. The Null resource is one holder shared by every
	// empty object, so making or emptying one allocates nothing.
	template <class Tag>
	class HandleHolder
	{
	public:
		HandleHolder() noexcept : m_handle(Null()) {}
		explicit HandleHolder(uint32 id) noexcept : m_handle(Null()) { adopt(id); }

		uint32 id() const { return m_handle->id(); }
		bool isEmpty() const { return id() == 0; }
		explicit operator bool() const { return id() != 0; }
		bool operator==(const HandleHolder& other) const { return id() == other.id(); }

		// This object becomes the Null resource; other copies keep theirs.
		void release() noexcept { m_handle = Null(); }

	protected:
		// Takes a new resource's ID. Without memory for its holder the resource is released at once and this
		// object is the Null resource: false then.
		bool adopt(uint32 id) noexcept
		{
			if (id == 0)
			{
				m_handle = Null();
				return true;
			}
			try
			{
				m_handle = std::make_shared<TovelHandle<Tag>>(id);
				return true;
			}
			catch (const std::bad_alloc&)
			{
				m_handle = Null();
				const TovelHandle<Tag> unowned(id);
				return false;
			}
		}

		std::shared_ptr<TovelHandle<Tag>> m_handle;

	private:
		// Owns nothing: the holder lives as long as the program.
		static std::shared_ptr<TovelHandle<Tag>> Null() noexcept
		{
			static TovelHandle<Tag> null;
			return std::shared_ptr<TovelHandle<Tag>>(std::shared_ptr<TovelHandle<Tag>>(), &null);
		}
	};
}
