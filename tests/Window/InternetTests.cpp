/*
 * Runs CInternet against a local HTTP server whose answers are chosen by path, and checks what
 * reaches the server, the caller, the log and the disk. A request goes through parseURL, connect
 * and sendRequest, and its body is then taken by readResponse into memory or by downloadToFile on
 * a separate thread. Download tests therefore poll in 5 ms steps with an upper limit until the
 * state leaves Downloading. The browser tests at the end replace the opener or the clock, so that
 * no page opens and no real time has to pass.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/MemoryWriter.hpp>
#include <Engine/Foundation/Time.hpp>
#include <Engine/Window/CInternet.hpp>
#include <Platform/Process/Browser.hpp>
#include "HttpTestServer.hpp"
#include "support/FaultyFiles.hpp"
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
using namespace std::chrono_literals;
namespace faulty = tvl::test::faulty;

namespace
{
	std::string Pattern(std::size_t size)
	{
		std::string s(size, '\0');
		// i * 7 alone would repeat every 26 letters. Adding i / 251 shifts the sequence by one
		// every 251 bytes, so blocks that were swapped or written twice are likely to show up in a
		// comparison.
		for (std::size_t i = 0; i < size; ++i)
			s[i] = char('a' + (i * 7 + i / 251) % 26);
		return s;
	}

	std::string Response(const std::string& status, const std::string& body, bool withLength = true, const std::string& extra = "")
	{
		// extra is placed among the header lines as it is, so each line in it must bring its own
		// "\r\n".
		std::string r = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra;
		if (withLength)
			r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
		return r + "\r\n" + body;
	}

	// Larger than the 100000-byte file limit used by the failing-disk test, so that a save of it
	// has to stop part-way.
	const std::string Big = Pattern(300000);
	// Holds the rest of "/gated" until a test opens it.
	std::atomic<bool> g_gateOpen{ false };

	// Every route a test needs; the port is the server's own, never the scheme's default.
	void Routes(const HttpTestServer::Connection& c)
	{
		// Paths are compared whole, apart from "/to-port/", where rfind(..., 0) == 0 tests the
		// beginning and substr(9) takes the port number after those nine characters.
		const std::string path = c.path();
		if (path == "/file")
			c.send(Response("200 OK", Big));
		else if (path == "/small")
			c.send(Response("200 OK", "0123456789"));
		else if (path == "/moved")
			c.send(Response("302 Found", "", true, "Location: /file\r\n"));
		else if (path == "/chunked")
			c.send("HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
		else if (path == "/echo")
			c.send(Response("200 OK", c.request));
		else if (path == "/trickle")
		{
			// Promises 1000000 bytes, sends 5000 and then stalls, so the client stays in the
			// middle of a download until it gives up itself.
			c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + Pattern(5000));
			HttpTestServer::Stall(c);
		}
		else if (path == "/drop")
			c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Pattern(1000));
		else if (path == "/gated")
		{
			c.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 10\r\n\r\n01234");
			// Waits at most 12000 * 5 ms, one minute, and also ends when the server stops, so that
			// a test that fails before opening the gate cannot hold this thread forever.
			for (int i = 0; i < 12000 && !g_gateOpen.load() && !c.stopping.load(); ++i)
				std::this_thread::sleep_for(5ms);
			c.send("56789");
		}
		else if (path == "/to-echo")
			c.send(Response("302 Found", "a body to drop", true, "Location: /echo\r\n"));
		else if (path == "/to-ftp")
			c.send(Response("302 Found", "", true, "Location: ftp://127.0.0.1/x\r\n"));
		else if (path == "/loop")
			c.send(Response("302 Found", "", true, "Location: /loop\r\n"));
		else if (path.rfind("/to-port/", 0) == 0)
			c.send(Response("307 Temporary Redirect", "", true, "Location: http://127.0.0.1:" + path.substr(9) + "/echo\r\n"));
		else
			c.send(Response("404 Not Found", "nothing here"));
	}

	// Gives each test its own server, folder and client, and marks the engine as online through
	// the environment for the length of the test.
	class Internet : public ::testing::Test
	{
	protected:
		void SetUp() override { ::setenv("TOVEL_ONLINE", "1", 1); }
		// Removes the variable whatever its value, so the "0" set by the offline test does not
		// reach later tests.
		void TearDown() override { ::unsetenv("TOVEL_ONLINE"); }

		// Parses, connects and sends a GET.
		static bool Get(CInternet& net, const std::string& url, const String& headers = u"")
		{
			const Optional<URLComponents> u = net.parseURL(Unicode::FromUTF8(url));
			// Each step runs only if the one before it worked, so false may come from parsing,
			// connecting or sending; tests that care which one it was read the log.
			return u && net.connect(*u) && net.sendRequest(*u, false, headers, nullptr, 0, u"");
		}
		bool get(const std::string& url) { return Get(net, url); }

		static std::string Body(CInternet& net)
		{
			MemoryWriter writer;
			// EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void.
			// After a failure the bytes written so far are still returned.
			EXPECT_TRUE(net.readResponse(writer));
			const MemoryReader body = writer.retrieve();
			return std::string(reinterpret_cast<const char*>(body.data()), std::size_t(body.size()));
		}

		// The download thread closes its file when it has read its last byte, before anyone polls.
		void waitUntilNoFileOpen()
		{
			for (int i = 0; i < 12000; ++i)
			{
				bool open = false;
				// On Linux this folder holds one link per open descriptor, pointing at the opened
				// file, so a link into the test folder means the download still has its file open.
				for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
				{
					std::error_code ec;
					// A descriptor can vanish between the listing and this read. The error_code
					// overload then gives an empty path, which does not start with the folder's
					// name, instead of throwing.
					open = open || std::filesystem::read_symlink(fd.path(), ec).string().rfind(dir.native(), 0) == 0;
				}
				if (!open)
					return;
				std::this_thread::sleep_for(5ms);
			}
			ADD_FAILURE() << "the download never closed its file";
		}

		std::vector<std::string> files() const
		{
			std::vector<std::string> names;
			// Lists folders as well as files, by relative path. The result is sorted because
			// directory iteration has no fixed order and the tests compare whole lists.
			for (const auto& e : std::filesystem::recursive_directory_iterator(dir.native()))
				names.push_back(e.path().lexically_relative(dir.native()).generic_string());
			std::sort(names.begin(), names.end());
			return names;
		}

		DownloadProgress waitForEnd()
		{
			// Polls for up to a minute. An empty progress counts as not ended yet, and after a
			// timeout the test is marked failed and gets a default value.
			for (int i = 0; i < 12000; ++i)
			{
				const Optional<DownloadProgress> p = net.getDownloadProgress();
				if (p && p->state != DownloadState::Downloading)
					return *p;
				std::this_thread::sleep_for(5ms);
			}
			ADD_FAILURE() << "the download never ended";
			return DownloadProgress{};
		}

		HttpTestServer server{ &Routes };
		TempFolder dir;
		// Declared last and so destroyed first: a download still running when a test ends is dealt
		// with while the folder and the server still exist.
		CInternet net;
	};
}

TEST(InternetURL, PartsSchemesAndPorts)
{
	CInternet net;
	// The query stays part of the path, the fragment "#top" is dropped, and the port comes from
	// the scheme.
	const Optional<URLComponents> a = net.parseURL(u"http://example.com/a/b?x=1&y=2#top");
	ASSERT_TRUE(a);
	EXPECT_EQ(a->host, u"example.com");
	EXPECT_EQ(a->path, u"/a/b?x=1&y=2");
	EXPECT_FALSE(a->https);
	EXPECT_EQ(a->port, 80);

	// The scheme is matched without regard to case, an IPv6 host keeps its brackets, and a missing
	// path becomes "/".
	const Optional<URLComponents> b = net.parseURL(u"HTTPS://[::1]:8443");
	ASSERT_TRUE(b);
	EXPECT_EQ(b->host, u"[::1]");
	EXPECT_EQ(b->path, u"/");
	EXPECT_TRUE(b->https);
	EXPECT_EQ(b->port, 8443);

	struct Refused
	{
		const char16_t* url;
		uint32 message;
	};
	for (const Refused& r : { Refused{ u"", 125 }, Refused{ u"not a url", 126 }, Refused{ u"ftp://example.com/f", 127 } })
	{
		// One capture per case, so the list holds just the messages of this URL.
		LogCapture log;
		EXPECT_FALSE(net.parseURL(r.url));
		EXPECT_EQ(log.numbers(), std::vector<uint32>{ r.message }) << Unicode::ToUTF8(StringView(r.url));
	}
}

TEST_F(Internet, DownloadCountsProgressAndASecondStartsFromZero)
{
	ASSERT_TRUE(get(server.url("/file")));
	// Nothing has created "sub" before; the download has to make the folder itself.
	ASSERT_TRUE(net.downloadToFile(dir.path("sub/file.bin")));
	DownloadProgress p = waitForEnd();
	EXPECT_EQ(p.state, DownloadState::Completed);
	EXPECT_EQ(p.receivedBytes, Big.size());
	ASSERT_TRUE(p.contentLength);
	EXPECT_EQ(*p.contentLength, Big.size());
	EXPECT_EQ(p.urlPath, u"/file");
	EXPECT_EQ(p.file, dir.path("sub/file.bin"));
	EXPECT_EQ(dir.read("sub/file.bin"), Big);

	ASSERT_TRUE(get(server.url("/small")));
	ASSERT_TRUE(net.downloadToFile(dir.path("small.bin")));
	p = waitForEnd();
	EXPECT_EQ(p.state, DownloadState::Completed);
	// The same client as before: the count must be 10 and not 300010.
	EXPECT_EQ(p.receivedBytes, 10u);
	EXPECT_EQ(dir.read("small.bin"), "0123456789");
}

TEST_F(Internet, RedirectsAndChunkedBodiesReadIntoAWriter)
{
	// The server answers with a 302 to "/file"; the redirect is followed inside sendRequest, so
	// the caller sees just the final body.
	ASSERT_TRUE(get(server.url("/moved")));
	MemoryWriter writer;
	ASSERT_TRUE(net.readResponse(writer));
	const MemoryReader body = writer.retrieve();
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), std::size_t(body.size())), Big);
	// Reading closed the request.
	EXPECT_FALSE(net.readResponse(writer));

	// Two chunks of 5 and 6 bytes must arrive as 11 bytes with the size lines taken out. The
	// writer is used again, which also shows that retrieve() left it empty.
	ASSERT_TRUE(get(server.url("/chunked")));
	ASSERT_TRUE(net.readResponse(writer));
	const MemoryReader chunked = writer.retrieve();
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunked.data()), std::size_t(chunked.size())), "hello world");
}

TEST_F(Internet, StatusOtherThan200FailsAndClosesTheRequest)
{
	LogCapture log;
	EXPECT_FALSE(get(server.url("/missing")));
	ASSERT_EQ(log.count(), 1u);
	EXPECT_EQ(log.messages()[0].number, 140u);
	EXPECT_EQ(log.messages()[0].args, "404");
	MemoryWriter writer;
	// The failed request is gone, so neither way of taking a body works; the refused download
	// creates no file and leaves no progress behind.
	EXPECT_FALSE(net.readResponse(writer));
	EXPECT_FALSE(net.downloadToFile(dir.path("never.bin")));
	EXPECT_FALSE(dir.exists("never.bin"));
	EXPECT_FALSE(net.getDownloadProgress());
}

TEST_F(Internet, CancelStopsAStalledServerAndDeletesThePartialFile)
{
	ASSERT_TRUE(get(server.url("/trickle")));
	ASSERT_TRUE(net.downloadToFile(dir.path("partial.bin")));
	// Waits for the 5000 bytes the server does send, so that the cancel below meets a download
	// that has really written something and is now waiting for data.
	for (int i = 0; i < 12000 && net.getDownloadProgress()->receivedBytes < 5000; ++i)
		std::this_thread::sleep_for(5ms);
	ASSERT_EQ(net.getDownloadProgress()->receivedBytes, 5000u);
	EXPECT_EQ(net.getDownloadProgress()->state, DownloadState::Downloading);
	// The thread owns the request meanwhile.
	LogCapture log;
	// While the download runs, connect is refused with message 129 instead of taking the request
	// away from the thread.
	EXPECT_FALSE(net.connect(*net.parseURL(Unicode::FromUTF8(server.url("/small")))));
	EXPECT_EQ(log.numbers(), std::vector<uint32>{ 129 });

	// Returns once the download has ended: the state is checked right after it, without polling.
	net.cancelDownload();
	const Optional<DownloadProgress> p = net.getDownloadProgress();
	ASSERT_TRUE(p);
	EXPECT_EQ(p->state, DownloadState::Cancelled);
	EXPECT_EQ(p->file, dir.path("partial.bin"));
	EXPECT_FALSE(dir.exists("partial.bin"));

	// The flag does not linger into the next download.
	ASSERT_TRUE(get(server.url("/small")));
	ASSERT_TRUE(net.downloadToFile(dir.path("next.bin")));
	EXPECT_EQ(waitForEnd().state, DownloadState::Completed);
}

TEST_F(Internet, ADroppedConnectionIsAFailedDownloadNeverACompletedOne)
{
	// The server promises 100000 bytes but sends 1000. The end of the connection must not pass for
	// the end of the file, and the partial file has to go.
	ASSERT_TRUE(get(server.url("/drop")));
	ASSERT_TRUE(net.downloadToFile(dir.path("dropped.bin")));
	const DownloadProgress p = waitForEnd();
	EXPECT_EQ(p.state, DownloadState::Failed);
	EXPECT_EQ(p.receivedBytes, 1000u);
	EXPECT_FALSE(dir.exists("dropped.bin"));
}

TEST_F(Internet, AFinishedDownloadIsKeptWhenCancelledOrDestroyedBeforeAPoll)
{
	for (const bool destroy : { false, true })
	{
		// A client of its own instead of the fixture's, so that one of the two passes can destroy
		// it.
		auto own = std::make_unique<CInternet>();
		ASSERT_TRUE(Get(*own, server.url("/small")));
		ASSERT_TRUE(own->downloadToFile(dir.path("done.bin")));
		// Watches the open files and not getDownloadProgress, because a poll would let the client
		// notice the end, and the case under test is the one where it has not yet done so.
		waitUntilNoFileOpen();
		if (destroy)
		{
			own.reset();
		}
		else
		{
			// The cancel comes after the last byte was saved, so it must report Completed and
			// leave the file alone.
			own->cancelDownload();
			const Optional<DownloadProgress> p = own->getDownloadProgress();
			ASSERT_TRUE(p);
			EXPECT_EQ(p->state, DownloadState::Completed);
			EXPECT_EQ(p->receivedBytes, 10u);
		}
		EXPECT_EQ(dir.read("done.bin"), "0123456789") << destroy;
		EXPECT_EQ(files(), std::vector<std::string>{ "done.bin" }) << destroy;
		// Clears the folder, so the second pass cannot succeed on the first pass's file.
		std::filesystem::remove(dir.native("done.bin"));
	}
}

TEST_F(Internet, AFileAtThePathIsReplacedOnlyByACompleteDownload)
{
	dir.write("keep.bin", "old contents");
	// Dropped, then cancelled: the old file stays whole, and nothing is left beside it.
	ASSERT_TRUE(get(server.url("/drop")));
	ASSERT_TRUE(net.downloadToFile(dir.path("keep.bin")));
	EXPECT_EQ(waitForEnd().state, DownloadState::Failed);
	EXPECT_EQ(dir.read("keep.bin"), "old contents");
	// The whole folder is compared, so a forgotten temporary file would show up beside the old
	// one.
	EXPECT_EQ(files(), std::vector<std::string>{ "keep.bin" });

	ASSERT_TRUE(get(server.url("/trickle")));
	ASSERT_TRUE(net.downloadToFile(dir.path("keep.bin")));
	for (int i = 0; i < 12000 && net.getDownloadProgress()->receivedBytes < 5000; ++i)
		std::this_thread::sleep_for(5ms);
	// The first 5000 bytes have arrived, yet the old contents are still in place: the data goes
	// elsewhere until the download is complete.
	EXPECT_EQ(dir.read("keep.bin"), "old contents");
	net.cancelDownload();
	EXPECT_EQ(net.getDownloadProgress()->state, DownloadState::Cancelled);
	EXPECT_EQ(dir.read("keep.bin"), "old contents");
	EXPECT_EQ(files(), std::vector<std::string>{ "keep.bin" });

	// A complete one replaces it, even where a file of the temporary's name is in the way.
	dir.write("keep.bin.part", "someone else's");
	ASSERT_TRUE(get(server.url("/small")));
	ASSERT_TRUE(net.downloadToFile(dir.path("keep.bin")));
	EXPECT_EQ(waitForEnd().state, DownloadState::Completed);
	EXPECT_EQ(dir.read("keep.bin"), "0123456789");
	// The file in the way is neither overwritten nor removed; the download picks another temporary
	// name.
	EXPECT_EQ(dir.read("keep.bin.part"), "someone else's");
	EXPECT_EQ(files(), (std::vector<std::string>{ "keep.bin", "keep.bin.part" }));

	// A folder that took the path meanwhile cannot be replaced: the download fails and the folder stays.
	g_gateOpen.store(false);
	ASSERT_TRUE(get(server.url("/gated")));
	ASSERT_TRUE(net.downloadToFile(dir.path("late")));
	// Creates a folder at the download's own path. The closed gate keeps back the last five bytes,
	// so the save cannot have finished before the folder is there.
	dir.write("late/inside.txt", "x");
	LogCapture log;
	// Opened after the folder exists and the log is captured, so the failing replacement happens
	// now and its message is caught.
	g_gateOpen.store(true);
	EXPECT_EQ(waitForEnd().state, DownloadState::Failed);
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
							   { LogLevel::Fail, "ファイル \"" + dir.native("late") + "\" を保存できませんでした (置き換え: Is a directory)" } }));
	EXPECT_EQ(dir.read("late/inside.txt"), "x");
	EXPECT_EQ(files(), (std::vector<std::string>{ "keep.bin", "keep.bin.part", "late", "late/inside.txt" }));
}

TEST_F(Internet, AFailingDiskFailsTheDownloadWithOneLineAndKeepsTheOlderFile)
{
	struct Case
	{
		const char* fault;
		std::string line; // what the save logs, after the file's name
	};
	for (const Case& c : { Case{ "full disk", "(書き込み: File too large)" },
			 Case{ "close", "(クローズ: Input/output error)" },
			 Case{ "sync", "(同期: Input/output error)" } })
	{
		dir.write("keep.bin", "old contents");
		// The request is answered before a fault is set up, so what fails afterwards is the saving
		// and not the connection.
		ASSERT_TRUE(get(server.url("/file")));
		faulty::Scope faults;
		const std::string fault = c.fault;
		// Smaller than the download: its writes stop part-way.
		std::optional<tvl::test::FileSizeLimit> limit;
		if (fault == "full disk")
			ASSERT_TRUE(limit.emplace(100000).active());
		else if (fault == "close")
			faulty::FailCloseOfWritten("keep.bin.part");
		else
			faulty::FailSync("keep.bin.part");
		LogCapture log;
		ASSERT_TRUE(net.downloadToFile(dir.path("keep.bin")));
		const DownloadProgress p = waitForEnd();
		// Lifts the limit as soon as the download has ended, so that it does not affect the rest
		// of the test.
		limit.reset();
		EXPECT_EQ(p.state, DownloadState::Failed) << fault;
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
								   { LogLevel::Fail, "ファイル \"" + dir.native("keep.bin") + "\" を保存できませんでした " + c.line } }))
			<< fault;
		if (fault != "full disk")
		{
			// Proves that the fault was really hit; without it, a download failing for another
			// reason could pass. The size limit is not one of these counted faults.
			EXPECT_GE(faulty::FailedCalls(), 1) << fault;
		}
		EXPECT_EQ(dir.read("keep.bin"), "old contents") << fault;
		EXPECT_EQ(files(), std::vector<std::string>{ "keep.bin" }) << fault;
	}
}

TEST_F(Internet, RedirectsCarryTheCallersHeadersOnlyWithinTheirOrigin)
{
	// A second server on the same address but another port, which makes it a different origin.
	HttpTestServer other{ &Routes };
	struct Case
	{
		std::string path;
		bool sameOrigin;
		bool keepsPost; // 307 keeps the method and body; 302 turns a POST into a GET
	};
	const std::string body = "name=value";
	// "/to-echo" answers with a 302 on the same server, "/to-port/" with a 307 to the other one,
	// so the two cases differ both in origin and in what happens to a POST.
	for (const Case& c : { Case{ "/to-echo", true, false }, Case{ "/to-port/" + std::to_string(other.port()), false, true } })
	{
		for (const bool post : { false, true })
		{
			const Optional<URLComponents> u = net.parseURL(Unicode::FromUTF8(server.url(c.path)));
			ASSERT_TRUE(u && net.connect(*u));
			ASSERT_TRUE(net.sendRequest(*u, post, u"X-Api-Key: secret", post ? body.data() : nullptr, post ? uint32(body.size()) : 0, u"")) << c.path;
			// "/echo" returns the request as it arrived, so the body read here is the request sent
			// after the redirect.
			const std::string echoed = Body(net);
			const bool asPost = post && c.keepsPost;
			EXPECT_EQ(echoed.rfind(asPost ? "POST /echo HTTP/1.1\r\n" : "GET /echo HTTP/1.1\r\n", 0), 0u) << echoed;
			// The form data may appear only when the POST survived; a 302 must drop the body
			// together with the method.
			EXPECT_EQ(echoed.find(body) != std::string::npos, asPost) << echoed;
			EXPECT_EQ(echoed.find("X-Api-Key: secret") != std::string::npos, c.sameOrigin) << echoed;
			EXPECT_NE(echoed.find("User-Agent: Tovel Internet\r\n"), std::string::npos) << echoed;
		}
	}
	// One GET and one POST were redirected to the other server. Its own record is checked as well,
	// so the header is shown to be missing on the receiving side.
	ASSERT_EQ(other.requests().size(), 2u);
	for (const std::string& request : other.requests())
		EXPECT_EQ(request.find("secret"), std::string::npos) << request;
}

TEST_F(Internet, RedirectsToOtherSchemesOrWithoutEndFail)
{
	// The ftp target is refused after one answer, and the loop is cut off after ten redirects.
	// Both end with message 137.
	for (const char* path : { "/to-ftp", "/loop" })
	{
		LogCapture log;
		EXPECT_FALSE(get(server.url(path))) << path;
		EXPECT_EQ(log.numbers(), std::vector<uint32>{ 137 }) << path;
	}
	// The first answer and ten redirects.
	EXPECT_EQ(server.requests().size(), 1u + 11u);
}

TEST_F(Internet, HostsAndPathsThatWouldRewriteTheURLAreRefused)
{
	const uint16 port = uint16(server.port());
	// Put into a URL unchecked, most of these would shift where the host ends: "name@" would
	// become user information, ":1" a second port, and "/", "?" or "#" would start the next part.
	for (const char16_t* host : { u"name@127.0.0.1", u"127.0.0.1:1", u"127.0.0.1/x", u"127.0.0.1?", u"127.0.0.1#", u"a b", u"[::1", u"[::1]x", u"" })
	{
		LogCapture log;
		EXPECT_FALSE(net.connect(URLComponents{ host, u"/echo", false, port })) << Unicode::ToUTF8(StringView(host));
		EXPECT_EQ(log.numbers(), std::vector<uint32>{ 130 }) << Unicode::ToUTF8(StringView(host));
		// After the refused connect, sending with the same parts has to fail as well, and the
		// server's empty request list confirms that nothing went out.
		EXPECT_FALSE(net.sendRequest(URLComponents{ host, u"/echo", false, port }, false, u"", nullptr, 0, u""));
	}
	EXPECT_TRUE(server.requests().empty());
	EXPECT_TRUE(net.connect(URLComponents{ u"[::1]", u"/", false, port }));

	// A path without its leading "/" stays a path, never user information for another address.
	const URLComponents u{ u"127.0.0.1", Unicode::FromUTF8("@127.0.0.1:" + std::to_string(port) + "/echo"), false, port };
	ASSERT_TRUE(net.connect(u));
	// False because the server has no such route and answers 404; what matters is the request line
	// it received.
	EXPECT_FALSE(net.sendRequest(u, false, u"", nullptr, 0, u""));
	ASSERT_EQ(server.requests().size(), 1u);
	// The missing "/" was put in front, so the "@" is part of the path and the request still
	// reached this server.
	EXPECT_EQ(server.requests()[0].rfind("GET /@127.0.0.1:" + std::to_string(port) + "/echo HTTP/1.1\r\n", 0), 0u) << server.requests()[0];
	EXPECT_EQ(server.requests()[0].find("Authorization"), std::string::npos);
}

TEST_F(Internet, PostSendsItsHeadersInOrderWithTheAgent)
{
	const Optional<URLComponents> u = net.parseURL(Unicode::FromUTF8(server.url("/echo")));
	ASSERT_TRUE(u);
	ASSERT_TRUE(net.connect(*u));
	const std::string body = "name=value";
	// The last argument's header goes out before the one in the third. A header may come with or
	// without its closing "\r\n"; both forms are used here.
	ASSERT_TRUE(net.sendRequest(*u, true, u"X-Second: 2\r\n", body.data(), uint32(body.size()), u"X-First: 1"));
	MemoryWriter writer;
	ASSERT_TRUE(net.readResponse(writer));
	const MemoryReader echo = writer.retrieve();
	const std::string request(reinterpret_cast<const char*>(echo.data()), std::size_t(echo.size()));
	EXPECT_EQ(request.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << request;
	EXPECT_NE(request.find("User-Agent: Tovel Internet\r\n"), std::string::npos);
	EXPECT_LT(request.find("X-First: 1"), request.find("X-Second: 2"));
	EXPECT_EQ(request.substr(request.size() - body.size()), body);

	// A line that is not a header is refused before anything is sent.
	LogCapture log;
	EXPECT_FALSE(net.sendRequest(*u, false, u"no colon here", nullptr, 0, u""));
	ASSERT_EQ(log.count(), 1u);
	EXPECT_EQ(log.messages()[0].number, 134u);
	// Still the one earlier POST, so the bad header line was found before sending.
	EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Internet, OfflineRefusesToConnect)
{
	::setenv("TOVEL_ONLINE", "0", 1);
	LogCapture log;
	// Parsing needs no network and still works offline; it is connect that refuses, with message
	// 128.
	EXPECT_FALSE(net.connect(*net.parseURL(Unicode::FromUTF8(server.url("/file")))));
	EXPECT_EQ(log.numbers(), std::vector<uint32>{ 128 });
}

TEST(InternetBrowser, OnlyWebPagesOpenAndAtMostOnceASecond)
{
	// Must live through the whole test, because GetInternet() below reaches the component through
	// the engine.
	TovelEngine engine;
	std::vector<std::string> opened;
	// Records the URL in place of opening a browser. The lambda refers to the local list, so the
	// opener has to be removed before the test returns.
	platform::SetBrowserOpenerForTesting([&](const std::string& url) {
		opened.push_back(url);
		return true;
	});
	EXPECT_FALSE(Internet::LaunchWebBrowser(u"ftp://example.com/"));
	// Unlike parseURL, this check does not accept a scheme in capitals.
	EXPECT_FALSE(Internet::LaunchWebBrowser(u"HTTP://example.com/"));
	// Passes right after two refusals, so a refused URL does not start the one-second wait.
	EXPECT_TRUE(Internet::LaunchWebBrowser(u"https://example.com/a"));
	EXPECT_FALSE(Internet::LaunchWebBrowser(u"https://example.com/b"));
	// The component's own launcher has the same check.
	EXPECT_FALSE(TovelEngine::GetInternet()->launchBrowser(u"file:///etc/passwd"));
	// Opens right after the launch of "/a", so the one-second guard does not apply to the
	// component's launcher.
	EXPECT_TRUE(TovelEngine::GetInternet()->launchBrowser(u"http://example.com/c"));
	platform::SetBrowserOpenerForTesting(nullptr);
	EXPECT_EQ(opened, (std::vector<std::string>{ "https://example.com/a", "http://example.com/c" }));
}

namespace
{
	uint32 g_launchTick = 0;
	uint32 LaunchTick() { return g_launchTick; }
}

// The guard measures on the 32-bit tick: a second is a second across its wrap, and a launch weeks after the last
// (past 2^31 ms) is not refused.
TEST(InternetBrowser, TheOneSecondGuardHoldsAcrossTheTicksWrap)
{
	Time::SetMillisecondSourceForTesting(&LaunchTick);
	// An ordinary start, one 512 ms before the tick passes 2^31, and one 512 ms before it wraps to
	// zero. From the last, 999 ms later the tick reads 0x1E7, and the guard must still see 999.
	for (const uint32 t0 : { 1000u, 0x7FFFFE00u, 0xFFFFFE00u })
	{
		g_launchTick = t0;
		// A new client has no earlier launch, so its first check passes whatever the tick reads.
		CInternet net;
		EXPECT_TRUE(net.checkInterval()) << t0;
		struct Step { uint32 advanceMs; bool passes; };
		// The advances add up from the last check that passed: 999 is refused, and 1 more makes
		// 1000 and passes, so a refusal does not restart the second. 0x80000000 and 0xC0000000
		// would be negative as signed differences and still have to pass.
		const Step steps[] = { { 999, false }, { 1, true }, { 0x80000000u, true }, { 500, false }, { 0xC0000000u, true } };
		for (const Step& s : steps)
		{
			g_launchTick += s.advanceMs;
			EXPECT_EQ(net.checkInterval(), s.passes) << t0 << " +" << s.advanceMs;
		}
	}
	// Withdraws the clock source, so that later tests do not run on this frozen tick.
	Time::SetMillisecondSourceForTesting(nullptr);
}
