#pragma once
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include "ArchiveReader.hpp"
#include "ReaderRecords.hpp"

// An archive read by the engine's archive reader program (engine/dll/archive), which hands the entries and their
// data over a socket. libarchive takes what a hostile archive's header claims (a count of a hundred million,
// layers that hold themselves): there that ends the reader, not the engine, and the engine's read fails with a
// line saying why. The reader goes through the archive on its own once the first entry is asked for, handing
// each header and, for the entries it is told to, their data, so that reading and writing run side by side.
namespace tvl::platform::archiver
{
	struct ReaderBounds
	{
		// Memory the reader may take beyond what it held when it started.
		std::size_t memoryBytes = 0;
		// Time it may go without reading any of the archive or handing anything over.
		std::chrono::milliseconds stall{ 0 };
		unsigned layers = 0;
	};

	class RemoteReader final : public EntryReader
	{
	public:
		// The entries whose data is wanted, judged in the reader from their headers; block() fails for any other
		// entry. An archive whatever its name and content, as LocalReader takes it.
		RemoteReader(const ReaderBounds& bounds, reader::DataWanted wanted = {}, bool alwaysArchive = false);
		~RemoteReader() override;
		RemoteReader(const RemoteReader&) = delete;
		RemoteReader& operator=(const RemoteReader&) = delete;

		bool open(const std::string& path, const std::optional<std::string>& password);
		Step next(EntryHeader& header) override;
		Data block(const void*& data, std::size_t& size, std::int64_t& offset) override;
		bool readRest() override;
		bool hasEncryptedEntries() override;

		// The reader program is missing or is not one this engine can use: problem() says so.
		bool unavailable() const { return m_unavailable; }

	private:
		bool start(const std::string& path, const std::optional<std::string>& password);
		void refuse(const std::string& program, const std::string& why);
		bool send(char command);
		// The next record other than progress, good until the next call; false once the reader has stopped
		// (m_stopped says why).
		bool receive(char& type, std::string_view& payload);
		void stop(const std::string& why);
		bool takeState(std::size_t& at, std::string_view payload);
		bool drain();

		ReaderBounds m_bounds;
		pid_t m_pid = -1;
		int m_socket = -1;
		std::uint64_t m_heldAtStart = 0;
		reader::DataWanted m_wanted;
		bool m_alwaysArchive = false;
		bool m_unavailable = false;
		// What has come from the reader and is not taken yet lies in m_in from m_inAt to m_inEnd.
		std::unique_ptr<char[]> m_in;
		std::size_t m_inSize = 0;
		std::size_t m_inAt = 0;
		std::size_t m_inEnd = 0;
		bool m_streaming = false;
		// The current entry's data: still coming, or how it ended (Block while it is not the current
		// entry's at all).
		bool m_inData = false;
		Data m_dataEnd = Data::Block;
	};
}
