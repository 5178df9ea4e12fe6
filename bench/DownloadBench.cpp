// A 64 MiB download over loopback HTTP: the engine's downloadToFile, until its progress says Completed (polled
// every millisecond, as a game polls each frame but finer), against the curl command line tool fetching the
// same URL into the same folder. Both are served by the tests' loopback server, from memory, so the
// server costs the same on both sides. Runs alternate in rounds; medians are reported with their ratio. Then
// the time cancelDownload takes, mid-transfer and while the server sends nothing, the longest of a few tries.
// Usage: DownloadBench [folder for the downloaded files (default: a new one in the temporary folder)]
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <Engine/Window/CInternet.hpp>
#include "HttpTestServer.hpp"
#include "PeerBench.hpp"

namespace
{
	constexpr std::size_t FileSize = 64u << 20;
	constexpr int Rounds = 7;
	constexpr int CancelTries = 3;
	// Bytes the silent route sends before it stops sending.
	constexpr std::size_t SilentAfter = 64 * 1024;
	// Every connection the runs need (a warm-up and the rounds of both sides, the cancels), and a bounded life.
	constexpr int Connections = 2 * (Rounds + 1) + 2 * CancelTries;
	constexpr auto SilenceLimit = std::chrono::seconds(10);
	constexpr auto ServerLifetime = std::chrono::seconds(300);

	double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

	// Answers each GET of /file.bin with the whole body, and of /silent.bin with its start and then nothing until
	// the client leaves; one connection at a time, and it stops by itself.
	HttpTestServer::Handler Serve(const std::string& body)
	{
		return [&body](const HttpTestServer::Connection& c) {
			const bool silent = c.request.rfind("GET /silent.bin ", 0) == 0;
			if (!silent && c.request.rfind("GET /file.bin ", 0) != 0)
				return;
			const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
				+ std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
			if (!c.send(head))
				return;
			if (!silent)
				c.send(body);
			else if (c.send(body.substr(0, SilentAfter)))
				HttpTestServer::Stall(c);
		};
	}

	// Seconds until the engine's download is Completed; negative when it is not.
	double EngineDownload(const std::string& url, const std::string& path)
	{
		tvl::CInternet net;
		const auto start = std::chrono::steady_clock::now();
		const tvl::Optional<tvl::URLComponents> u = net.parseURL(tvl::Unicode::FromUTF8(url));
		if (!u || !net.connect(*u) || !net.sendRequest(*u, false, u"", nullptr, 0, u"") || !net.downloadToFile(tvl::Unicode::FromUTF8(path)))
			return -1;
		for (;;)
		{
			const tvl::Optional<tvl::DownloadProgress> p = net.getDownloadProgress();
			if (!p)
				return -1;
			if (p->state != tvl::DownloadState::Downloading)
				return p->state == tvl::DownloadState::Completed ? Seconds(std::chrono::steady_clock::now() - start) : -1;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	// Seconds cancelDownload takes once this many bytes came in; negative when the download ended first or
	// the cancel did not leave it Cancelled without a file.
	double EngineCancel(const std::string& url, const std::string& path, std::uint64_t after)
	{
		tvl::CInternet net;
		const tvl::Optional<tvl::URLComponents> u = net.parseURL(tvl::Unicode::FromUTF8(url));
		if (!u || !net.connect(*u) || !net.sendRequest(*u, false, u"", nullptr, 0, u"") || !net.downloadToFile(tvl::Unicode::FromUTF8(path)))
			return -1;
		const auto deadline = std::chrono::steady_clock::now() + SilenceLimit;
		for (;;)
		{
			const tvl::Optional<tvl::DownloadProgress> p = net.getDownloadProgress();
			if (!p || p->state != tvl::DownloadState::Downloading || std::chrono::steady_clock::now() > deadline)
				return -1;
			if (p->receivedBytes >= after)
				break;
			std::this_thread::sleep_for(std::chrono::microseconds(100));
		}
		// The thread has had the last bytes it will get from a silent server: it is waiting on the network.
		std::this_thread::sleep_for(std::chrono::milliseconds(after == SilentAfter ? 20 : 0));
		const auto start = std::chrono::steady_clock::now();
		net.cancelDownload();
		const double s = Seconds(std::chrono::steady_clock::now() - start);
		const tvl::Optional<tvl::DownloadProgress> p = net.getDownloadProgress();
		return p && p->state == tvl::DownloadState::Cancelled && !std::filesystem::exists(path) ? s : -1;
	}

	// Seconds the curl tool takes from its start to its exit; negative when it fails.
	double CurlDownload(const std::string& url, const std::string& path)
	{
		const peerbench::Run run = peerbench::RunTool({ "curl", "-sS", "--fail", "-o", path, url });
		return run.ok ? run.wall : -1;
	}

	bool SameBytes(const std::string& path, const std::string& expected)
	{
		std::ifstream in(path, std::ios::binary);
		std::string got(expected.size() + 1, '\0');
		in.read(got.data(), std::streamsize(got.size()));
		got.resize(std::size_t(in.gcount()));
		return got == expected;
	}

}

int main(int argc, char** argv)
{
	// Loopback is all this needs; the engine's online check would look for a network interface.
	::setenv("TOVEL_ONLINE", "1", 1);

	std::string folder;
	bool ownFolder = false;
	if (argc > 1)
		folder = argv[1];
	else
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "tovel-download-XXXXXX").string();
		if (!::mkdtemp(pattern.data()))
			return 1;
		folder = pattern;
		ownFolder = true;
	}

