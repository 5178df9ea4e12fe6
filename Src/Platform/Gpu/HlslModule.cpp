#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include "HlslTranslator.hpp"
#include "../Process/ProcessStats.hpp"

// The shader module: each compile runs in a process of its own, forked for it. glslang's parser recurses once for
// each nesting of the source and its preprocessor expands macros without a bound, so hostile source can exhaust
// the stack, the memory or the time of whatever runs it; here that ends the child, and the engine gets an error.
namespace tvl::platform::shader
{
	namespace
	{
		// The compiler's lines a failure hands on; a file of garbage makes thousands.
		constexpr std::size_t MaxMessageBytes = 64 * 1024;
		constexpr std::uint32_t PollMilliseconds = 50;

		void PutNumber(std::string& out, std::uint64_t value)
		{
			out.append(reinterpret_cast<const char*>(&value), sizeof(value));
		}

		void PutText(std::string& out, const std::string& text)
		{
			PutNumber(out, text.size());
			out += text;
		}

		// The result as the child hands it over: its length first, so that a child that stopped part way is told
		// from one that finished.
		std::string Serialise(const Result& result)
		{
			std::string body(1, result.ok ? '\1' : '\0');
			PutText(body, result.program);
			PutText(body, result.messages);
			PutNumber(body, result.includes.size());
			for (const IncludedFile& file : result.includes)
			{
				PutText(body, file.path);
				PutNumber(body, file.size);
				PutNumber(body, file.hash);
			}
			std::string out;
			PutNumber(out, body.size());
			return out + body;
		}

		class Reader
		{
		public:
			explicit Reader(std::string_view data) : m_data(data) {}

			bool number(std::uint64_t& value)
			{
				if (m_data.size() - m_at < sizeof(value))
					return false;
				std::memcpy(&value, m_data.data() + m_at, sizeof(value));
				m_at += sizeof(value);
				return true;
			}

			bool text(std::string& out)
			{
				std::uint64_t size = 0;
				if (!number(size) || size > m_data.size() - m_at)
					return false;
				out.assign(m_data.substr(m_at, std::size_t(size)));
				m_at += std::size_t(size);
				return true;
			}

			bool byte(char& c)
			{
				if (m_at >= m_data.size())
					return false;
				c = m_data[m_at++];
				return true;
			}

			bool atEnd() const { return m_at == m_data.size(); }

		private:
			std::string_view m_data;
			std::size_t m_at = 0;
		};

		bool Deserialise(std::string_view bytes, Result& result)
		{
			Reader outer(bytes);
			std::string body;
			if (!outer.text(body) || !outer.atEnd())
				return false;
			Reader in(body);
			char ok = 0;
			std::uint64_t count = 0;
			if (!in.byte(ok) || !in.text(result.program) || !in.text(result.messages) || !in.number(count))
				return false;
			// Each file takes at least 24 bytes: a count beyond that is not a result.
			if (count > body.size() / 24)
				return false;
			result.includes.resize(std::size_t(count));
			for (IncludedFile& file : result.includes)
			{
				if (!in.text(file.path) || !in.number(file.size) || !in.number(file.hash))
					return false;
			}
			result.ok = ok == '\1';
			return in.atEnd();
		}

		std::string KeptMessages(std::string messages)
		{
			if (messages.size() <= MaxMessageBytes)
				return messages;
			const std::size_t end = messages.rfind('\n', MaxMessageBytes);
			messages.resize(end == std::string::npos ? MaxMessageBytes : end + 1);
			return messages + "...\n";
		}

		[[noreturn]] void RunChild(int out, pid_t parent, const Request& request)
		{
			::prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (::getppid() != parent)
				::_exit(5);
			// The child holds its pipe and the standard three: not the pipes of other compiles, nor anything else
			// the engine had open at the fork.
			if (out > 3)
				::close_range(3, unsigned(out - 1), 0);
			::close_range(unsigned(std::max(out, 2) + 1), ~0U, 0);
			// Everything the engine hears comes through the pipe; a child that hostile source brings down would
			// otherwise fill stderr with its crash report.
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
				const std::uint64_t wanted = MemoryOf(::getpid(), 0) + request.limits.memoryBytes;
				if (space.rlim_cur == RLIM_INFINITY || wanted < space.rlim_cur)
					space.rlim_cur = rlim_t(wanted);
				::setrlimit(RLIMIT_AS, &space);
			}
			// A backstop should the engine stop waiting.
			const rlim_t seconds = request.limits.milliseconds / 1000 + 2;
			rlimit cpu{ seconds, seconds + 1 };
			::setrlimit(RLIMIT_CPU, &cpu);

