#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/IWriter.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	struct URLComponents
	{
		String host;
		String path; // with the query
		bool https = false;
		// The URL's port, or the scheme's default.
		uint16 port = 80;
	};

	enum class DownloadState : int32
	{
		None = 0,
		Downloading = 1,
		Completed = 3,
		Failed = 4, // did not start, or broke off
		Cancelled = 5,
	};

	struct DownloadProgress
	{
		uint64 receivedBytes = 0;
		Optional<uint64> contentLength;
		DownloadState state = DownloadState::None;
		String urlPath;
		FilePath file;
	};

	// A small HTTP client: one session, one connection, one request at a time, and one download in the process.
	class ITovelInternet
	{
	public:
		static ITovelInternet* Create();

		virtual ~ITovelInternet() = default;
		virtual bool isOnline() = 0;
		virtual Optional<URLComponents> parseURL(const String& url) = 0;
		virtual bool connect(const URLComponents& url) = 0;
		virtual bool sendRequest(const URLComponents& url, bool post, const String& headers, const void* body, uint32 bodySize, const String& extraHeaders) = 0;
		virtual bool readResponse(IWriter& writer) = 0;
		virtual bool downloadToFile(const FilePath& path) = 0;
		virtual Optional<DownloadProgress> getDownloadProgress() = 0;
		virtual void cancelDownload() = 0;
		virtual bool checkInterval() = 0;
		virtual bool launchBrowser(const String& url) = 0;
	};

	namespace Internet
	{
		// Opens an http:// or https:// page in the browser, at most once a second.
		bool LaunchWebBrowser(const String& url);
	}
}
