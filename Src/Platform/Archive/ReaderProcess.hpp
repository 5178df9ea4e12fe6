#pragma once
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <string>
#include "ArchiveReader.hpp"

// An archive read in a process of its own, which hands the entries and their data over a socket. libarchive
// takes what a hostile archive's header claims (a count of a hundred million, layers that hold themselves):
// there that ends the process, not the engine, and the engine's read fails with a line saying why.
namespace tvl::platform::archiver
{
	struct ReaderBounds
	{
		// Memory the reader may take beyond what this process held when it was started.
		std::size_t memoryBytes = 0;
		// Time it may go without reading any of the archive or handing anything over.
		std::chrono::milliseconds stall{ 0 };
		unsigned layers = 0;
	};

	class RemoteReader final : public EntryReader
	{
	public:
		explicit RemoteReader(const ReaderBounds& bounds);
		~RemoteReader() override;
		RemoteReader(const RemoteReader&) = delete;
		RemoteReader& operator=(const RemoteReader&) = delete;

		bool open(const std::string& path, const std::optional<std::string>& password) override;
		Step next(EntryHeader& header) override;
		Data block(const void*& data, std::size_t& size, std::int64_t& offset) override;
		bool readRest() override;
		bool hasEncryptedEntries() override;

	private:
		bool send(char command);
		// The next record other than progress; false once the reader has stopped (m_stopped says why).
		bool receive(char& type, std::string& payload);
		void stop(const std::string& why);
		bool takeState(std::size_t& at, const std::string& payload);
		bool drain();

		ReaderBounds m_bounds;
		pid_t m_pid = -1;
		int m_socket = -1;
		std::uint64_t m_heldAtStart = 0;
		std::string m_in;
		std::size_t m_inAt = 0;
		std::string m_record;
		bool m_inData = false;
	};
}
