/*
 * Keeps a possibly missing value inside the object, without a heap allocation. m_hasValue tells
 * whether a T lives in the union's storage, and only construct() and reset() change it. Assignment
 * chooses between destroying, assigning and constructing by the flags of both sides. The accessors
 * go through check(), except value_or(), which falls back instead of throwing.
 */
#pragma once
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tvl
{
	class bad_optional_access : public std::exception
	{
	public:
		const char* what() const noexcept override { return "bad access"; }
	};

	// Without a default constructor, an empty {} cannot turn into a NoneType.
	struct NoneType
	{
		explicit constexpr NoneType(int) {}
	};
	inline constexpr NoneType none{ 0 };

	// A value that may be missing. Reading an empty one throws bad_optional_access.
	template <class T>
	class Optional
	{
	public:
		using value_type = T;

		Optional() noexcept {}
		Optional(NoneType) noexcept {}
		Optional(const T& v) { construct(v); }
		Optional(T&& v) { construct(std::move(v)); }
		// Builds T straight from another type. T, Optional and NoneType are shut out so that their
		// own constructors are chosen; U&& would otherwise compete with them, for instance for a
		// non-const Optional.
		template <class U>
		requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, T>) && (!std::is_same_v<std::remove_cvref_t<U>, Optional>) && (!std::is_same_v<std::remove_cvref_t<U>, NoneType>)
		Optional(U&& v) { construct(std::forward<U>(v)); }
		Optional(const Optional& o) { if (o.m_hasValue) construct(o.m_value); }
		// The source keeps its flag and holds a moved-from value; it does not become empty.
		Optional(Optional&& o) noexcept(std::is_nothrow_move_constructible_v<T>) { if (o.m_hasValue) construct(std::move(o.m_value)); }
		~Optional() { reset(); }

		Optional& operator=(const Optional& o)
		{
			if (this == &o) return *this;
			// An existing value is assigned to, but raw storage needs construct(), since assigning
			// to a T that was never built is undefined.
			if (!o.m_hasValue) reset();
			else if (m_hasValue) m_value = o.m_value;
			else construct(o.m_value);
			return *this;
		}

		Optional& operator=(Optional&& o) noexcept(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>)
		{
			if (this == &o) return *this;
			if (!o.m_hasValue) reset();
			else if (m_hasValue) m_value = std::move(o.m_value);
			else construct(std::move(o.m_value));
			return *this;
		}

		Optional& operator=(NoneType) noexcept { reset(); return *this; }

		// The default U = T lets a braced list be assigned, as nothing can be deduced from it.
		template <class U = T>
		requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Optional>) && (!std::is_same_v<std::remove_cvref_t<U>, NoneType>)
		Optional& operator=(U&& v)
		{
			if (m_hasValue) m_value = std::forward<U>(v);
			else construct(std::forward<U>(v));
			return *this;
		}

		bool has_value() const noexcept { return m_hasValue; }
		explicit operator bool() const noexcept { return m_hasValue; }

		T& value() & { check(); return m_value; }
		const T& value() const& { check(); return m_value; }
		T&& value() && { check(); return std::move(m_value); }

		template <class U>
		T value_or(U&& fallback) const& { return m_hasValue ? m_value : static_cast<T>(std::forward<U>(fallback)); }

		T& operator*() & { return value(); }
		const T& operator*() const& { return value(); }
		T* operator->() { return &value(); }
		const T* operator->() const { return &value(); }

		void reset() noexcept
		{
			if (m_hasValue)
			{
				m_value.~T();
				m_hasValue = false;
			}
		}

		// The old value is destroyed first, so the arguments must not refer to it. If T's
		// constructor throws, the Optional stays empty.
		template <class... Args>
		T& emplace(Args&&... args)
		{
			reset();
			construct(std::forward<Args>(args)...);
			return m_value;
		}

		friend bool operator==(const Optional& a, const Optional& b)
		{
			if (a.m_hasValue != b.m_hasValue) return false;
			return !a.m_hasValue || a.m_value == b.m_value;
		}

	private:
		template <class... Args>
		void construct(Args&&... args)
		{
			::new (static_cast<void*>(std::addressof(m_value))) T(std::forward<Args>(args)...);
			// Set last, so reset() never destroys a value whose constructor threw.
			m_hasValue = true;
		}

		void check() const
		{
			if (!m_hasValue) throw bad_optional_access();
		}

		// The union stops T from being built and destroyed automatically, which is why construct()
		// and reset() do both by hand.
		union
		{
			T m_value;
		};
		bool m_hasValue = false;
	};
}
