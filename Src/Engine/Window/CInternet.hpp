#pragma once
#include <atomic>
#include <memory>
#include <thread>
#include "../Foundation/Stopwatch.hpp"
#include "ITovelInternet.hpp"

namespace tvl::platform::http
{
	class Session;
	class Request;
}

namespace tvl
{
	class CInternet final : public ITovelInternet
	{
	public:
		CInternet();
		~CInternet() override;
		bool isOnline() override;
		Optional<URLComponents> parseURL(const String& url) override;
		bool connect(const URLComponents& url) override;
		bool sendRequest(const URLComponents& url, bool post, const String& headers, const void* body, uint32 bodySize, const String& extraHeaders) override;
		bool readResponse(IWriter& writer) override;
		bool downloadToFile(const FilePath& path) override;
		Optional<DownloadProgress> getDownloadProgress() override;
		void cancelDownload() override;
		bool checkInterval() override;
		bool launchBrowser(const String& url) override;

		// How the download thread ended.
		enum class ThreadEnd : int32
		{
			Running,
			Finished,
			Failed,
			Cancelled,
		};

	private:
		void closeRequest();
		bool downloadRunning() const;
		// False (logged) while a download runs; otherwise an ended download's result is taken first.
		bool requestsAllowed();
		// Takes the ended thread's result into the state.
		void collectThread();
		// The state and the file after the thread has been joined; cancelled unless it had completed.
		void finishDownload(bool cancelled);

		std::unique_ptr<platform::http::Session> m_session;
		bool m_connected = false;
		URLComponents m_connection;
		std::unique_ptr<platform::http::Request> m_request;
		Optional<uint64> m_contentLength;
		Optional<URLComponents> m_lastURL;
		DownloadState m_state = DownloadState::None;
		// The last download's file and what its request said, kept after the request is closed.
		FilePath m_downloadPath;
		Optional<uint64> m_downloadLength;
		String m_downloadURLPath;
		std::thread m_thread;
		std::atomic<ThreadEnd> m_threadEnd{ ThreadEnd::Running };
		Stopwatch m_launchWatch;
	};
}
