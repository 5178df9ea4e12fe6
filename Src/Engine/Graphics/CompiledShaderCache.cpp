/*
 * Keeps compiled programs in a list whose order is the recency order: find moves a hit to the
 * front, insert adds there and evicts from the back. m_bytes follows the sum of the entries'
 * bytes, so removal goes through erase.
 */
#include "CompiledShaderCache.hpp"

namespace tvl
{
	const std::string* CompiledShaderCache::find(const Key& key)
	{
		for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
		{
			if (it->key != key)
				continue;
			if (!platform::shader::IncludesUnchanged(it->includes))
			{
				erase(it);
				return nullptr;
			}
			// splice relinks the node without copying it, so the returned pointer stays good until
			// a later find or insert erases the entry.
			m_entries.splice(m_entries.begin(), m_entries, it);
			return &m_entries.front().program;
		}
		return nullptr;
	}

	void CompiledShaderCache::insert(Key key, std::string program, std::vector<platform::shader::IncludedFile> includes)
	{
		for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
		{
			if (it->key == key)
			{
				erase(it);
				break;
			}
		}
		Entry entry{ std::move(key), std::move(program), std::move(includes), 0 };
		// Summed from entry, as the parameters are already moved from.
		entry.bytes = entry.key.path.size() + entry.key.source.size() + entry.key.entryPoint.size() + entry.program.size();
		for (const auto& file : entry.includes)
			entry.bytes += file.path.size() + sizeof(file);
		// One program larger than the whole cache is not kept, rather than emptying the cache for it.
		if (entry.bytes > MaxBytes)
			return;
		while (!m_entries.empty() && (m_entries.size() >= MaxEntries || m_bytes + entry.bytes > MaxBytes))
			erase(std::prev(m_entries.end()));
		m_bytes += entry.bytes;
		m_entries.push_front(std::move(entry));
	}

	void CompiledShaderCache::erase(std::list<Entry>::iterator it)
	{
		m_bytes -= it->bytes;
		m_entries.erase(it);
	}
}
