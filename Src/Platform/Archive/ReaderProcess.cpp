#include "ReaderProcess.hpp"
#include "../Library/SharedLibrary.hpp"
#include "../Process/ChildProcess.hpp"
#include "../Process/ProcessStats.hpp"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tvl::platform::archiver
{
	using namespace reader;

	namespace
	{
		constexpr auto WatchInterval = std::chrono::milliseconds(50);

		std::string Megabytes(std::size_t bytes)
		{
			return std::to_string(bytes >> 20);
		}

		std::string Seconds(std::chrono::milliseconds time)
		{
			char text[32];
			std::snprintf(text, sizeof text, "%g", double(time.count()) / 1000.0);
			return text;
		}

		// A descriptor closed when it goes.
		struct Descriptor
		{
			int fd = -1;
			~Descriptor()
			{
				if (fd >= 0)
					::close(fd);
			}
		};
	}

	RemoteReader::RemoteReader(const ReaderBounds& bounds, DataWanted wanted, bool alwaysArchive)
		: m_bounds(bounds), m_wanted(std::move(wanted)), m_alwaysArchive(alwaysArchive)
	{
	}

	RemoteReader::~RemoteReader()
	{
		// Nothing here may throw, memory running short included: the reader is told to go without waiting on it.
		if (m_socket >= 0)
		{
			if (m_stopped.empty())
			{
				const char quit = Quit;
				while (::send(m_socket, &quit, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR)
				{
				}
			}
			::close(m_socket);
		}
		if (m_pid > 0)
		{
			// Told to go, or its socket closed: it ends at once; one that does not is ended.
			int status = 0;
			const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
			pid_t done = 0;
			while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
				::usleep(1000);
			if (done == 0)
			{
				::kill(m_pid, SIGKILL);
				while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
				{
				}
			}
		}
	}

	void RemoteReader::refuse(const std::string& program, const std::string& why)
	{
		m_unavailable = true;
		m_problem = "archives cannot be read: the reader program " + program + " cannot be used (" + why + ")";
	}

	bool RemoteReader::start(const std::string& path, const std::optional<std::string>& password)
	{
		const std::string program = LibraryFile(ArchiveReaderName);
		struct stat found{};
		if (program.empty() || ::stat(program.c_str(), &found) != 0 || ::access(program.c_str(), X_OK) != 0)
		{
			refuse(program, program.empty() ? "it is missing" : std::strerror(errno));
			return false;
		}
		if (!S_ISREG(found.st_mode))
		{
			refuse(program, "it is not a file");
			return false;
		}
		// Opened here and handed over, so that the reader opens nothing by name. Without a wait: a FIFO with
		// no writer would hold the open, where no bound is.
		Descriptor archive;
		do
			archive.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
		while (archive.fd < 0 && errno == EINTR);
		if (archive.fd < 0)
		{
			m_error = std::strerror(errno);
			return false;
		}
		::fcntl(archive.fd, F_SETFL, ::fcntl(archive.fd, F_GETFL) & ~O_NONBLOCK);
		// What an archive may rightly need grows with what it holds.
		struct stat st{};
		if (::fstat(archive.fd, &st) == 0 && S_ISREG(st.st_mode))
			m_bounds.memoryBytes += std::size_t(st.st_size);

		int sockets[2];
		if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
		{
			m_error = std::string("its reader cannot start: ") + std::strerror(errno);
			return false;
		}
		Descriptor theirs{ sockets[1] };
		m_socket = sockets[0];
		// Room for a few blocks on the way: the reader and the engine wait on each other less.
		const int room = 1 << 20;
		::setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
		::setsockopt(sockets[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
		Descriptor nothing;
		nothing.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
		int error = 0;
		if (nothing.fd < 0)
			error = errno;
		const pid_t pid = nothing.fd < 0 ? -1 : StartProgram({ program }, { nothing.fd, nothing.fd, nothing.fd, archive.fd, theirs.fd }, error);
		// The reader's end is the reader's alone: its going is then seen here.
		::close(std::exchange(theirs.fd, -1));
		if (pid < 0)
		{
			// A program that cannot be run is no reader; a process that cannot be made is this moment's want.
			if (error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE)
				m_error = std::string("its reader cannot start: ") + std::strerror(error);
			else
				refuse(program, std::strerror(error));
			return false;
		}
		m_pid = pid;

		// Its first word says which reader it is, and what it holds before it reads.
		char kind = 0;
		std::string_view record;
		bool greeted = receive(kind, record) && kind == Hello;
		if (greeted)
		{
			std::size_t at = 0;
			Fields in(record, at);
			std::uint64_t version = 0;
			greeted = in.number(version, 4) && version == Version && in.number(m_heldAtStart);
		}
		if (!greeted)
		{
			refuse(program, "it is not this engine's reader" + (m_stopped.empty() ? std::string() : ": " + m_stopped));
			stop("its reader failed");
			return false;
		}
		JobRecord job;
		job.name = path;
		job.password = password;
		job.layers = m_bounds.layers;
		job.alwaysArchive = m_alwaysArchive;
		job.memoryBytes = m_bounds.memoryBytes;
		job.wanted = m_wanted;
		std::string payload;
		PutJob(payload, job);
		std::string out;
		PutHead(out, Job, payload.size());
		out += payload;
		// A reader that takes none of it for the stall time is ended as one that says nothing is.
		for (std::size_t sent = 0; sent < out.size();)
		{
			const ssize_t n = ::send(m_socket, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
			if (n > 0)
			{
				sent += std::size_t(n);
				continue;
			}
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			{
				pollfd wait{ m_socket, POLLOUT, 0 };
				const int ready = ::poll(&wait, 1, int(m_bounds.stall.count()));
				if (ready == 0)
				{
					stop("reading it made no progress for " + Seconds(m_bounds.stall) + " s");
					return false;
				}
				if (ready > 0 || errno == EINTR)
					continue;
			}
			// Gone: how it ended is what receive() finds once what it said last is read.
			while (receive(kind, record))
			{
			}
			return false;
		}
		return true;
	}

	bool RemoteReader::open(const std::string& path, const std::optional<std::string>& password)
	{
		if (!start(path, password))
			return false;
		char kind = 0;
		std::string_view record;
		if (!receive(kind, record) || kind != Opened)
			return false;
		std::size_t at = 0;
		Fields in(record, at);
		std::uint8_t ok = 0, layout = 0, layered = 0;
		if (!in.byte(ok) || !in.byte(layout) || !in.byte(layered) || layout > std::uint8_t(Layout::Nameless) || !takeState(at, record))
		{
			stop("its reader failed");
			return false;
		}
		m_layout = Layout(layout);
		m_layered = layered;
		return ok;
	}

	bool RemoteReader::send(char command)
	{
		if (!m_stopped.empty())
			return false;
		for (;;)
		{
			const ssize_t n = ::send(m_socket, &command, 1, MSG_NOSIGNAL);
			if (n == 1)
				return true;
			if (n < 0 && errno == EINTR)
				continue;
			// Gone: how it ended is what receive() finds once what it said last is read.
			char kind;
			std::string_view ignored;
			while (receive(kind, ignored))
			{
			}
			return false;
		}
	}

	void RemoteReader::stop(const std::string& why)
	{
		if (!m_stopped.empty())
			return;
		m_stopped = why;
		m_error = why;
		// A layer's check comes at its end: whatever was read through one before is not vouched for.
		if (m_layered)
			m_damage = why;
		if (m_pid > 0)
			::kill(m_pid, SIGKILL);
	}

	bool RemoteReader::receive(char& kind, std::string_view& payload)
	{
		auto lastProgress = std::chrono::steady_clock::now();
		auto lastWatch = lastProgress;
		for (;;)
		{
			if (!m_stopped.empty())
				return false;
			const std::size_t held = m_inEnd - m_inAt;
			std::size_t size = 0;
			if (held >= HeadBytes)
			{
				size = SizeInHead(m_in.get() + m_inAt);
				if (size > MaxRecordBytes)
				{
					stop("its reader failed");
					return false;
				}
				if (held >= HeadBytes + size)
				{
					kind = m_in[m_inAt];
					payload = std::string_view(m_in.get() + m_inAt + HeadBytes, size);
					m_inAt += HeadBytes + size;
					if (kind == Beat)
						continue;
					return true;
				}
			}
			// Room for the whole record at least, and for more than a block: what is held moves to the front.
			const std::size_t wanted = std::max(HeadBytes + size, 2 * (HeadBytes + 8 + BlockBytes));
			if (m_inSize < wanted)
			{
				std::unique_ptr<char[]> larger(new char[wanted]);
				if (held > 0)
					std::memcpy(larger.get(), m_in.get() + m_inAt, held);
				m_in = std::move(larger);
				m_inSize = wanted;
				m_inAt = 0;
				m_inEnd = held;
			}
			else if (m_inAt > 0 && m_inSize - m_inEnd < HeadBytes + 8 + BlockBytes)
			{
				std::memmove(m_in.get(), m_in.get() + m_inAt, held);
				m_inAt = 0;
				m_inEnd = held;
			}
			// What is there is taken at once; only a reader with nothing to say is waited for.
			ssize_t n = ::recv(m_socket, m_in.get() + m_inEnd, m_inSize - m_inEnd, MSG_DONTWAIT);
			if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
			{
				pollfd wait{ m_socket, POLLIN, 0 };
				const int ready = ::poll(&wait, 1, int(WatchInterval.count()));
				if (ready < 0 && errno != EINTR)
				{
					stop(std::string("its reader cannot be heard: ") + std::strerror(errno));
					return false;
				}
				n = ready > 0 ? ::recv(m_socket, m_in.get() + m_inEnd, m_inSize - m_inEnd, MSG_DONTWAIT) : -1;
				if (n < 0 && (ready <= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
					n = -2;
			}
			const auto now = std::chrono::steady_clock::now();
			if (n > 0)
			{
				m_inEnd += std::size_t(n);
				lastProgress = now;
			}
			else if (n != -2)
			{
				int status = 0;
				while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
				{
				}
				m_pid = -1;
				if (WIFEXITED(status) && WEXITSTATUS(status) == ExitNoMemory)
					stop("reading it takes more than " + Megabytes(m_bounds.memoryBytes) + " MiB of memory");
				else if (WIFSIGNALED(status))
					stop("its reader ended unexpectedly (signal " + std::to_string(WTERMSIG(status)) + ")");
				else
					stop("its reader ended unexpectedly (exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
				return false;
			}
			if (now - lastProgress >= m_bounds.stall)
			{
				stop("reading it made no progress for " + Seconds(m_bounds.stall) + " s");
				return false;
			}
			// The address-space limit does not hold where the memory comes from space already reserved (as
			// under AddressSanitizer): what the reader has in memory is watched as well.
			if (now - lastWatch >= WatchInterval)
			{
				lastWatch = now;
				if (MemoryOf(m_pid, 1) > m_heldAtStart + m_bounds.memoryBytes)
				{
					stop("reading it takes more than " + Megabytes(m_bounds.memoryBytes) + " MiB of memory");
					return false;
				}
			}
		}
	}

	bool RemoteReader::takeState(std::size_t& at, std::string_view payload)
	{
		Fields in(payload, at);
		std::optional<std::string> error;
		std::string problem, damage;
		std::uint64_t number = 0;
		if (!in.text(problem) || !in.optional(error) || !in.text(damage) || !in.number(number, 4))
			return false;
		// Memory libarchive could not have is memory beyond the budget (its readers say so in words, with an
		// errno of their own).
		if (error && (int(number) == ENOMEM || error->find("allocate memory") != std::string::npos))
			error = "reading it takes more than " + Megabytes(m_bounds.memoryBytes) + " MiB of memory";
		m_problem = problem;
		m_error = error;
		m_damage = damage;
		return true;
	}

	bool RemoteReader::drain()
	{
		while (m_inData)
		{
			const void* data = nullptr;
			std::size_t size = 0;
			std::int64_t offset = 0;
			if (block(data, size, offset) == Data::Fatal && !m_stopped.empty())
				return false;
		}
		return true;
	}

	Step RemoteReader::next(EntryHeader& header)
	{
		header = EntryHeader();
		if (!drain())
			return Step::Failed;
		if (!m_streaming)
		{
			if (!send(Stream))
				return Step::Failed;
			m_streaming = true;
		}
		char kind = 0;
		std::string_view record;
		if (!receive(kind, record))
			return Step::Failed;
		std::size_t at = 0;
		Fields in(record, at);
		std::uint8_t step = 0, streamed = 0;
		if (kind != Header || !in.byte(step) || step > std::uint8_t(Step::Failed) || !in.byte(streamed)
			|| (Step(step) == Step::Entry && !TakeHeader(in, header)) || !takeState(at, record))
		{
			stop("its reader failed");
			return Step::Failed;
		}
		m_inData = streamed;
		m_dataEnd = Data::Block;
		return Step(step);
	}

	Data RemoteReader::block(const void*& data, std::size_t& size, std::int64_t& offset)
	{
		if (!m_inData)
		{
			// Data not handed over is not there to read: the engine asked for what it said it would not.
			if (m_dataEnd == Data::Block)
			{
				stop("its reader failed");
				return Data::Fatal;
			}
			return m_dataEnd;
		}
		char kind = 0;
		std::string_view record;
		if (!receive(kind, record))
		{
			m_inData = false;
			m_dataEnd = Data::Fatal;
			return Data::Fatal;
		}
		std::size_t at = 0;
		Fields in(record, at);
		if (kind == Block)
		{
			std::uint64_t from = 0;
			if (!in.number(from))
			{
				stop("its reader failed");
				m_inData = false;
				m_dataEnd = Data::Fatal;
				return Data::Fatal;
			}
			data = record.data() + at;
			size = record.size() - at;
			offset = std::int64_t(from);
			return Data::Block;
		}
		m_inData = false;
		std::uint8_t result = 0;
		if (kind != DataEnd || !in.byte(result) || result > std::uint8_t(Data::Fatal) || Data(result) == Data::Block || !takeState(at, record))
		{
			stop("its reader failed");
			m_dataEnd = Data::Fatal;
			return Data::Fatal;
		}
		m_dataEnd = Data(result);
		return m_dataEnd;
	}

	bool RemoteReader::readRest()
	{
		char kind = 0;
		std::string_view record;
		if (!drain() || !send(ReadRest) || !receive(kind, record))
			return false;
		std::size_t at = 0;
		Fields in(record, at);
		std::uint8_t ok = 0;
		if (kind != Rest || !in.byte(ok) || !takeState(at, record))
		{
			stop("its reader failed");
			return false;
		}
		return ok;
	}

	bool RemoteReader::hasEncryptedEntries()
	{
		char kind = 0;
		std::string_view record;
		if (!drain() || !send(AskEncrypted) || !receive(kind, record))
			return false;
		return kind == Answer && record.size() == 1 && record[0] == 1;
	}
}
