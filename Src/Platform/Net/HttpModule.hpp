#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include "Http.hpp"

// Between the engine and its HTTP module (engine/dll/http): libcurl and the TLS libraries behind it take tens of
// milliseconds to load, so they stay out of the process until the first URL or session needs them. The module
// exports one function, TovelHttpModule, giving the table below.
namespace tvl::platform::http
{
	// What a Request does, on the module's side. It does not outlive the session that made it.
	class IHttpRequest
	{
	public:
		virtual ~IHttpRequest() = default;
		virtual SendResult send(const RequestOptions& options) = 0;
		virtual long status() const = 0;
		virtual std::optional<std::uint64_t> contentLength() const = 0;
		virtual ReadResult read(void* buffer, std::size_t capacity, std::size_t& received, const std::atomic<bool>* cancel) = 0;
	};

	class IHttpSession
	{
	public:
		virtual ~IHttpSession() = default;
		// Null when no request can be made.
		virtual IHttpRequest* createRequest() = 0;
	};

	// Changed whenever the table or the interfaces change, so a module left from another build is not used.
	inline constexpr std::uint32_t HttpModuleVersion = 1;

	struct HttpModule
	{
		std::uint32_t version;
		// False when the text is not an absolute URL.
		bool (*parseUrl)(const std::string& text, Url& url);
		// Null when the HTTP library cannot start.
		IHttpSession* (*openSession)(const std::string& userAgent);
	};

	using HttpModuleFunction = const HttpModule* (*)();

	// Loads the module on the first call and keeps it; null while it cannot be loaded (tried again next time).
	const HttpModule* LoadHttpModule();
}