	std::string body(FileSize, '\0');
	std::uint32_t x = 0x9E3779B9u;
	for (char& c : body)
	{
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		c = char(x);
	}
	HttpTestServer server(Serve(body), Connections, ServerLifetime);
	if (server.port() == 0)
	{
		std::fprintf(stderr, "could not listen on loopback\n");
		return 1;
	}

	const std::string enginePath = folder + "/engine.bin";
	const std::string curlPath = folder + "/curl.bin";
	std::vector<double> engine, curl;
	bool ok = true;
	// Round 0 warms up both sides (the HTTP module and libcurl loaded, curl's binary in the cache) and is not counted.
	for (int round = 0; round <= Rounds && ok; ++round)
	{
		for (int turn = 0; turn < 2 && ok; ++turn)
		{
			const bool engineTurn = (round + turn) % 2 == 0;
			const std::string& path = engineTurn ? enginePath : curlPath;
			const double s = engineTurn ? EngineDownload(server.url("/file.bin"), path) : CurlDownload(server.url("/file.bin"), path);
			if (s < 0 || !SameBytes(path, body))
			{
				std::fprintf(stderr, "%s: the download failed or differs from the served file\n", engineTurn ? "engine" : "curl");
				ok = false;
			}
			else if (round > 0)
				(engineTurn ? engine : curl).push_back(s);
			// Each run writes a new file, as the other side does.
			std::filesystem::remove(path);
		}
	}
	double cancelMoving = 0, cancelSilent = 0;
	for (int i = 0; i < CancelTries && ok; ++i)
	{
		const double moving = EngineCancel(server.url("/file.bin"), enginePath, 1u << 20);
		const double silent = EngineCancel(server.url("/silent.bin"), enginePath, SilentAfter);
		if (moving < 0 || silent < 0)
		{
			std::fprintf(stderr, "a cancelled download did not end Cancelled without its file\n");
			ok = false;
		}
		cancelMoving = std::max(cancelMoving, moving);
		cancelSilent = std::max(cancelSilent, silent);
	}
	if (ownFolder)
		std::filesystem::remove_all(folder);
	if (!ok)
		return 1;

	const double e = peerbench::Median(engine), c = peerbench::Median(curl);
	const double mb = double(FileSize) / (1 << 20);
	std::printf("download of %.0f MiB over loopback HTTP into %s, median of %d rounds\n", mb, folder.c_str(), Rounds);
	std::printf("  engine downloadToFile  %7.3f s  %7.1f MiB/s\n", e, mb / e);
	std::printf("  curl                   %7.3f s  %7.1f MiB/s\n", c, mb / c);
	std::printf("  ratio engine/curl      %7.2f\n", e / c);
	for (const auto* side : { &engine, &curl })
	{
		std::printf("  %s rounds:", side == &engine ? "engine" : "curl  ");
		for (const double s : *side)
			std::printf(" %.3f", s);
		std::printf("\n");
	}
	std::printf("cancelDownload, longest of %d: %.1f ms mid-transfer, %.1f ms while the server sends nothing\n", CancelTries,
		cancelMoving * 1000, cancelSilent * 1000);
	return 0;
}
