/*
 * Serves HTTP on the loopback address from one background thread, so a test can decide byte by
 * byte what a client receives. The constructor is listening before it returns, and the thread then
 * accepts a connection, reads the request, records it, runs the handler and closes the socket. The
 * handler runs on that thread, so whatever it shares with the test needs its own synchronization.
 * The mutex guards the recorded requests, and the atomic flag tells the loop and a stalled handler
 * to finish.
 */
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP server on 127.0.0.1 for one test: it answers a bounded number of connections, one at a
// time, within a bounded time, with whatever the handler writes.
class HttpTestServer
{
public:
	struct Connection
	{
		int fd;
		std::string request; // the request line, headers and any body bytes read with them
		// Refers to the server's own flag, so a Connection must not outlive its server.
		const std::atomic<bool>& stopping;

		bool send(const std::string& bytes) const
		{
			std::size_t sent = 0;
			while (sent < bytes.size())
			{
				// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
				// client that has left into a false result, where SIGPIPE would end the test
				// process.
				const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
				if (n <= 0)
					return false;
				sent += std::size_t(n);
			}
			return true;
		}
		std::string path() const
		{
			// "GET /a?b=1 HTTP/1.1" gives "/a?b=1". With no space at all, npos + 1 wraps to 0 and
			// the whole text is returned.
			const std::size_t start = request.find(' ') + 1;
			return request.substr(start, request.find(' ', start) - start);
		}
	};
	using Handler = std::function<void(const Connection&)>;

	explicit HttpTestServer(Handler handler, int maxConnections = 16, std::chrono::seconds lifetime = std::chrono::seconds(300))
		: m_handler(std::move(handler))
	{
		m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in addr{};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// Port 0 lets the system pick a free one, which getsockname reads back below.
		addr.sin_port = 0;
		::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
		::listen(m_listen, 8);
		socklen_t length = sizeof(addr);
		::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
		m_port = ntohs(addr.sin_port);
		m_thread = std::thread([this, maxConnections, lifetime] { serve(maxConnections, lifetime); });
	}

	~HttpTestServer()
	{
		m_stopping.store(true);
		// The thread still uses the listening socket, so it is joined before the close. A handler
		// that doesn't return would block here.
		m_thread.join();
		::close(m_listen);
	}

	unsigned port() const { return m_port; }
	std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

	std::vector<std::string> requests()
	{
		std::lock_guard lock(m_mutex);
		return m_requests;
	}

	// A server that stops sending: holds the connection until the client leaves or the test ends.
	static void Stall(const Connection& c)
	{
		while (!c.stopping.load())
		{
			pollfd p{ c.fd, POLLIN, 0 };
			char byte;
			if (::poll(&p, 1, 5) > 0 && ::recv(c.fd, &byte, 1, 0) <= 0)
				return;
		}
	}

private:
	static std::string ReadRequest(int fd)
	{
		std::string data;
		char buffer[4096];
		std::size_t bodyExpected = 0;
		for (;;)
		{
			const std::size_t end = data.find("\r\n\r\n");
			if (end != std::string::npos)
			{
				const std::size_t lengthAt = data.find("Content-Length: ");
				if (lengthAt != std::string::npos && lengthAt < end)
					bodyExpected = std::stoul(data.substr(lengthAt + 16));
				// With the blank line at 100 and a length of 5, the request is complete at 109
				// bytes.
				if (data.size() >= end + 4 + bodyExpected)
					return data;
			}
			pollfd p{ fd, POLLIN, 0 };
			if (::poll(&p, 1, 30000) <= 0)
				return data;
			const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
			if (n <= 0)
				return data;
			data.append(buffer, std::size_t(n));
		}
	}

	void serve(int maxConnections, std::chrono::seconds lifetime)
	{
		const auto deadline = std::chrono::steady_clock::now() + lifetime;
		for (int served = 0; served < maxConnections && !m_stopping.load() && std::chrono::steady_clock::now() < deadline;)
		{
			pollfd p{ m_listen, POLLIN, 0 };
			if (::poll(&p, 1, 50) <= 0)
				continue;
			const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
			if (fd < 0)
				continue;
			++served;
			Connection c{ fd, ReadRequest(fd), m_stopping };
			{
				// Recorded before the handler answers, so a client that has its reply finds its
				// request listed. The lock ends before the handler, which may take long.
				std::lock_guard lock(m_mutex);
				m_requests.push_back(c.request);
			}
			m_handler(c);
			::close(fd);
		}
	}

	Handler m_handler;
	int m_listen = -1;
	unsigned m_port = 0;
	std::atomic<bool> m_stopping{ false };
	std::mutex m_mutex;
	std::vector<std::string> m_requests;
	std::thread m_thread;
};
