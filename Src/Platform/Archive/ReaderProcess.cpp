#include "ReaderProcess.hpp"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace tvl::platform::archiver
{
	namespace
	{
		// One record: its kind, its length (4 bytes, little-endian) and that many bytes.
		constexpr std::size_t HeadBytes = 5;
		constexpr std::size_t BlockBytes = 256 * 1024;
		// A header's names and texts, with room: anything longer is no record of this reader's.
		constexpr std::size_t MaxRecordBytes = std::size_t(16) << 20;
		constexpr int ExitNoMemory = 86;
		constexpr auto BeatInterval = std::chrono::milliseconds(100);
		constexpr auto WatchInterval = std::chrono::milliseconds(50);

		enum Kind : char
		{
			Beat = 'b',
			Opened = 'o',
			Header = 'h',
			Block = 'k',
			DataEnd = 'e',
			Rest = 'r',
			Answer = 'y',
		};

		enum Command : char
		{
			Stream = 's',
			ReadRest = 'r',
			AskEncrypted = 'y',
			Quit = 'q',
		};

		// A field of /proc/<pid>/statm (0 the whole size, 1 what is resident) in bytes, or 0.
		std::uint64_t MemoryOf(pid_t pid, int field)
		{
			char path[64];
			std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
			const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				return 0;
			char text[128];
			const ssize_t n = ::read(fd, text, sizeof text - 1);
			::close(fd);
			if (n <= 0)
				return 0;
			text[n] = '\0';
			unsigned long long values[2] = {};
			if (std::sscanf(text, "%llu %llu", &values[0], &values[1]) != 2)
				return 0;
			return std::uint64_t(values[field]) * std::uint64_t(::sysconf(_SC_PAGESIZE));
		}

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

		void PutNumber(std::string& out, std::uint64_t value, int bytes = 8)
		{
			for (int i = 0; i < bytes; ++i)
				out += char((value >> (8 * i)) & 0xFF);
		}

		void PutText(std::string& out, const std::string& text)
		{
			PutNumber(out, text.size(), 4);
			out += text;
		}

		void PutOptional(std::string& out, const std::optional<std::string>& text)
		{
			out += char(text ? 1 : 0);
			if (text)
				PutText(out, *text);
		}

		// What the reader reads from a record: every read is checked against its end.
		class Fields
		{
		public:
			Fields(std::string_view data, std::size_t& at) : m_data(data), m_at(at) {}
			bool number(std::uint64_t& value, int bytes = 8)
			{
				if (m_data.size() - m_at < std::size_t(bytes))
					return false;
				value = 0;
				for (int i = 0; i < bytes; ++i)
					value |= std::uint64_t(static_cast<unsigned char>(m_data[m_at + std::size_t(i)])) << (8 * i);
				m_at += std::size_t(bytes);
				return true;
			}
			bool byte(std::uint8_t& value)
			{
				std::uint64_t v = 0;
				if (!number(v, 1))
					return false;
				value = std::uint8_t(v);
				return true;
			}
			bool text(std::string& out)
			{
				std::uint64_t size = 0;
				if (!number(size, 4) || size > m_data.size() - m_at)
					return false;
				out.assign(m_data.substr(m_at, std::size_t(size)));
				m_at += std::size_t(size);
				return true;
			}
			bool optional(std::optional<std::string>& out)
			{
				std::uint8_t present = 0;
				if (!byte(present))
					return false;
				out.reset();
				if (!present)
					return true;
				std::string value;
				if (!text(value))
					return false;
				out = std::move(value);
				return true;
			}

		private:
			std::string_view m_data;
			std::size_t& m_at;
		};

		void PutState(std::string& out, const LocalReader& reader)
		{
			PutText(out, reader.problem());
			PutOptional(out, reader.errorText());
			PutText(out, reader.damage());
			PutNumber(out, std::uint64_t(std::uint32_t(reader.error())), 4);
		}

		void PutTime(std::string& out, const std::optional<timespec>& time)
		{
			out += char(time ? 1 : 0);
			PutNumber(out, std::uint64_t(time ? time->tv_sec : 0));
			PutNumber(out, std::uint64_t(time ? time->tv_nsec : 0));
		}

		bool TakeTime(Fields& in, std::optional<timespec>& time)
		{
			std::uint8_t set = 0;
			std::uint64_t seconds = 0, nanoseconds = 0;
			if (!in.byte(set) || !in.number(seconds) || !in.number(nanoseconds))
				return false;
			time = set ? std::optional<timespec>(timespec{ time_t(std::int64_t(seconds)), long(nanoseconds) }) : std::nullopt;
			return true;
		}

		void PutNumberIfSet(std::string& out, const std::optional<std::uint64_t>& value)
		{
			out += char(value ? 1 : 0);
			PutNumber(out, value.value_or(0));
		}

		bool TakeNumberIfSet(Fields& in, std::optional<std::uint64_t>& value)
		{
			std::uint8_t set = 0;
			std::uint64_t number = 0;
			if (!in.byte(set) || !in.number(number))
				return false;
			value = set ? std::optional<std::uint64_t>(number) : std::nullopt;
			return true;
		}

		void PutDetails(std::string& out, const EntryDetails& d)
		{
			PutNumber(out, std::uint64_t(d.uid));
			PutNumber(out, std::uint64_t(d.gid));
			PutOptional(out, d.user);
			PutOptional(out, d.group);
			PutTime(out, d.changed);
			PutTime(out, d.created);
			PutNumberIfSet(out, d.device);
			PutNumberIfSet(out, d.inode);
			PutNumber(out, d.links, 4);
			PutNumber(out, d.rdev);
			PutOptional(out, d.flags);
			PutNumber(out, d.acl.size(), 4);
			for (const EntryDetails::AclEntry& acl : d.acl)
			{
				for (const std::int32_t field : { acl.type, acl.permissions, acl.tag, acl.qualifier })
					PutNumber(out, std::uint32_t(field), 4);
				PutOptional(out, acl.name);
			}
			PutNumber(out, d.xattrs.size(), 4);
			for (const auto& [name, value] : d.xattrs)
			{
				PutText(out, name);
				PutText(out, value);
			}
			PutNumber(out, d.sparse.size(), 4);
			for (const auto& [offset, length] : d.sparse)
			{
				PutNumber(out, std::uint64_t(offset));
				PutNumber(out, std::uint64_t(length));
			}
		}

		// Counts are not trusted: each item is read from the record, which holds only so many.
		bool TakeDetails(Fields& in, EntryDetails& d)
		{
			std::uint64_t uid = 0, gid = 0, links = 0, count = 0;
			if (!in.number(uid) || !in.number(gid) || !in.optional(d.user) || !in.optional(d.group) || !TakeTime(in, d.changed)
				|| !TakeTime(in, d.created) || !TakeNumberIfSet(in, d.device) || !TakeNumberIfSet(in, d.inode) || !in.number(links, 4)
				|| !in.number(d.rdev) || !in.optional(d.flags))
				return false;
			d.uid = std::int64_t(uid);
			d.gid = std::int64_t(gid);
			d.links = std::uint32_t(links);
			if (!in.number(count, 4))
				return false;
			for (std::uint64_t i = 0; i < count; ++i)
			{
				EntryDetails::AclEntry acl;
				for (std::int32_t* field : { &acl.type, &acl.permissions, &acl.tag, &acl.qualifier })
				{
					std::uint64_t value = 0;
					if (!in.number(value, 4))
						return false;
					*field = std::int32_t(std::uint32_t(value));
				}
				if (!in.optional(acl.name))
					return false;
				d.acl.push_back(std::move(acl));
			}
			if (!in.number(count, 4))
				return false;
			for (std::uint64_t i = 0; i < count; ++i)
			{
				std::string name, value;
				if (!in.text(name) || !in.text(value))
					return false;
				d.xattrs.emplace_back(std::move(name), std::move(value));
			}
			if (!in.number(count, 4))
				return false;
			for (std::uint64_t i = 0; i < count; ++i)
			{
				std::uint64_t offset = 0, length = 0;
				if (!in.number(offset) || !in.number(length))
					return false;
				d.sparse.emplace_back(std::int64_t(offset), std::int64_t(length));
			}
			return true;
		}

		void PutHeader(std::string& out, const EntryHeader& h)
		{
			for (const std::optional<std::string>* text : { &h.path, &h.pathUtf8, &h.hardlink, &h.hardlinkUtf8, &h.symlink, &h.symlinkUtf8 })
				PutOptional(out, *text);
			PutNumber(out, h.type, 4);
			PutNumber(out, h.perm, 4);
			out += char(h.size ? 1 : 0);
			PutNumber(out, std::uint64_t(h.size.value_or(0)));
			PutTime(out, h.times.modified);
			PutTime(out, h.times.accessed);
			out += char(h.encrypted);
			out += char(h.arTable);
			out += char(h.arMember);
			PutOptional(out, h.warning);
			PutDetails(out, h.details);
		}

		bool TakeHeader(Fields& in, EntryHeader& h)
		{
			for (std::optional<std::string>* text : { &h.path, &h.pathUtf8, &h.hardlink, &h.hardlinkUtf8, &h.symlink, &h.symlinkUtf8 })
				if (!in.optional(*text))
					return false;
			std::uint64_t type = 0, perm = 0, size = 0;
			std::uint8_t hasSize = 0;
			if (!in.number(type, 4) || !in.number(perm, 4) || !in.byte(hasSize) || !in.number(size))
				return false;
			h.type = unsigned(type);
			h.perm = unsigned(perm);
			h.size = hasSize ? std::optional<std::int64_t>(std::int64_t(size)) : std::nullopt;
			if (!TakeTime(in, h.times.modified) || !TakeTime(in, h.times.accessed))
				return false;
			std::uint8_t encrypted = 0, arTable = 0, arMember = 0;
			if (!in.byte(encrypted) || !in.byte(arTable) || !in.byte(arMember) || !in.optional(h.warning) || !TakeDetails(in, h.details))
				return false;
			h.encrypted = encrypted;
			h.arTable = arTable;
			h.arMember = arMember;
			return true;
		}

		// The reading process's side: it serves one archive, command by command, until told to stop or left.
		int g_served = -1;
		std::chrono::steady_clock::time_point g_lastSent;

		// A record of the payload followed by the bytes given (sent from where they are).
		void SendRecord(char kind, const std::string& payload, const void* bytes = nullptr, std::size_t size = 0)
		{
			std::string head(1, kind);
			PutNumber(head, payload.size() + size, 4);
			head += payload;
			iovec parts[2] = { { head.data(), head.size() }, { const_cast<void*>(bytes), size } };
			msghdr message{};
			message.msg_iov = parts;
			message.msg_iovlen = size > 0 ? 2 : 1;
			while (message.msg_iovlen > 0)
			{
				ssize_t n = ::sendmsg(g_served, &message, MSG_NOSIGNAL);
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

		char Command()
		{
			for (;;)
			{
				char command = 0;
				const ssize_t n = ::recv(g_served, &command, 1, 0);
				if (n < 0 && errno == EINTR)
					continue;
				if (n <= 0 || command == Quit)
					::_exit(0);
				return command;
			}
		}

		// Each entry's header, then its data where it is wanted, entry after entry without waiting to be asked:
		// the socket holds back a reader that is ahead of the engine.
		void StreamEntries(LocalReader& reader, const RemoteReader::WantsData& wantsData)
		{
			std::string out;
			for (;;)
			{
				EntryHeader header;
				const Step step = reader.next(header);
				const bool streamed = step == Step::Entry && wantsData && wantsData(header);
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

		[[noreturn]] void Serve(const std::string& path, const std::optional<std::string>& password, unsigned layers, bool alwaysArchive,
			const RemoteReader::WantsData& wantsData)
		{
			const Utf8Names names;
			LocalReader reader(layers, alwaysArchive);
			SetReadProgress(&SendBeat);
			std::string out;
			out += char(reader.open(path, password));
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
					StreamEntries(reader, wantsData);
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

		struct Start
		{
			pid_t parent = 0;
			int socket = -1;
			std::uint64_t memoryBytes = 0;
		};

		[[noreturn]] void RunChild(const Start& start, const std::string& path, const std::optional<std::string>& password, unsigned layers,
			bool alwaysArchive, const RemoteReader::WantsData& wantsData)
		{
			// It ends with the engine, and keeps its socket and the standard three.
			::prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (::getppid() != start.parent)
				::_exit(0);
			struct sigaction defaults{};
			defaults.sa_handler = SIG_DFL;
			for (int signal = 1; signal < NSIG; ++signal)
				::sigaction(signal, &defaults, nullptr);
			sigset_t none;
			sigemptyset(&none);
			::sigprocmask(SIG_SETMASK, &none, nullptr);
			if (start.socket > 3)
				::close_range(3, unsigned(start.socket - 1), 0);
			::close_range(unsigned(std::max(start.socket, 2) + 1), ~0U, 0);
			// What a hostile archive brings down would otherwise fill stderr with a crash report.
			const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
			if (quiet >= 0 && quiet != STDERR_FILENO)
			{
				::dup2(quiet, STDERR_FILENO);
				::close(quiet);
			}
			// New mappings beyond the budget fail; what the engine held at the fork is counted in already.
			rlimit space{};
			if (::getrlimit(RLIMIT_AS, &space) == 0)
			{
				const std::uint64_t wanted = MemoryOf(::getpid(), 0) + start.memoryBytes;
				if (space.rlim_cur == RLIM_INFINITY || wanted < space.rlim_cur)
					space.rlim_cur = rlim_t(wanted);
				::setrlimit(RLIMIT_AS, &space);
			}
#if defined(__SANITIZE_ADDRESS__)
			__asan_set_error_report_callback(&OnSanitizerReport);
#endif
			g_served = start.socket;
			g_lastSent = std::chrono::steady_clock::now();
			try
			{
				Serve(path, password, layers, alwaysArchive, wantsData);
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
	}

	RemoteReader::RemoteReader(const ReaderBounds& bounds, WantsData wantsData, bool alwaysArchive)
		: m_bounds(bounds), m_wantsData(std::move(wantsData)), m_alwaysArchive(alwaysArchive)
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

	bool RemoteReader::open(const std::string& path, const std::optional<std::string>& password)
	{
		int sockets[2];
		if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
		{
			m_error = std::string("its reader cannot start: ") + std::strerror(errno);
			return false;
		}
		// Room for a few blocks on the way: the reader and the engine wait on each other less.
		const int room = 1 << 20;
		::setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
		::setsockopt(sockets[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
		// What an archive may rightly need grows with what it holds.
		struct stat st{};
		Start start;
		start.parent = ::getpid();
		start.socket = sockets[1];
		start.memoryBytes = m_bounds.memoryBytes + (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0);
		m_bounds.memoryBytes = std::size_t(start.memoryBytes);
		m_heldAtStart = MemoryOf(::getpid(), 1);
		// The reader is a copy of this process made without exec: a lock another thread held at the fork stays
		// held there. It takes none the engine's threads take: it logs nothing, converts no code page (iconv's
		// lock), and its UTF-8 locale, with the wide-character conversion glibc loads at first use, is made
		// here; glibc resets malloc's and stdio's locks at the fork. One that glibc does not reset (the time
		// zone's, which zip's dates take) can still hold it: then the stall bound ends it.
		Utf8Names::Locale();
		// No handler of this process runs in the reader before it has put the defaults in place.
		sigset_t all, previous;
		sigfillset(&all);
		pthread_sigmask(SIG_SETMASK, &all, &previous);
		const pid_t pid = ::fork();
		if (pid == 0)
			RunChild(start, path, password, m_bounds.layers, m_alwaysArchive, m_wantsData);
		const int forkError = errno;
		pthread_sigmask(SIG_SETMASK, &previous, nullptr);
		::close(sockets[1]);
		if (pid < 0)
		{
			::close(sockets[0]);
			m_error = std::string("its reader cannot start: ") + std::strerror(forkError);
			return false;
		}
		m_pid = pid;
		m_socket = sockets[0];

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
				for (int i = 0; i < 4; ++i)
					size |= std::size_t(static_cast<unsigned char>(m_in[m_inAt + 1 + std::size_t(i)])) << (8 * i);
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
