#pragma once
#include <memory>
#include <new>
#include <utility>

namespace tvl::detail
{
	// A new object, or null when memory runs out: for the value classes whose construction never throws, which
	// then behave as closed ones.
	template <class T, class... Args>
	std::shared_ptr<T> TryMakeShared(Args&&... args) noexcept
	{
		try
		{
			return std::make_shared<T>(std::forward<Args>(args)...);
		}
		catch (const std::bad_alloc&)
		{
			return nullptr;
		}
	}
}
