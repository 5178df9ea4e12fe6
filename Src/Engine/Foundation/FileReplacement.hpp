#pragma once
#include <string>
#include "String.hpp"

namespace tvl::detail
{
	// Writing that replaces a file only when it is complete. The data goes to a new file beside the
	// target (parent folders made as a writer makes them), which commit() puts in the target's place;
	// without a commit the new file is removed and the target stays as it was.
	class FileReplacement
	{
	public:
		explicit FileReplacement(const String& target);
		~FileReplacement();
		FileReplacement(const FileReplacement&) = delete;
		FileReplacement& operator=(const FileReplacement&) = delete;

		// The file to write; empty (logged as a writer's open failure) when none could be made.
		const String& path() const { return m_path; }
		bool commit();

	private:
		std::string m_target;
		std::string m_part;
		String m_path;
	};
}
