#include "HttpModule.hpp"
#include <curl/curl.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <strings.h>
#include <mutex>

// Inside the HTTP module: URLs, sessions and requests on libcurl.
namespace tvl::platform::http::curl
{
	namespace
	{
		// Body bytes held for the reader before the transfer is paused.
		constexpr std::size_t BufferLimit = 256 * 1024;
		// How long one wait for network activity lasts, so that a cancel is seen promptly.
		constexpr int PollMs = 50;
		constexpr long ConnectTimeoutMs = 30000;
		// A transfer slower than 1 byte/s for 30 s has stalled.
		constexpr long StallSeconds = 30;
		constexpr int MaxRedirects = 10;

		bool StartCurl()
		{
			static std::once_flag once;
			static bool ready = false;
			std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
			return ready;
		}
	}

	std::optional<Url> ParseUrl(const std::string& text)
	{
		if (!StartCurl())
			return std::nullopt;
		CURLU* u = curl_url();
		if (!u)
			return std::nullopt;
		std::optional<Url> result;
		if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
		{
			char* scheme = nullptr;
			char* host = nullptr;
			char* port = nullptr;
			char* path = nullptr;
			char* query = nullptr;
			if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
				&& curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
			{
				Url url;
				url.scheme = scheme;
				url.host = host;
				if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
					url.port = static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10));
				if (curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK && path)
					url.path = path;
				// push_back rather than assigning "/": GCC 12 misreads that assignment as an overlapping copy.
				if (url.path.empty())
					url.path.push_back('/');
				if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query)
					url.path += std::string("?") + query;
				result = url;
			}
			curl_free(scheme);
			curl_free(host);
			curl_free(port);
			curl_free(path);
			curl_free(query);
		}
		curl_url_cleanup(u);
		return result;
	}

	struct SessionState
	{
		CURLM* multi = nullptr;
		std::string userAgent;

		~SessionState() { curl_multi_cleanup(multi); }
	};

	struct RequestState
	{
		SessionState* session = nullptr;
		CURL* easy = nullptr;
		curl_slist* headers = nullptr;
		// What a redirect to another origin gets instead: none of the caller's headers.
		curl_slist* plainHeaders = nullptr;
		bool added = false;
		bool finalHeaders = false;
		bool location = false;
		std::string locationValue;
		// The response is a redirect to follow; its body is dropped.
		bool redirect = false;
		bool done = false;
		CURLcode outcome = CURLE_OK;
		bool paused = false;
		std::vector<char> buffer;
		std::size_t bufferStart = 0;

		~RequestState()
		{
			if (added)
				curl_multi_remove_handle(session->multi, easy);
			curl_easy_cleanup(easy);
			curl_slist_free_all(headers);
			curl_slist_free_all(plainHeaders);
		}

		std::size_t buffered() const { return buffer.size() - bufferStart; }

		static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
		{
			auto* self = static_cast<RequestState*>(user);
			const std::size_t n = size * count;
			if (self->finalHeaders)
				return n;
			const std::string_view line(data, n);
			if (line.rfind("HTTP/", 0) == 0)
				self->location = false;
			else if (n >= 9 && strncasecmp(data, "location:", 9) == 0)
			{
				const std::size_t start = line.find_first_not_of(" \t", 9);
				const std::size_t end = line.find_last_not_of(" \t\r\n");
				self->locationValue = start == std::string_view::npos || end < start ? std::string() : std::string(line.substr(start, end - start + 1));
				self->location = !self->locationValue.empty();
			}
			else if (line == "\r\n" || line == "\n")
			{
				long code = 0;
				curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
				// Interim answers and the redirects that get followed are not the response.
				self->redirect = self->location && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
				self->finalHeaders = code >= 200 && !self->redirect;
			}
			return n;
		}

		static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
		{
			auto* self = static_cast<RequestState*>(user);
			const std::size_t n = size * count;
			if (self->redirect)
				return n;
			self->finalHeaders = true;
			if (self->buffered() >= BufferLimit)
			{
				self->paused = true;
				return CURL_WRITEFUNC_PAUSE;
			}
			if (self->bufferStart > 0)
			{
				self->buffer.erase(self->buffer.begin(), self->buffer.begin() + std::ptrdiff_t(self->bufferStart));
				self->bufferStart = 0;
			}
			self->buffer.insert(self->buffer.end(), data, data + n);
			return n;
		}

		// Moves the transfer on with whatever the network has now, without waiting.
		void perform()
		{
			int running = 0;
			curl_multi_perform(session->multi, &running);
			int queued = 0;
			while (CURLMsg* m = curl_multi_info_read(session->multi, &queued))
			{
				if (m->msg == CURLMSG_DONE && m->easy_handle == easy)
				{
					done = true;
					outcome = m->data.result;
				}
			}
		}

		// Waits at most PollMs for network activity, so that a cancel is seen promptly. Only called when a
		// perform() brought nothing: a wait after data came in, or one while the transfer is paused (its
		// socket then is not watched), would sleep out the whole time.
		void wait()
		{
			curl_multi_poll(session->multi, nullptr, 0, PollMs, nullptr);
		}

		// Ready for the next leg of a redirect.
		void restart()
		{
			curl_multi_remove_handle(session->multi, easy);
			added = false;
			finalHeaders = location = redirect = done = paused = false;
			locationValue.clear();
			outcome = CURLE_OK;
			buffer.clear();
			bufferStart = 0;
		}
	};

	namespace
	{
		// The target of a Location value, relative to the URL that answered with it.
		std::optional<std::string> RedirectTarget(const std::string& base, const std::string& location)
		{
			CURLU* u = curl_url();
			if (!u)
				return std::nullopt;
			std::optional<std::string> result;
			char* text = nullptr;
			if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK
				&& curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
				&& curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK)
				result = text;
			curl_free(text);
			curl_url_cleanup(u);
			return result;
		}

		bool SameOrigin(const Url& a, const std::string& scheme, const std::string& host, std::uint16_t port)
		{
			return a.scheme == scheme && a.port == port && a.host.size() == host.size() && strncasecmp(a.host.c_str(), host.c_str(), host.size()) == 0;
		}
	}

	class CurlRequest final : public IHttpRequest
	{
	public:
		explicit CurlRequest(std::unique_ptr<RequestState> state) : m_state(std::move(state)) {}
		SendResult send(const RequestOptions& options) override;
		long status() const override;
		std::optional<std::uint64_t> contentLength() const override;
		ReadResult read(void* buffer, std::size_t capacity, std::size_t& received, const std::atomic<bool>* cancel) override;

	private:
		std::unique_ptr<RequestState> m_state;
	};

	class CurlSession final : public IHttpSession
	{
	public:
		SessionState state;

		IHttpRequest* createRequest() override
		{
			auto request = std::make_unique<RequestState>();
			request->session = &state;
			request->easy = curl_easy_init();
			if (!request->easy)
				return nullptr;
			return new (std::nothrow) CurlRequest(std::move(request));
		}
	};

	SendResult CurlRequest::send(const RequestOptions& o)
	{
		RequestState& s = *m_state;
		CURL* e = s.easy;
		// The host and path are pasted into the URL, so neither may carry a part of a URL of its own.
		if (!IsValidHost(o.host))
			return SendResult::SendFailed;
		const std::string scheme = o.https ? "https" : "http";
		std::string url = scheme + "://" + o.host + ":" + std::to_string(o.port) + (o.path.rfind('/', 0) == 0 ? "" : "/") + o.path;
		curl_easy_setopt(e, CURLOPT_URL, url.c_str());
		curl_easy_setopt(e, CURLOPT_USERAGENT, s.session->userAgent.c_str());
		curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
		curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
		curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
		curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, StallSeconds);
		curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
		curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
		curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &RequestState::OnHeader);
		curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
		curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &RequestState::OnBody);
		curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);

		for (const std::string& line : o.headers)
			s.headers = curl_slist_append(s.headers, line.c_str());
		// A large body is sent at once rather than after a second of waiting for "100 Continue".
		s.headers = curl_slist_append(s.headers, "Expect:");
		s.plainHeaders = curl_slist_append(s.plainHeaders, "Expect:");
		curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headers);

		if (o.post || o.bodySize > 0)
		{
			curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(o.bodySize));
			curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, o.bodySize > 0 ? static_cast<const char*>(o.body) : "");
			if (!o.post)
				curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
		}
		if (o.post)
			curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));

		// Redirects are followed here rather than by the library, which would send the caller's
		// headers on to any host the server names.
		for (int redirects = 0;; ++redirects)
		{
			if (curl_multi_add_handle(s.session->multi, e) != CURLM_OK)
				return SendResult::SendFailed;
			s.added = true;
			const auto answered = [&s] { return s.finalHeaders || s.redirect || s.done; };
			while (!answered())
			{
				s.perform();
				if (!answered())
					s.wait();
			}
			if (!s.redirect)
				break;
			long code = 0;
			curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
			const std::optional<std::string> next = RedirectTarget(url, s.locationValue);
			const std::optional<Url> target = next ? ParseUrl(*next) : std::nullopt;
			// An https origin is never sent on to plain http.
			if (redirects == MaxRedirects || !target || (target->scheme != "https" && (o.https || target->scheme != "http")))
				return SendResult::ReceiveFailed;
			s.restart();
			url = *next;
			curl_easy_setopt(e, CURLOPT_URL, url.c_str());
			curl_easy_setopt(e, CURLOPT_HTTPHEADER, SameOrigin(*target, scheme, o.host, o.port) ? s.headers : s.plainHeaders);
			// As browsers do: these answers turn a request with a body into a plain GET.
			if ((code == 301 || code == 302 || code == 303) && (o.post || o.bodySize > 0))
			{
				curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
				curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
			}
		}
		if (s.done && s.outcome != CURLE_OK && !s.finalHeaders)
		{
			switch (s.outcome)
			{
			case CURLE_COULDNT_RESOLVE_HOST:
			case CURLE_COULDNT_RESOLVE_PROXY:
			case CURLE_COULDNT_CONNECT:
			case CURLE_OPERATION_TIMEDOUT:
			case CURLE_SSL_CONNECT_ERROR:
			case CURLE_PEER_FAILED_VERIFICATION:
			case CURLE_SEND_ERROR:
				return SendResult::SendFailed;
			default:
				return SendResult::ReceiveFailed;
			}
		}
		return status() > 0 ? SendResult::Ok : SendResult::ReceiveFailed;
	}

	long CurlRequest::status() const
	{
		long code = 0;
		curl_easy_getinfo(m_state->easy, CURLINFO_RESPONSE_CODE, &code);
		return code;
	}

	std::optional<std::uint64_t> CurlRequest::contentLength() const
	{
		curl_off_t length = -1;
		if (curl_easy_getinfo(m_state->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
			return std::nullopt;
		return std::uint64_t(length);
	}

	ReadResult CurlRequest::read(void* out, std::size_t capacity, std::size_t& received, const std::atomic<bool>* cancel)
	{
		RequestState& s = *m_state;
		received = 0;
		if (!s.added)
			return ReadResult::Failed;
		while (s.buffered() == 0 && !s.done)
		{
			if (cancel && cancel->load())
				return ReadResult::Cancelled;
			if (s.paused)
			{
				// Hands over the data held since the pause, at once.
				s.paused = false;
				curl_easy_pause(s.easy, CURLPAUSE_CONT);
				if (s.buffered() > 0)
					break;
			}
			s.perform();
			if (s.buffered() == 0 && !s.done && !s.paused)
				s.wait();
		}
		if (s.buffered() > 0)
		{
			received = std::min(capacity, s.buffered());
			std::memcpy(out, s.buffer.data() + s.bufferStart, received);
			s.bufferStart += received;
			return ReadResult::Data;
		}
		return s.outcome == CURLE_OK ? ReadResult::End : ReadResult::Failed;
	}

	bool ParseInto(const std::string& text, Url& url)
	{
		const std::optional<Url> parsed = ParseUrl(text);
		if (parsed)
			url = *parsed;
		return parsed.has_value();
	}

	IHttpSession* OpenSession(const std::string& userAgent)
	{
		if (!StartCurl())
			return nullptr;
		auto session = std::make_unique<CurlSession>();
		session->state.multi = curl_multi_init();
		if (!session->state.multi)
			return nullptr;
		session->state.userAgent = userAgent;
		return session.release();
	}
}

// The HTTP module's one entry point (HttpModule.cpp loads it with the first URL or session).
extern "C" __attribute__((visibility("default"))) const tvl::platform::http::HttpModule* TovelHttpModule()
{
	static const tvl::platform::http::HttpModule table = {
		tvl::platform::http::HttpModuleVersion,
		&tvl::platform::http::curl::ParseInto,
		&tvl::platform::http::curl::OpenSession,
	};
	return &table;
}
