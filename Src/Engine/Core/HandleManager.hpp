#pragma once
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include "../Foundation/String.hpp"

namespace tvl
{
	namespace detail
	{
		void LogHandleTableFull(const String& name);
		void ReportAssetReleased();
	}

	// A new record, or null when memory runs out (its table then logs the kind's creation failure).
	template <class Data>
	std::shared_ptr<Data> TryMakeRecord()
	{
		try
		{
			return std::make_shared<Data>();
		}
		catch (const std::bad_alloc&)
		{
			return nullptr;
		}
	}

	// The ID-to-record table of one resource kind. ID 0 holds the kind's Null resource.
	template <class Data>
	class HandleManager
	{
	public:
		using Table = std::unordered_map<uint32, std::shared_ptr<Data>>;
		static constexpr std::size_t MaxEntries = 0x0CCCCCCC;

		explicit HandleManager(String name) : m_name(std::move(name)) {}

		void setNullData(std::shared_ptr<Data> data)
		{
			m_table.try_emplace(0, std::move(data));
		}

		uint32 add(std::shared_ptr<Data> data)
		{
			++m_lastID;
			if (m_lastID == 0)
				m_wrapped = true;
			if (!m_wrapped)
			{
				m_table.insert_or_assign(m_lastID, std::move(data));
				return m_lastID;
			}
			if (m_table.size() >= maxEntries)
			{
				detail::LogHandleTableFull(m_name);
				return 0;
			}
			while (m_table.contains(m_lastID))
				++m_lastID;
			m_table.emplace(m_lastID, std::move(data));
			return m_lastID;
		}

		// The record of the ID, or the Null record; never inserts.
		std::shared_ptr<Data> get(uint32 id) const
		{
			auto it = m_table.find(id);
			if (it != m_table.end())
				return it->second;
			auto null = m_table.find(0);
			return null != m_table.end() ? null->second : nullptr;
		}

		std::optional<typename Table::const_iterator> find(uint32 id) const
		{
			auto it = m_table.find(id);
			if (it == m_table.end())
				return std::nullopt;
			return it;
		}

		void release(uint32 id)
		{
			if (id == 0)
				return;
			auto it = m_table.find(id);
			if (it == m_table.end())
				return;
			m_table.erase(it);
			detail::ReportAssetReleased();
		}

		void clear() { m_table.clear(); }
		// Leaves the table empty and hands over its records, allocating nothing.
		Table takeAll() noexcept { return std::exchange(m_table, Table{}); }
		const Table& entries() const { return m_table; }

		// Visits every record, the Null one included, in no particular order.
		template <class F>
		void forEach(F&& f) const
		{
			for (const auto& [id, data] : m_table)
				f(id, data);
		}

		std::size_t size() const { return m_table.size(); }
		const String& name() const { return m_name; }
		uint32 lastID() const { return m_lastID; }
		bool wrapped() const { return m_wrapped; }

		// Test hooks: the wrap-around and the full table cannot be reached by creating resources.
		void setLastIDForTest(uint32 id) { m_lastID = id; }
		void setMaxEntriesForTest(std::size_t n) { maxEntries = n; }

	private:
		String m_name;
		uint32 m_lastID = 0;
		bool m_wrapped = false;
		Table m_table;
		std::size_t maxEntries = MaxEntries;
	};
}
