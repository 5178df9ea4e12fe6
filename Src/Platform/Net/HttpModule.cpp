/*
 * Forwards the public HTTP classes to objects made by the loaded module. ParseUrl and
 * Session::Open fetch the module's table, and a failed load gives them an empty result. A Request
 * is made by its session's object and needs no table of its own.
 */
#include "HttpModule.hpp"
#include "../Library/SharedLibrary.hpp"

// The engine's side of HTTP: URLs, sessions and requests go to the HTTP module.
namespace tvl::platform::http
{
	const HttpModule* LoadHttpModule()
	{
		return LoadModuleTable<HttpModule>(HttpModuleName, "TovelHttpModule", HttpModuleVersion);
	}

	std::optional<Url> ParseUrl(const std::string& text)
	{
		const HttpModule* m = LoadHttpModule();
		Url url;
		if (!m || !m->parseUrl(text, url))
			return std::nullopt;
		return url;
	}

	struct Session::State
	{
		std::unique_ptr<IHttpSession> session;
	};

	Session::Session(std::unique_ptr<State> state) : m_state(std::move(state)) {}
	// Defaulted here, where State is complete, because unique_ptr must be able to delete it.
	Session::~Session() = default;

	std::unique_ptr<Session> Session::Open(const std::string& userAgent)
	{
		const HttpModule* m = LoadHttpModule();
		if (!m)
			return nullptr;
		auto state = std::make_unique<State>();
		// The module hands over a raw pointer that this State now owns; the virtual destructor
		// ends it with the module's own code.
		state->session.reset(m->openSession(userAgent));
		if (!state->session)
			return nullptr;
		return std::unique_ptr<Session>(new Session(std::move(state)));
	}

	struct Request::State
	{
		std::unique_ptr<IHttpRequest> request;
	};

	Request::Request(std::unique_ptr<State> state) : m_state(std::move(state)) {}
	Request::~Request() = default;

	std::unique_ptr<Request> Request::Create(Session& session)
	{
		auto state = std::make_unique<State>();
		// The module's request keeps a pointer into the session and uses it when destroyed, so the
		// Session must outlive the Request.
		state->request.reset(session.state().session->createRequest());
		if (!state->request)
			return nullptr;
		return std::unique_ptr<Request>(new Request(std::move(state)));
	}

	SendResult Request::send(const RequestOptions& options) { return m_state->request->send(options); }
	long Request::status() const { return m_state->request->status(); }
	std::optional<std::uint64_t> Request::contentLength() const { return m_state->request->contentLength(); }

	ReadResult Request::read(void* buffer, std::size_t capacity, std::size_t& received, const std::atomic<bool>* cancel)
	{
		return m_state->request->read(buffer, capacity, received, cancel);
	}
}
