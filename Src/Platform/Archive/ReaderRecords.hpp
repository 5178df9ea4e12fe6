#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "ArchiveReader.hpp"

// What the engine and its archive reader program say to each other over their socket. The reader sends
// records: a kind, a length (4 bytes, little-endian) and that many bytes. The engine sends one record, the
// job, and then commands of one byte.
namespace tvl::platform::archiver::reader
{
	// Changed whenever a record changes: a reader of another build is not used.
	constexpr std::uint32_t Version = 1;

	// Where the reader finds what it is handed, besides the standard three (/dev/null).
	constexpr int ArchiveDescriptor = 3;
	constexpr int SocketDescriptor = 4;

	constexpr std::size_t HeadBytes = 5;
	constexpr std::size_t BlockBytes = 256 * 1024;
	// A header's names and texts, with room: anything longer is no record of the other side's.
	constexpr std::size_t MaxRecordBytes = std::size_t(16) << 20;
	constexpr int ExitNoMemory = 86;

	enum Kind : char
	{
		// The reader's first record: its version and what it holds in memory before it reads.
		Hello = 'w',
		Beat = 'b',
		Opened = 'o',
		Header = 'h',
		Block = 'k',
		DataEnd = 'e',
		Rest = 'r',
		Answer = 'y',
		// The engine's one record.
		Job = 'j',
	};

	enum Command : char
	{
		Stream = 's',
		ReadRest = 'r',
		AskEncrypted = 'y',
		Quit = 'q',
	};

	// The entries whose data the reader hands over, judged there from their headers: none, every one, or
	// those Extract places.
	struct DataWanted
	{
		enum class Entries : std::uint8_t
		{
			None,
			All,
			Extracted,
		};
		Entries entries = Entries::None;
		std::vector<std::string> patterns;
		bool password = false;
	};

	// The data of a file (as every ar member is) that Extract may place, and of no second name of one. The
	// reader converts no code page: the data of a name that is not UTF-8 is handed over, and Extract judges
	// the name.
	bool Wants(const DataWanted& wanted, const EntryHeader& h);

	struct JobRecord
	{
		// The archive's name, by which a single compressed file and a tar are told and named.
		std::string name;
		std::optional<std::string> password;
		unsigned layers = 0;
		bool alwaysArchive = false;
		// Memory the reader may take beyond what it held when it started.
		std::uint64_t memoryBytes = 0;
		DataWanted wanted;
	};

	// A record's head: its kind, then the length of its payload.
	void PutHead(std::string& out, char kind, std::size_t size);
	// The length of the payload that follows a record's head (HeadBytes of it).
	std::size_t SizeInHead(const char* head);

	void PutNumber(std::string& out, std::uint64_t value, int bytes = 8);
	void PutText(std::string& out, const std::string& text);
	void PutOptional(std::string& out, const std::optional<std::string>& text);
	void PutHeader(std::string& out, const EntryHeader& h);
	void PutJob(std::string& out, const JobRecord& job);

	// What is read from a record: every read is checked against its end, and no count is trusted.
	class Fields
	{
	public:
		Fields(std::string_view data, std::size_t& at) : m_data(data), m_at(at) {}
		bool number(std::uint64_t& value, int bytes = 8);
		bool byte(std::uint8_t& value);
		bool text(std::string& out);
		bool optional(std::optional<std::string>& out);

	private:
		std::string_view m_data;
		std::size_t& m_at;
	};

	bool TakeHeader(Fields& in, EntryHeader& h);
	bool TakeJob(Fields& in, JobRecord& job);
}
