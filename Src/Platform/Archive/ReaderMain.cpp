// The archive reader: a program of its own, which the engine starts for each archive it reads. libarchive takes
// what a hostile archive's header claims (a count of a hundred million, layers that hold themselves): here that
// ends this program, within the memory it is given, not the engine. It reads the archive from the descriptor it
// is handed and hands over each entry's header and the data the engine wants over its socket.
#include "ArchiveReader.hpp"
#include "ReaderRecords.hpp"
#include "../Process/ProcessStats.hpp"
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using namespace tvl::platform::archiver;
using namespace tvl::platform::archiver::reader;

namespace
{
	constexpr auto BeatInterval = std::chrono::milliseconds(100);
	constexpr int ExitNotStarted = 2;

	std::chrono::steady_clock::time_point g_lastSent;

	// A record of the payload followed by the bytes given (sent from where they are).
	void SendRecord(char kind, const std::string& payload, const void* bytes = nullptr, std::size_t size = 0)
	{
		std::string head;
		PutHead(head, kind, payload.size() + size);
		head += payload;
		iovec parts[2] = { { head.data(), head.size() }, { const_cast<void*>(bytes), size } };
		msghdr message{};
		message.msg_iov = parts;
		message.msg_iovlen = size > 0 ? 2 : 1;
		while (message.msg_iovlen > 0)
		{
			ssize_t n = ::sendmsg(SocketDescriptor, &message, MSG_NOSIGNAL);
			if (n < 0 && errno == EINTR)
				continue;
			// The engine has gone or stopped listening: there is no one to read for.
			if (n <= 0)
				::_exit(0);
			while (message.msg_iovlen > 0 && std::size_t(n) >= message.msg_iov->iov_len)
			{
				n -= ssize_t(message.msg_iov->iov_len);
				++message.msg_iov;
				--message.msg_iovlen;
			}
			if (message.msg_iovlen > 0)
			{
				message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + n;
				message.msg_iov->iov_len -= std::size_t(n);
			}
		}
		g_lastSent = std::chrono::steady_clock::now();
	}

	void SendBeat()
	{
		if (std::chrono::steady_clock::now() - g_lastSent >= BeatInterval)
			SendRecord(Beat, {});
	}

	// Exactly size bytes from the engine; false when it has gone first.
	bool ReceiveAll(char* into, std::size_t size)
	{
		for (std::size_t got = 0; got < size;)
		{
			const ssize_t n = ::recv(SocketDescriptor, into + got, size - got, 0);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				return false;
			got += std::size_t(n);
		}
		return true;
	}

	bool ReceiveJob(JobRecord& job)
	{
		char head[HeadBytes];
		if (!ReceiveAll(head, sizeof head) || head[0] != Job)
			return false;
		const std::size_t size = SizeInHead(head);
		if (size > MaxRecordBytes)
			return false;
		std::string payload(size, '\0');
		if (!ReceiveAll(payload.data(), size))
			return false;
		std::size_t at = 0;
		Fields in(payload, at);
		return TakeJob(in, job) && at == payload.size();
	}

	char Command()
	{
		for (;;)
		{
			char command = 0;
			const ssize_t n = ::recv(SocketDescriptor, &command, 1, 0);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0 || command == Quit)
				::_exit(0);
			return command;
		}
	}

	void PutState(std::string& out, const LocalReader& reader)
	{
		PutText(out, reader.problem());
		PutOptional(out, reader.errorText());
		PutText(out, reader.damage());
		PutNumber(out, std::uint64_t(std::uint32_t(reader.error())), 4);
	}

	// Each entry's header, then its data where it is wanted, entry after entry without waiting to be asked:
	// the socket holds back a reader that is ahead of the engine.
	void StreamEntries(LocalReader& reader, const DataWanted& wanted)
	{
		std::string out;
		for (;;)
		{
			EntryHeader header;
			const Step step = reader.next(header);
			const bool streamed = step == Step::Entry && Wants(wanted, header);
			out.clear();
			out += char(step);
			out += char(streamed);
			if (step == Step::Entry)
				PutHeader(out, header);
			PutState(out, reader);
			SendRecord(Header, out);
			if (step != Step::Entry)
				return;
			if (!streamed)
				continue;
			Data data;
			const void* bytes = nullptr;
			std::size_t size = 0;
			std::int64_t offset = 0;
			while ((data = reader.block(bytes, size, offset)) == Data::Block)
			{
				for (std::size_t done = 0; done < size;)
				{
					const std::size_t piece = std::min(BlockBytes, size - done);
					out.clear();
					PutNumber(out, std::uint64_t(offset + std::int64_t(done)));
					SendRecord(Block, out, static_cast<const char*>(bytes) + done, piece);
					done += piece;
				}
			}
			out.clear();
			out += char(data);
			PutState(out, reader);
			SendRecord(DataEnd, out);
		}
	}

	// One archive, command by command, until told to stop or left.
	[[noreturn]] void Serve(const JobRecord& job)
	{
		const Utf8Names names;
		LocalReader reader(job.layers, job.alwaysArchive);
		SetReadProgress(&SendBeat);
		std::string out;
		out += char(reader.open(ArchiveDescriptor, job.name, job.password));
		out += char(reader.layout());
		out += char(reader.layered());
		PutState(out, reader);
		SendRecord(Opened, out);
		bool streamed = false;
		for (;;)
		{
			const char command = Command();
			out.clear();
			if (command == Stream && !streamed)
			{
				streamed = true;
				StreamEntries(reader, job.wanted);
			}
			else if (command == ReadRest)
			{
				out += char(reader.readRest());
				PutState(out, reader);
				SendRecord(Rest, out);
			}
			else if (command == AskEncrypted)
			{
				out += char(reader.hasEncryptedEntries());
				SendRecord(Answer, out);
			}
		}
	}

#if defined(__SANITIZE_ADDRESS__)
	// Under AddressSanitizer memory beyond the budget ends the reader with a report instead of an allocation
	// that fails: it is told as what it is.
	void OnSanitizerReport(const char* report)
	{
		if (report && (std::strstr(report, "out of memory") || std::strstr(report, "allocation-size-too-big")))
			::_exit(ExitNoMemory);
	}
#endif
}

int main()
{
	struct stat socket{};
	if (::fstat(SocketDescriptor, &socket) != 0 || !S_ISSOCK(socket.st_mode))
	{
		std::fprintf(stderr, "This is the Tovel engine's archive reader, which only the engine starts.\n");
		return ExitNotStarted;
	}
	try
	{
		g_lastSent = std::chrono::steady_clock::now();
		std::string hello;
		PutNumber(hello, Version, 4);
		PutNumber(hello, tvl::platform::MemoryOf(::getpid(), 1));
		SendRecord(Hello, hello);
		JobRecord job;
		if (!ReceiveJob(job))
			return ExitNotStarted;
		// New mappings beyond the budget fail: what the program holds now is counted in already.
		rlimit space{};
		if (::getrlimit(RLIMIT_AS, &space) == 0)
		{
			const std::uint64_t wanted = tvl::platform::MemoryOf(::getpid(), 0) + job.memoryBytes;
			if (space.rlim_cur == RLIM_INFINITY || wanted < space.rlim_cur)
				space.rlim_cur = rlim_t(wanted);
			::setrlimit(RLIMIT_AS, &space);
		}
#if defined(__SANITIZE_ADDRESS__)
		__asan_set_error_report_callback(&OnSanitizerReport);
#endif
		Serve(job);
	}
	catch (const std::bad_alloc&)
	{
		::_exit(ExitNoMemory);
	}
	catch (...)
	{
		::_exit(3);
	}
}
