/*
 * Holds a two-dimensional array as one contiguous block, so a cell is found by arithmetic on the
 * row number and the width.
 */
#pragma once
#include <cstddef>
#include <vector>
#include "Types.hpp"

namespace tvl
{
	// A two-dimensional array, row after row. A side of 0 makes an empty grid.
	template <class Type>
	class Grid
	{
	public:
		Grid() = default;

		Grid(uint32 width, uint32 height, const Type& value = Type{})
		{
			// Returning here leaves both sides 0, so a 0 by 5 grid reports height 0, not 5.
			if (width == 0 || height == 0)
				return;
			// The width is widened first so that the product is not taken in 32 bits.
			m_elements.assign(std::size_t(width) * height, value);
			m_width = width;
			m_height = height;
		}

		uint32 width() const { return m_width; }
		uint32 height() const { return m_height; }
		bool isEmpty() const { return m_elements.empty(); }
		std::size_t num_elements() const { return m_elements.size(); }
		std::size_t size_bytes() const { return m_elements.size() * sizeof(Type); }

		Type* data() { return m_elements.data(); }
		const Type* data() const { return m_elements.data(); }

		// Row y.
		Type* operator[](std::size_t y) { return m_elements.data() + y * m_width; }
		const Type* operator[](std::size_t y) const { return m_elements.data() + y * m_width; }

	private:
		std::vector<Type> m_elements;
		uint32 m_width = 0;
		uint32 m_height = 0;
	};
}
