#pragma once
#include <string>
#include "BinaryWriter.hpp"
#include "String.hpp"

namespace tvl::detail
{
	// Writing that replaces a file only when it is complete. The data goes to a new file beside the
	// target (parent folders made as a writer makes them), which commit() puts in the target's place;
	// without a commit the new file is removed and the target stays as it was.
	class FileReplacement
	{
	public:
		// Makes the part file and opens writer() on it; logs a writer's open failure (message 14) when it cannot,
		// and a line naming the target when memory runs out.
		explicit FileReplacement(const String& target) noexcept;
		~FileReplacement();
		FileReplacement(const FileReplacement&) = delete;
		FileReplacement& operator=(const FileReplacement&) = delete;

		bool isOpen() const { return !m_part.empty(); }

		// The part file, for a library that writes it by name; empty when none could be made.
		const String& path() const { return m_path; }

		// Writes to the part file. Its failures are not logged on their own: commit() reports them.
		BinaryWriter& writer() { return m_writer; }

		// Closes writer(), syncs the part file and renames it over the target (the file a link leads to). Any
		// failed write, close, sync or rename fails it: one line naming the target is logged, the part file is
		// removed and the older file stays.
		bool commit();

		// Gives up (as the destructor does without a commit): the part file is removed. Logged only where a write
		// had failed, so a save that stopped at a full disk is heard of whichever way it gave up.
		void discard();

	private:
		bool commitPart();
		void logFailure(const char16_t* step, int error) const noexcept;
		void fail(const char16_t* step, int error);

		String m_target;
		std::string m_nativeTarget;
		std::string m_part;
		String m_path;
		BinaryWriter m_writer;
	};
}