			std::string bytes;
			try
			{
				Result result = Translate(request);
				result.messages = KeptMessages(std::move(result.messages));
				bytes = Serialise(result);
			}
			catch (...)
			{
				::_exit(3);
			}
			for (std::size_t done = 0; done < bytes.size();)
			{
				const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
				if (n < 0 && errno == EINTR)
					continue;
				if (n <= 0)
					::_exit(4);
				done += std::size_t(n);
			}
			::_exit(0);
		}

		void CompileApart(const Request& request, Result& result)
		{
			result = Result();
			const auto fail = [&](const std::string& reason) {
				result.ok = false;
				result.program.clear();
				result.messages += request.path + ": error: " + reason + "\n";
			};
			if (request.source.size() > request.limits.sourceBytes)
				return fail("the file is larger than " + std::to_string(request.limits.sourceBytes) + " bytes");

			int pipe[2];
			if (::pipe2(pipe, O_CLOEXEC) != 0)
				return fail(std::string("the compiler cannot start: ") + std::strerror(errno));
			const std::uint64_t heldAtFork = MemoryOf(::getpid(), 1);
			const pid_t parent = ::getpid();
			const pid_t child = ::fork();
			if (child < 0)
			{
				const int error = errno;
				::close(pipe[0]);
				::close(pipe[1]);
				return fail(std::string("the compiler cannot start: ") + std::strerror(error));
			}
			if (child == 0)
			{
				::close(pipe[0]);
				RunChild(pipe[1], parent, request);
			}
			::close(pipe[1]);

			enum class Stop { No, Time, Memory, Size } stop = Stop::No;
			const std::size_t most = 64 + request.limits.programBytes + MaxMessageBytes + 16 +
				std::size_t(request.limits.includes) * (4096 + 24);
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.limits.milliseconds);
			std::string received;
			char chunk[65536];
			for (;;)
			{
				pollfd wait{ pipe[0], POLLIN, 0 };
				const int ready = ::poll(&wait, 1, int(PollMilliseconds));
				if (ready > 0)
				{
					const ssize_t n = ::read(pipe[0], chunk, sizeof(chunk));
					if (n == 0)
						break;
					if (n > 0)
						received.append(chunk, std::size_t(n));
					else if (errno != EINTR && errno != EAGAIN)
						break;
					if (received.size() > most)
					{
						stop = Stop::Size;
						break;
					}
				}
				if (std::chrono::steady_clock::now() >= deadline)
				{
					stop = Stop::Time;
					break;
				}
				// The address-space limit does not hold where the memory comes from space already reserved (as
				// under AddressSanitizer): what the child has in memory is watched as well.
				if (MemoryOf(child, 1) > heldAtFork + request.limits.memoryBytes)
				{
					stop = Stop::Memory;
					break;
				}
			}
			::close(pipe[0]);
			if (stop != Stop::No)
				::kill(child, SIGKILL);
			int status = 0;
			while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
			{
			}

			switch (stop)
			{
			case Stop::Time:
				return fail("the compile took longer than " + std::to_string(request.limits.milliseconds) + " ms");
			case Stop::Memory:
				return fail("the compile took more than " + std::to_string(request.limits.memoryBytes >> 20) + " MiB of memory");
			case Stop::Size:
				return fail("the compiler's answer is too large");
			case Stop::No:
				break;
			}
			if (!Deserialise(received, result))
			{
				result = Result();
				if (WIFSIGNALED(status))
					return fail("the compiler stopped (signal " + std::to_string(WTERMSIG(status)) + ")");
				return fail("the compiler stopped");
			}
		}
	}
}

// The shader module's one entry point (ShaderCompiler.cpp loads it with the first compile).
extern "C" __attribute__((visibility("default"))) const tvl::platform::shader::ShaderModule* TovelShaderModule()
{
	static const tvl::platform::shader::ShaderModule table = {
		tvl::platform::shader::ShaderModuleVersion,
		&tvl::platform::shader::CompileApart,
	};
	return &table;
}
