#include "Http.hpp"
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <mutex>

namespace tvl::platform::http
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

		bool StartCurl()
		{
			static std::once_flag once;
			static bool ready = false;
			std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
			return ready;
		}

		bool IsTokenChar(unsigned char c)
		{
			return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
		}
	}

	bool IsValidHeaderLine(const std::string& line)
	{
		const std::size_t colon = line.find(':');
		if (colon == 0 || colon == std::string::npos)
			return false;
		for (std::size_t i = 0; i < colon; ++i)
			if (!IsTokenChar(static_cast<unsigned char>(line[i])))
				return false;
		return line.find_first_of("\r\n", colon) == std::string::npos;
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
				if (url.path.empty())
					url.path = "/";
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

	bool IsOnline()
	{
		if (const char* forced = std::getenv("TOVEL_ONLINE"); forced && *forced)
			return std::strcmp(forced, "0") != 0;
		ifaddrs* list = nullptr;
		if (getifaddrs(&list) != 0)
			return false;
		bool online = false;
		for (const ifaddrs* i = list; i && !online; i = i->ifa_next)
		{
			const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) && !(i->ifa_flags & IFF_LOOPBACK);
			online = up && i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6);
		}
		freeifaddrs(list);
		return online;
	}

	struct Session::State
	{
		CURLM* multi = nullptr;
		std::string userAgent;
	};

	Session::Session(std::unique_ptr<State> state) : m_state(std::move(state)) {}

	Session::~Session()
	{
		curl_multi_cleanup(m_state->multi);
	}

	std::unique_ptr<Session> Session::Open(const std::string& userAgent)
	{
		if (!StartCurl())
			return nullptr;
		auto state = std::make_unique<State>();
		state->multi = curl_multi_init();
		if (!state->multi)
			return nullptr;
		state->userAgent = userAgent;
		return std::unique_ptr<Session>(new Session(std::move(state)));
	}

	struct Request::State
	{
		Session::State* session = nullptr;
		CURL* easy = nullptr;
		curl_slist* headers = nullptr;
		bool added = false;
		bool finalHeaders = false;
		bool location = false;
		bool done = false;
		CURLcode outcome = CURLE_OK;
		bool paused = false;
		std::vector<char> buffer;
		std::size_t bufferStart = 0;

		~State()
		{
			if (added)
				curl_multi_remove_handle(session->multi, easy);
			curl_easy_cleanup(easy);
			curl_slist_free_all(headers);
		}

		std::size_t buffered() const { return buffer.size() - bufferStart; }

		static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
		{
			auto* self = static_cast<State*>(user);
			const std::size_t n = size * count;
			if (self->finalHeaders)
				return n;
			const std::string_view line(data, n);
			if (line.rfind("HTTP/", 0) == 0)
				self->location = false;
			else if (n >= 9 && strncasecmp(data, "location:", 9) == 0)
				self->location = true;
			else if (line == "\r\n" || line == "\n")
			{
				long code = 0;
				curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
				// Interim answers and the redirects that get followed are not the response.
				const bool followed = self->location && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
				self->finalHeaders = code >= 200 && !followed;
			}
			return n;
		}

		static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
		{
			auto* self = static_cast<State*>(user);
			const std::size_t n = size * count;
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

		// One round of the transfer: waits for activity at most PollMs.
		void step()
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
			if (!done)
				curl_multi_poll(session->multi, nullptr, 0, PollMs, nullptr);
		}
	};

	Request::Request(std::unique_ptr<State> state) : m_state(std::move(state)) {}
	Request::~Request() = default;

	std::unique_ptr<Request> Request::Create(Session& session)
	{
		auto state = std::make_unique<State>();
		state->session = &session.state();
		state->easy = curl_easy_init();
		if (!state->easy)
			return nullptr;
		return std::unique_ptr<Request>(new Request(std::move(state)));
	}

	SendResult Request::send(const RequestOptions& o)
	{
		State& s = *m_state;
		CURL* e = s.easy;
		std::string url = (o.https ? "https://" : "http://") + o.host + ":" + std::to_string(o.port) + o.path;
		curl_easy_setopt(e, CURLOPT_URL, url.c_str());
		curl_easy_setopt(e, CURLOPT_USERAGENT, s.session->userAgent.c_str());
		curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
		curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
		curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
		curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, o.https ? "https" : "http,https");
		curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
		curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
		curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, StallSeconds);
		curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
		curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
		curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &State::OnHeader);
		curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
		curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &State::OnBody);
		curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);

		for (const std::string& line : o.headers)
			s.headers = curl_slist_append(s.headers, line.c_str());
		// A large body is sent at once rather than after a second of waiting for "100 Continue".
		s.headers = curl_slist_append(s.headers, "Expect:");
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

		if (curl_multi_add_handle(s.session->multi, e) != CURLM_OK)
			return SendResult::SendFailed;
		s.added = true;
		while (!s.finalHeaders && !s.done)
			s.step();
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

	long Request::status() const
	{
		long code = 0;
		curl_easy_getinfo(m_state->easy, CURLINFO_RESPONSE_CODE, &code);
		return code;
	}

	std::optional<std::uint64_t> Request::contentLength() const
	{
		curl_off_t length = -1;
		if (curl_easy_getinfo(m_state->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
			return std::nullopt;
		return std::uint64_t(length);
	}

	ReadResult Request::read(void* out, std::size_t capacity, std::size_t& received, const std::atomic<bool>* cancel)
	{
		State& s = *m_state;
		received = 0;
		if (!s.added)
			return ReadResult::Failed;
		while (s.buffered() == 0 && !s.done)
		{
			if (cancel && cancel->load())
				return ReadResult::Cancelled;
			if (s.paused)
			{
				s.paused = false;
				curl_easy_pause(s.easy, CURLPAUSE_CONT);
				if (s.buffered() > 0)
					break;
			}
			s.step();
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
}
