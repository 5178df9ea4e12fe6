#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <vector>
#include "../Foundation/Types.hpp"
#include "../../Platform/Gpu/ShaderCompiler.hpp"

namespace tvl
{
	// Programs compiled from shader files, found by the file's path and content: a program that makes its shader
	// every frame compiles it once. An entry holds while the files it included are unchanged. Bounded in entries
	// and in bytes; the least recently used entry goes first.
	class CompiledShaderCache
	{
	public:
		static constexpr std::size_t MaxEntries = 64;
		static constexpr std::size_t MaxBytes = std::size_t(16) << 20;

		struct Key
		{
			std::string path;
			std::string source;
			std::string entryPoint;
			uint32 stage = 0;
			uint32 flags = 0;

			bool operator==(const Key&) const = default;
		};

		// The program, or null when there is none (or what it included has changed since).
		const std::string* find(const Key& key);
		void insert(Key key, std::string program, std::vector<platform::shader::IncludedFile> includes);

		std::size_t size() const { return m_entries.size(); }
		std::size_t bytes() const { return m_bytes; }

	private:
		struct Entry
		{
			Key key;
			std::string program;
			std::vector<platform::shader::IncludedFile> includes;
			std::size_t bytes = 0;
		};

		void erase(std::list<Entry>::iterator it);

		// Most recently used first.
		std::list<Entry> m_entries;
		std::size_t m_bytes = 0;
	};
}
