#include "CInternet.hpp"
#include <cerrno>
#include <memory>
#include <new>
#include <vector>
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/BinaryWriter.hpp"
#include "../Foundation/FileReplacement.hpp"
#include <Platform/Net/Http.hpp>
#include <Platform/Process/Browser.hpp>
#include <Platform/Thread/ThreadGuard.hpp>

namespace tvl
{
	namespace
	{
		// One download at a time in the process.
		std::atomic<uint64> g_receivedBytes{ 0 };
		std::atomic<bool> g_cancelDownload{ false };

		constexpr int32 BrowserIdleWaitMs = 2000;

		using platform::http::ReadResult;

		// Bytes taken from the request per read: large enough that a fast network is not held up by one
		// file write per few kilobytes.
		constexpr std::size_t DownloadChunk = 64 * 1024;

		// Owns the part file while it runs and settles it before it ends: a complete download takes the
		// target's place (its close, sync and rename checked), anything else is removed. A failed save is
		// logged by the part file, naming the target.
		void DownloadThread(platform::http::Request* request, std::unique_ptr<detail::FileReplacement> part, Optional<uint64> length, std::atomic<CInternet::ThreadEnd>* end)
		{
			CInternet::ThreadEnd result = CInternet::ThreadEnd::Failed;
			// Without memory for the buffer the download fails as a broken connection does; whatever else goes
			// wrong, the part file is settled and the end is told.
			std::unique_ptr<uint8[]> buffer(new (std::nothrow) uint8[DownloadChunk]);
			if (buffer)
			{
				platform::RunGuarded("ダウンロードスレッド", [&] {
					BinaryWriter& writer = part->writer();
					for (;;)
					{
						if (g_cancelDownload.load())
						{
							g_cancelDownload.store(false);
							result = CInternet::ThreadEnd::Cancelled;
							break;
						}
						std::size_t n = 0;
						const ReadResult r = request->read(buffer.get(), DownloadChunk, n, &g_cancelDownload);
						if (r == ReadResult::Cancelled)
							continue;
						if (r == ReadResult::End)
						{
							// Fewer bytes than announced is a broken download even when the server closed cleanly.
							if (!length || g_receivedBytes.load() >= *length)
								result = CInternet::ThreadEnd::Finished;
							break;
						}
						if (r == ReadResult::Failed)
							break;
						g_receivedBytes.fetch_add(n);
						// A file that cannot take the data is as broken as a dropped connection.
						if (writer.write(buffer.get(), uint32(n)) != n)
							break;
					}
					if (result == CInternet::ThreadEnd::Finished && !part->commit())
						result = CInternet::ThreadEnd::Failed;
				});
			}
			part.reset();
			end->store(result);
		}

		// CRLF- or LF-separated lines, empty ones dropped.
		std::vector<std::string> HeaderLines(const String& text)
		{
			std::vector<std::string> lines;
			std::string current;
			for (const char c : Unicode::ToUTF8(text))
			{
				if (c == '\r' || c == '\n')
				{
					if (!current.empty())
						lines.push_back(std::move(current));
					current.clear();
				}
				else
				{
					current.push_back(c);
				}
			}
			if (!current.empty())
				lines.push_back(std::move(current));
			return lines;
		}

		// False, with the numbered message, when a line is not a header.
		bool AddHeaders(const String& text, uint32 message, std::vector<std::string>& out)
		{
			for (std::string& line : HeaderLines(text))
			{
				if (!platform::http::IsValidHeaderLine(line))
				{
					LogMessage(LogLevel::Fail, message, fmt::format("{:X}", EINVAL));
					return false;
				}
				out.push_back(std::move(line));
			}
			return true;
		}
	}

	ITovelInternet* ITovelInternet::Create()
	{
		return new CInternet();
	}

	CInternet::CInternet() = default;

	CInternet::~CInternet()
	{
		cancelDownload();
		closeRequest();
	}

	bool CInternet::isOnline()
	{
		return platform::http::IsOnline();
	}

