#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// HTTP on libcurl, in the steps the engine's client takes: a session, a request whose response headers are
// received first, then its body read in pieces by whoever takes it over. libcurl is in the HTTP module, loaded
// with the first URL parsed or session opened; without it no URL parses and no session opens.
namespace tvl::platform::http
{
	struct Url
	{
		std::string scheme; // lower case
		std::string host;   // IPv6 literals keep their brackets
		std::uint16_t port = 0; // the URL's, or the scheme's default
		std::string path;   // path and query, at least "/"
	};

	// A host as a URL can carry it: a name, an IPv4 address or a bracketed IPv6 literal, with nothing
	// that would end the host part ("@", "/", ":", ...).
	bool IsValidHost(const std::string& host);

	// An absolute URL of any scheme; empty when it cannot be parsed.
	std::optional<Url> ParseUrl(const std::string& url);

	// True when a network interface other than loopback is up. TOVEL_ONLINE=1 or 0 overrides it.
	bool IsOnline();

	// Holds the connections that later requests of the session reuse.
	class Session
	{
	public:
		// Empty when the HTTP library cannot start.
		static std::unique_ptr<Session> Open(const std::string& userAgent);
		~Session();

		struct State;
		State& state() { return *m_state; }

	private:
		explicit Session(std::unique_ptr<State> state);
		std::unique_ptr<State> m_state;
	};

	enum class SendResult
	{
		Ok,
		SendFailed,    // no connection, name not found, TLS refused, request not sent
		ReceiveFailed, // no valid response
	};

	enum class ReadResult
	{
		Data,
		End,
		Failed,    // the transfer broke off (dropped connection, fewer bytes than announced, stall)
		Cancelled, // the flag was raised
	};

	struct RequestOptions
	{
		bool https = false;
		std::string host;
		std::uint16_t port = 0;
		std::string path;
		bool post = false;
		// Header lines as "Name: value", sent in this order.
		std::vector<std::string> headers;
		const void* body = nullptr;
		std::size_t bodySize = 0;
	};

	// One exchange. Only one thread uses it (and its session) at a time.
	class Request
	{
	public:
		// Empty when no request can be made.
		static std::unique_ptr<Request> Create(Session& session);
		~Request();

		// Sends the request and waits for the final response headers. Redirects are followed; an https
		// origin is never sent on to plain http, and the headers given go only to the origin they were
		// given for (same scheme, host and port).
		SendResult send(const RequestOptions& options);
		long status() const;
		std::optional<std::uint64_t> contentLength() const;

		// Up to capacity bytes of the body. Stays responsive to the flag while the server is silent.
		ReadResult read(void* buffer, std::size_t capacity, std::size_t& received, const std::atomic<bool>* cancel = nullptr);

		struct State;

	private:
		explicit Request(std::unique_ptr<State> state);
		std::unique_ptr<State> m_state;
	};

	// A header line the request can carry: a token name, a colon, and no line breaks.
	bool IsValidHeaderLine(const std::string& line);
}
