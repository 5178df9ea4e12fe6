#pragma once
#include <memory>
#include "IWriter.hpp"
#include "String.hpp"

namespace tvl
{
	namespace detail
	{
		struct BinaryWriterAccess;
	}

	// An IWriter over a file. Copies share the open file and its position; the file closes with the last copy.
	class BinaryWriter : public IWriter
	{
	public:
		BinaryWriter();
		explicit BinaryWriter(const String& path, OpenMode mode = OpenMode::Trunc);

		// Closes an open file, creates missing folders and opens the path; logs message 14 on failure.
		bool open(const String& path, OpenMode mode = OpenMode::Trunc);
		// False, with a line naming the file, when a write since open fell short or the close itself failed
		// (where the system reports lost data): what the file holds is then not what was written.
		bool close();

		bool isOpened() const override;
		int64 size() const override;
		int64 getPos() const override;
		bool setPos(int64 pos) override;
		uint32 write(const void* buffer, uint32 size) override;

		class CBinaryWriter;

	private:
		friend struct detail::BinaryWriterAccess;
		std::shared_ptr<CBinaryWriter> pImpl;
	};

	namespace detail
	{
		// For the part-file writer, which reports its writer's failures as its own under the target's name.
		struct BinaryWriterAccess
		{
			// The writer takes the open descriptor; its failures are then kept quiet. False, the descriptor left
			// to the caller, without the memory for it.
			static bool Adopt(BinaryWriter& writer, int file, const String& path);
			// The errno of the first write that fell short, or 0 (kept when the writer was closed since).
			static int WriteError(const BinaryWriter& writer);
			// Syncs the open file: 0, the errno of the failed sync, or -1 when the writer was closed already.
			static int Sync(BinaryWriter& writer);
			// Closes the file: the errno of a failed close (this one or one made through close()), or 0.
			static int Close(BinaryWriter& writer);
		};
	}
}
