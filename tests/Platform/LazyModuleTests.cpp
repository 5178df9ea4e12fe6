/*
 * Reads the library dependencies of the programs and modules, then takes the audio, video and HTTP
 * calls through two phases. First the module's name is overridden with something unusable and each
 * call must fail in its ordinary way; then the override is lifted and real work must succeed in
 * the same process. The order inside a test matters: a library that has been loaded would make the
 * later checks for its absence fail, so everything that must not load it comes first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <Engine/Audio/ITovelMF.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Window/CInternet.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include <Platform/Media/AudioFiles.hpp>
#include <Platform/Media/VideoFiles.hpp>
#include <Platform/Net/Http.hpp>
#include "Audio/AudioTestSupport.hpp"
#include "support/Libraries.hpp"
#include "support/TestSupport.hpp"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace tvl;
namespace media = tvl::platform::media;
namespace http = tvl::platform::http;

// FFmpeg and libcurl live in modules of their own, loaded when first needed. Each test starts in a process where
// neither is loaded (one test's module never brings the other's libraries), tries every call with the module
// missing or not a module, and only then lets it load.
namespace
{
	bool Loaded(const char* name) { return test::LibraryLoaded(name); }

	// A file that is there, so only the module can be what is missing.
	constexpr const char* Music = "data/Flipdisc+/chess.mp3";
	// The first is a path for the case where nothing can be opened. The second is zlib, which can
	// be loaded but has none of the module's functions, so the refusal has to come after the load.
	constexpr const char* Unloadable[] = { "engine/dll/media/missing.so", "libz.so.1" };
}

// Neither the test program nor the game names FFmpeg or libcurl: they come only with their modules.
TEST(LazyModules, ProgramsDoNotNeedFFmpegOrCurl)
{
	const char* ffmpeg[] = { "libavcodec", "libavformat", "libavutil", "libswscale", "libswresample" };
	// /proc/self/exe is the running test program. The game is looked at only if it lies in the
	// working folder, so the test also runs where it has not been built.
	std::vector<std::string> programs = { "/proc/self/exe" };
	if (std::filesystem::exists("Flipdisc+"))
		programs.push_back("Flipdisc+");
	for (const std::string& program : programs)
	{
		SCOPED_TRACE(program);
		const std::vector<std::string> needed = test::NeededLibraries(program);
		// Shows that the dependency list was really read: an empty list would pass the checks for
		// absence below.
		ASSERT_THAT(needed, Contains(HasSubstr("libSDL2")));
		for (const char* library : ffmpeg)
			EXPECT_THAT(needed, Not(Contains(HasSubstr(library))));
		EXPECT_THAT(needed, Not(Contains(HasSubstr("libcurl"))));
	}
	// The other half of the rule: the modules themselves must name the libraries, so that loading
	// a module brings them in.
	const std::vector<std::string> media = test::NeededLibraries("engine/dll/media/libtovel_media.so");
	for (const char* library : ffmpeg)
		EXPECT_THAT(media, Contains(HasSubstr(library)));
	EXPECT_THAT(test::NeededLibraries("engine/dll/http/libtovel_http.so"), Contains(HasSubstr("libcurl")));
}

TEST(LazyModules, FFmpegLoadsWithTheFirstAudioOrVideoFile)
{
	for (const char* library : { "libavcodec", "libavformat", "libavutil", "libswscale", "libswresample", "libtovel_media" })
		EXPECT_FALSE(Loaded(library)) << library << " is loaded at start";
	ASSERT_TRUE(std::filesystem::is_regular_file(Music));
	TovelEngine engine;
	ASSERT_TRUE(TovelEngine::GetMF()->init());
	test::TempFolder folder;
	const Wave tone = test::Tone(440.0, 0.25, 44100);

	for (const char* module : Unloadable)
	{
		SCOPED_TRACE(module);
		// The override stays in force after the loop turns, which is why it has to be lifted by
		// hand before the second phase.
		platform::OverrideLibrary(platform::MediaModuleName, module);
		// Reading fails as a file the demuxers do not know, writing as a missing encoder, and the callers say so.
		test::LogCapture log;
		EXPECT_TRUE(TovelEngine::GetMF()->decodeFile(Unicode::FromUTF8(Music)).isEmpty());
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "fail: MFCreateSourceReaderFromURL"));
		EXPECT_FALSE(TovelEngine::GetMF()->getAudioProperty(Unicode::FromUTF8(Music)).has_value());
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "Failed: CreateObjectFromURL()"));
		EXPECT_FALSE(TovelEngine::GetMF()->encodeToFile(folder.path("out.mp3"), tone, AudioFormat::MP3, 0, 0));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "configureAudioOutputMP3 に失敗しました。"));
		EXPECT_FALSE(std::filesystem::exists(folder.native("out.mp3")));

		media::ByteSource source;
		// A source without bytes that cannot seek is enough here, since the call must end with
		// Open before anything is decoded.
		source.read = [](void*, std::int64_t) { return std::int64_t(0); };
		source.seek = [](std::int64_t, int) { return std::int64_t(-1); };
		media::DecodedAudio audio;
		EXPECT_EQ(media::DecodeAudioStream(source, audio), media::AudioError::Open);
		EXPECT_FALSE(media::CanEncodeAudio(media::AudioContainer::M4A));

		media::VideoDecoder decoder;
		EXPECT_FALSE(decoder.open(Music, 48000));
		EXPECT_EQ(decoder.refusal(), media::VideoRefusal::Open);
		// The decoder is used on after its failed open: next() must report an error instead of an
		// end, and picture() must be empty. The scaler below is handed that empty picture and must
		// refuse it.
		EXPECT_EQ(decoder.next(), media::VideoDecoder::Item::Error);
		EXPECT_FALSE(decoder.picture());
		media::PictureScaler scaler;
		std::uint8_t pixel[4] = {};
		EXPECT_FALSE(scaler.toRGBA(decoder.picture(), pixel, 1, 1, 4));
		media::VideoEncoder encoder;
		EXPECT_FALSE(encoder.open(folder.native("out.avi"), media::VideoCodecKind::DIB, 16, 16, 30, 1, 0));
		// Writing to and closing an encoder that never opened must fail too, and no output file
		// may be left behind.
		EXPECT_FALSE(encoder.write(pixel, -1));
		EXPECT_FALSE(encoder.close());
		EXPECT_FALSE(std::filesystem::exists(folder.native("out.avi")));
	}
	EXPECT_FALSE(Loaded("libavcodec"));
	EXPECT_FALSE(Loaded("libtovel_media"));

	// An empty name lifts the override. The failures above must not have been remembered, or this
	// decode would stay empty.
	platform::OverrideLibrary(platform::MediaModuleName, "");
	const Wave music = TovelEngine::GetMF()->decodeFile(Unicode::FromUTF8(Music));
	EXPECT_FALSE(music.isEmpty());
	EXPECT_TRUE(Loaded("libtovel_media"));
	EXPECT_TRUE(Loaded("libavcodec"));
	EXPECT_FALSE(Loaded("libcurl"));
	// A picture makes the round trip: 16 x 16 pixels of four bytes, all 200, are encoded, decoded
	// and converted back to RGBA. The tolerance of 2 leaves room for rounding in the colour
	// conversion.
	media::VideoEncoder encoder;
	ASSERT_TRUE(encoder.open(folder.native("out.avi"), media::VideoCodecKind::DIB, 16, 16, 30, 1, 0));
	const std::vector<std::uint8_t> picture(16 * 16 * 4, 200);
	EXPECT_TRUE(encoder.write(picture.data(), -1));
	EXPECT_TRUE(encoder.close());
	media::VideoDecoder decoder;
	ASSERT_TRUE(decoder.open(folder.native("out.avi"), 0));
	ASSERT_EQ(decoder.next(), media::VideoDecoder::Item::Picture);
	std::vector<std::uint8_t> rgba(16 * 16 * 4);
	media::PictureScaler scaler;
	ASSERT_TRUE(scaler.toRGBA(decoder.picture(), rgba.data(), 16, 16, 16 * 4));
	EXPECT_NEAR(rgba[0], 200, 2);
}

TEST(LazyModules, CurlLoadsWithTheFirstURLOrSession)
{
	for (const char* library : { "libcurl", "libtovel_http" })
		EXPECT_FALSE(Loaded(library)) << library << " is loaded at start";
	::setenv("TOVEL_ONLINE", "1", 1);
	CInternet net;
	// The test starts no server at this address, so the connect at the end must succeed without an
	// answer from one.
	const URLComponents url{ u"127.0.0.1", u"/", false, 80 };

	for (const char* module : Unloadable)
	{
		SCOPED_TRACE(module);
		platform::OverrideLibrary(platform::HttpModuleName, module);
		EXPECT_FALSE(http::ParseUrl("http://127.0.0.1/").has_value());
		EXPECT_EQ(http::Session::Open("agent"), nullptr);
		// The callers log what they log for a URL that does not parse and for a session that cannot start.
		test::LogCapture log;
		EXPECT_FALSE(net.parseURL(u"http://127.0.0.1/").has_value());
		EXPECT_FALSE(net.connect(url));
		// In call order, 126 comes from parseURL and 121 from connect. The two direct http calls
		// ran before the capture began, so they add nothing to the list.
		EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 126, 121 }));
	}
	EXPECT_FALSE(Loaded("libcurl"));
	EXPECT_FALSE(Loaded("libtovel_http"));

	platform::OverrideLibrary(platform::HttpModuleName, "");
	// The scheme comes back in lower case, the port is split from the host, and the query stays
	// part of the path.
	const auto parsed = http::ParseUrl("HTTP://example.com:8080/a/b?c=d");
	ASSERT_TRUE(parsed.has_value());
	EXPECT_EQ(parsed->scheme, "http");
	EXPECT_EQ(parsed->host, "example.com");
	EXPECT_EQ(parsed->port, 8080);
	EXPECT_EQ(parsed->path, "/a/b?c=d");
	EXPECT_TRUE(Loaded("libtovel_http"));
	EXPECT_TRUE(Loaded("libcurl"));
	test::LogCapture log;
	EXPECT_TRUE(net.connect(url));
	EXPECT_EQ(log.count(), 0u);
	::unsetenv("TOVEL_ONLINE");
}