	Optional<URLComponents> CInternet::parseURL(const String& url)
	{
		if (url.empty())
		{
			LogMessage(LogLevel::Fail, 125);
			return none;
		}
		const auto parsed = platform::http::ParseUrl(Unicode::ToUTF8(url));
		if (!parsed)
		{
			LogMessage(LogLevel::Fail, 126);
			return none;
		}
		if (parsed->scheme != "http" && parsed->scheme != "https")
		{
			LogMessage(LogLevel::Fail, 127);
			return none;
		}
		return URLComponents{ Unicode::FromUTF8(parsed->host), Unicode::FromUTF8(parsed->path), parsed->scheme == "https", parsed->port };
	}

	bool CInternet::downloadRunning() const
	{
		return m_thread.joinable() && m_threadEnd.load() == ThreadEnd::Running;
	}

	bool CInternet::requestsAllowed()
	{
		// The download thread owns the current request and the session until it ends.
		if (downloadRunning())
		{
			LogMessage(LogLevel::Fail, 129);
			return false;
		}
		collectThread();
		return true;
	}

	void CInternet::collectThread()
	{
		if (!m_thread.joinable() || m_threadEnd.load() == ThreadEnd::Running)
			return;
		m_thread.join();
		finishDownload(false);
	}

	void CInternet::finishDownload(bool cancelled)
	{
		// The thread has settled the file: in place when it completed, removed otherwise.
		const ThreadEnd end = m_threadEnd.load();
		m_state = end == ThreadEnd::Finished ? DownloadState::Completed : cancelled || end == ThreadEnd::Cancelled ? DownloadState::Cancelled : DownloadState::Failed;
		closeRequest();
	}

	void CInternet::closeRequest()
	{
		m_request.reset();
		m_contentLength.reset();
		m_lastURL.reset();
	}

	bool CInternet::connect(const URLComponents& url)
	{
		if (url.host.empty() && url.path.empty())
		{
			LogMessage(LogLevel::Fail, 125);
			return false;
		}
		if (!isOnline())
		{
			LogMessage(LogLevel::Fail, 128);
			return false;
		}
		if (!requestsAllowed())
			return false;
		closeRequest();
		// The host goes into the request's URL as it is: "user@host" or "host:port/x" would name another server.
		if (!platform::http::IsValidHost(Unicode::ToUTF8(url.host)))
		{
			m_connected = false;
			LogMessage(LogLevel::Fail, 130);
			return false;
		}
		if (!m_session)
		{
			m_session = platform::http::Session::Open("Tovel Internet");
			if (!m_session)
			{
				LogMessage(LogLevel::Fail, 121);
				return false;
			}
		}
		// The network connection itself is made by the first request to a host and kept for the
		// next ones to the same host, port and scheme.
		m_connection = url;
		m_connected = true;
		return true;
	}

	bool CInternet::sendRequest(const URLComponents& url, bool post, const String& headers, const void* body, uint32 bodySize, const String& extraHeaders)
	{
		if (!m_connected || !m_session)
			return false;
		if (!requestsAllowed())
			return false;
		closeRequest();
		m_request = platform::http::Request::Create(*m_session);
		if (!m_request)
		{
			LogMessage(LogLevel::Fail, 132);
			return false;
		}

		platform::http::RequestOptions options;
		options.https = m_connection.https;
		options.host = Unicode::ToUTF8(m_connection.host);
		options.port = m_connection.port;
		options.path = Unicode::ToUTF8(url.path);
		options.post = post;
		options.body = body;
		options.bodySize = body ? bodySize : 0;
		if (!AddHeaders(extraHeaders, 133, options.headers) || !AddHeaders(headers, 134, options.headers))
		{
			closeRequest();
			return false;
		}

		switch (m_request->send(options))
		{
		case platform::http::SendResult::SendFailed:
			LogMessage(LogLevel::Fail, 135);
			closeRequest();
			return false;
		case platform::http::SendResult::ReceiveFailed:
			LogMessage(LogLevel::Fail, 137);
			closeRequest();
			return false;
		case platform::http::SendResult::Ok:
			break;
		}
		const long status = m_request->status();
		if (status <= 0)
		{
			LogMessage(LogLevel::Fail, 138);
			closeRequest();
			return false;
		}
		if (status != 200)
		{
			LogMessage(LogLevel::Fail, 140, int32(status));
			closeRequest();
			return false;
		}
		const std::optional<uint64> length = m_request->contentLength();
		if (length)
			m_contentLength = *length;
		m_lastURL = url;
		return true;
	}

	bool CInternet::readResponse(IWriter& writer)
	{
		if (!m_request || downloadRunning())
			return false;
		if (!writer.isOpened())
		{
			LogMessage(LogLevel::Fail, 144);
			return false;
		}
		std::vector<uint8> buffer(64 * 1024);
		bool ok = true;
		for (;;)
		{
			std::size_t n = 0;
			const ReadResult r = m_request->read(buffer.data(), buffer.size(), n);
			if (r == ReadResult::End)
				break;
			if (r != ReadResult::Data)
			{
				LogMessage(LogLevel::Fail, 148);
				ok = false;
				break;
			}
			if (writer.write(buffer.data(), uint32(n)) != n)
			{
				ok = false;
				break;
			}
		}
		closeRequest();
		return ok;
	}

	bool CInternet::downloadToFile(const FilePath& path)
	{
		if (!requestsAllowed())
			return false;
		m_state = DownloadState::Failed;
		if (!m_request)
			return false;
		// The data goes to a new file beside the target, so that a failed download leaves an old file whole.
		std::unique_ptr<detail::FileReplacement> part;
		if (!FileSystem::IsDirectory(path))
			part.reset(new (std::nothrow) detail::FileReplacement(path));
		if (!part || !part->isOpen())
		{
			LogMessage(LogLevel::Fail, 149);
			return false;
		}
		m_downloadPath = path;
		m_downloadLength = m_contentLength;
		m_downloadURLPath = m_lastURL ? m_lastURL->path : String();
		g_receivedBytes.store(0);
		g_cancelDownload.store(false);
		m_threadEnd.store(ThreadEnd::Running);
		m_state = DownloadState::Downloading;
		m_thread = std::thread(DownloadThread, m_request.get(), std::move(part), m_downloadLength, &m_threadEnd);
		return true;
	}

	Optional<DownloadProgress> CInternet::getDownloadProgress()
	{
		if (m_downloadPath.empty())
			return none;
		collectThread();
		DownloadProgress p;
		p.receivedBytes = g_receivedBytes.load();
		p.contentLength = m_downloadLength;
		p.state = m_state;
		p.urlPath = m_downloadURLPath;
		p.file = m_downloadPath;
		return p;
	}

	void CInternet::cancelDownload()
	{
		if (!m_thread.joinable())
			return;
		g_cancelDownload.store(true);
		m_thread.join();
		// A thread that had already ended never saw the flag, and its finished download is kept.
		g_cancelDownload.store(false);
		finishDownload(true);
	}

	bool CInternet::checkInterval()
	{
		// Unsigned, the span is right across the tick's wrap and a launch weeks later is not refused.
		if (m_launchWatch.isActive() && uint32(m_launchWatch.ms()) < 1000)
			return false;
		m_launchWatch.restart();
		return true;
	}

	bool CInternet::launchBrowser(const String& url)
	{
		return platform::OpenInBrowser(Unicode::ToUTF8(url), BrowserIdleWaitMs);
	}

	namespace Internet
	{
		bool LaunchWebBrowser(const String& url)
		{
			if (!platform::IsWebURL(Unicode::ToUTF8(url)))
				return false;
			if (!TovelEngine::GetInternet()->checkInterval())
				return false;
			return TovelEngine::GetInternet()->launchBrowser(url);
		}
	}
}
