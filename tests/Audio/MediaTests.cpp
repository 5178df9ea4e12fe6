/*
 * Runs the media component and the MP3 decoder on real files. Waves are encoded to MP3, M4A and
 * WMA, loaded back and compared by length and pitch rather than by sample, since the formats are
 * lossy. Other tests feed in files that are not audio, reads, writes and closes made to fail part
 * way, and a stream that changes format in the middle. Where an encoding fails, they look at the
 * return value, the logged text and whether what stood at the path survives.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <Engine/Audio/CMP3.hpp>
#include <Engine/Audio/ITovelMF.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "AudioTestSupport.hpp"
#include "Core/CoreTestSupport.hpp"
#include "VideoTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	// The logger starts before the media component, so that messages from the component's start-up
	// reach the log that logged searches. The engine's MP3 component is not started here; tests
	// that need libmpg123 create a CMP3 of their own.
	class Media : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(engine.logger().init());
			ASSERT_TRUE(TovelEngine::GetMF()->init());
		}
		bool logged(const std::string& text) const { return engine.log().find(text) != std::string::npos; }

		coretest::LoggedEngine engine{ { "zero" } };
		TempFolder folder;
	};

	// Compared before and after encoding, so files that were already there do not count. With the
	// error_code, a folder that cannot be opened gives an empty set instead of throwing.
	std::set<std::string> TemporaryWavs()
	{
		std::set<std::string> names;
		std::error_code ec;
		for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec))
			if (e.path().extension() == ".wav")
				names.insert(e.path().string());
		return names;
	}

	std::string Head(const TempFolder& folder, const std::string& name, std::size_t n)
	{
		return folder.read(name).substr(0, n);
	}
}

TEST_F(Media, EncodersWriteFilesThatLoadBackAtTheTonesFrequency)
{
	ITovelMF& mf = *TovelEngine::GetMF();
	EXPECT_FALSE(mf.canEncode(AudioFormat::OGG));
	EXPECT_FALSE(mf.canEncode(AudioFormat::WAV));
	const Wave tone = Tone(440.0, 1.0, 44100);
	const std::set<std::string> before = TemporaryWavs();
	struct Case
	{
		AudioFormat format;
		const char* name;
		std::string signature;
		// Offset of the signature: an M4A file begins with a four-byte box size, so its type
		// starts at byte 4.
		std::size_t at;
	};
	const Case cases[] = {
		{ AudioFormat::MP3, "new/folders/tone.mp3", "ID3", 0 },
		{ AudioFormat::M4A, "new/folders/tone.m4a", "ftypM4A ", 4 },
		{ AudioFormat::WMA, "new/folders/tone.wma", std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8), 0 },
	};
	for (const Case& c : cases)
	{
		EXPECT_TRUE(mf.canEncode(c.format));
		ASSERT_TRUE(tone.save(folder.path(c.name))) << c.name;
		EXPECT_EQ(Head(folder, c.name, c.at + c.signature.size()).substr(c.at), c.signature);
		const Wave back = Wave::Load(folder.path(c.name));
		ASSERT_FALSE(back.isEmpty()) << c.name;
		EXPECT_EQ(back.samplingRate(), 44100u);
		// Encoders add delay and padding, so the length is held within 3000 frames, about 68 ms.
		EXPECT_NEAR(double(back.size()), 44100.0, 3000.0) << c.name;
		EXPECT_NEAR(PeakFrequency(LeftOf(back), 44100.0), 440.0, 10.0) << c.name;

		const Optional<AudioProperty> p = mf.getAudioProperty(folder.path(c.name));
		ASSERT_TRUE(p.has_value());
		EXPECT_NEAR(double(p->durationMs), 1000.0, 100.0) << c.name;
		EXPECT_GT(p->bitRate, 0u);
		EXPECT_TRUE(p->title.empty());
		EXPECT_FALSE(p->year.has_value());
	}
	EXPECT_EQ(TemporaryWavs(), before) << "encoding leaves nothing in the temporary folder";

	// A reader over the bytes decodes as the file does.
	BinaryReader file(folder.path("new/folders/tone.m4a"));
	MemoryReader memory = file.loadToMemory();
	const Wave fromMemory = mf.decodeReader(memory);
	EXPECT_EQ(fromMemory.size(), mf.decodeFile(folder.path("new/folders/tone.m4a")).size());
	EXPECT_NEAR(PeakFrequency(LeftOf(fromMemory), 44100.0), 440.0, 10.0);

	// Refused input must not leave a file behind: an empty wave here, a format that canEncode
	// denies two lines on.
	EXPECT_FALSE(mf.encodeToFile(folder.path("x.mp3"), Wave(), AudioFormat::MP3, 2, 10));
	EXPECT_FALSE(mf.encodeToFile(u"", tone, AudioFormat::MP3, 2, 10));
	EXPECT_FALSE(mf.encodeToFile(folder.path("x.ogg"), tone, AudioFormat::OGG, 2, 10));
	EXPECT_FALSE(folder.exists("x.mp3"));
}

TEST_F(Media, FilesThatAreNotAudio)
{
	ITovelMF& mf = *TovelEngine::GetMF();
	folder.write("notes.txt", std::string(4000, 'z'));
	EXPECT_TRUE(mf.decodeFile(folder.path("notes.txt")).isEmpty());
	EXPECT_TRUE(logged("fail: MFCreateSourceReaderFromURL") || logged("fail: loadFile 対応していないオーディオファイル形式です"));
	EXPECT_TRUE(mf.decodeFile(folder.path("missing.m4a")).isEmpty());
	EXPECT_TRUE(logged("<p class=\"fail\">fail: MFCreateSourceReaderFromURL</p>"));
	MemoryReader garbage(std::string(5000, '\x01').data(), 5000);
	EXPECT_TRUE(mf.decodeReader(garbage).isEmpty());
	MemoryReader closed;
	EXPECT_TRUE(mf.decodeReader(closed).isEmpty());
	EXPECT_FALSE(mf.getAudioProperty(u"").has_value());
	EXPECT_FALSE(mf.getAudioProperty(folder.path("missing.m4a")).has_value());
}

TEST_F(Media, MP3DecodingWithAndWithoutTheLibrary)
{
	CMP3 mp3;
	ASSERT_TRUE(mp3.init());
	EXPECT_TRUE(mp3.isAvailable());
	EXPECT_TRUE(logged("<p class=\"info\">MP3 デコーダーは libmpg123 を使用します。</p>"));

	// The encoder's gapless header gives the exact length back.
	Wave odd = Tone(440.0, 1.0, 22050);
	// 20000 is no multiple of the 576 samples an MP3 frame holds at this rate, and 35 whole frames
	// would give 20160; the exact count shows that the padding is cut off.
	odd.resize(20000);
	ASSERT_TRUE(TovelEngine::GetMF()->encodeToFile(folder.path("odd.mp3"), odd, AudioFormat::MP3, 2, 10));
	BinaryReader reader(folder.path("odd.mp3"));
	const Wave decoded = mp3.decode(reader);
	EXPECT_EQ(decoded.size(), 20000u);
	EXPECT_EQ(decoded.samplingRate(), 22050u) << "set when the first format is announced";
	EXPECT_NEAR(PeakFrequency(LeftOf(decoded), 22050.0), 440.0, 10.0);
	BinaryReader closed;
	EXPECT_TRUE(mp3.decode(closed).isEmpty());
	MemoryReader junk(std::string(3000, '\x55').data(), 3000);
	EXPECT_TRUE(mp3.decode(junk).isEmpty());

	// Without the library the media component decodes MP3 files.
	platform::OverrideLibrary("engine/dll/libmpg123/libmpg123.dll", "/nonexistent/libmpg123.so");
	CMP3 absent;
	EXPECT_FALSE(absent.init());
	EXPECT_FALSE(absent.isAvailable());
	platform::OverrideLibrary("engine/dll/libmpg123/libmpg123.dll", "");
	// Makes sure the load below cannot use libmpg123: the fixture does not initialise the engine's
	// MP3 component, so the wave has to come from the media component, whose length is held to
	// 3000 frames instead of exactly.
	ASSERT_FALSE(TovelEngine::GetMP3()->isAvailable()) << "the engine's own component was never started here";
	const Wave viaMedia = Wave::Load(folder.path("odd.mp3"));
	EXPECT_NEAR(double(viaMedia.size()), 20000.0, 3000.0);
	EXPECT_EQ(viaMedia.samplingRate(), 22050u);
}

TEST_F(Media, AnMP3WhoseReadFailsPartWayDecodesEmpty)
{
	CMP3 mp3;
	ASSERT_TRUE(mp3.init());
	ASSERT_TRUE(TovelEngine::GetMF()->encodeToFile(folder.path("tone.mp3"), Tone(440.0, 2.0, 44100), AudioFormat::MP3, 2, 10));
	const int64 size = int64(folder.read("tone.mp3").size());

	// Armed after the encoding, so that the decoder's reads are the ones cut. Audio before the
	// half-way point may already be decoded, and must be dropped rather than returned as a shorter
	// wave.
	faulty::Scope fault;
	faulty::FailReadsAfter("tone.mp3", size / 2);
	LogCapture log;
	BinaryReader reader(folder.path("tone.mp3"));
	EXPECT_TRUE(mp3.decode(reader).isEmpty());
	// An empty wave alone would also fit junk input, so the reader must report the error too.
	EXPECT_TRUE(reader.hasReadError());
	EXPECT_EQ(log.countText(LogLevel::Fail, "ファイル \"" + folder.native("tone.mp3") + "\" を読み込めませんでした (Input/output error)"), 1u);
}

TEST_F(Media, StreamsThatChangeLayoutAndRateMidwayDecodeWhole)
{
	// Two files joined end to end: stereo 440 Hz at 44100, then mono 1000 Hz at 22050.
	const std::string first = folder.native("stereo.mp3"), second = folder.native("mono.mp3");
	// Needs the ffmpeg program with its libmp3lame encoder; without them the test fails here
	// rather than being skipped.
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i sine=f=440:r=44100:d=0.5 -ac 2 -c:a libmp3lame -b:a 32k '" + first + "'"));
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i sine=f=1000:r=22050:d=0.5 -ac 1 -c:a libmp3lame -b:a 32k '" + second + "'"));
	const std::string joined = folder.read("stereo.mp3") + folder.read("mono.mp3");
	folder.write("joined.mp3", joined);

	ITovelMF& mf = *TovelEngine::GetMF();
	MemoryReader memory(joined.data(), int64(joined.size()));
	for (const Wave& w : { mf.decodeFile(folder.path("joined.mp3")), mf.decodeReader(memory) })
	{
		// Both halves at one rate (either file's), each keeping its length and pitch.
		const double rate = w.samplingRate();
		ASSERT_TRUE(rate == 44100.0 || rate == 22050.0) << rate;
		// Two halves of 0.5 s make one second, so the frame count is about equal to the rate.
		EXPECT_NEAR(double(w.size()), rate, rate * 0.1);
		EXPECT_NEAR(PeakFrequency(LeftOf(w, std::size_t(rate / 4)), rate), 440.0, 10.0);
		Wave tail(std::size_t(rate / 4), w.samplingRate());
		// Takes the quarter second from 0.35 s to 0.1 s before the end: at 44100 Hz that is 11025
		// frames, the size of tail. It stays inside the mono half and clear of the padding at the
		// end.
		std::copy(w.end() - std::ptrdiff_t(rate * 0.35), w.end() - std::ptrdiff_t(rate * 0.1), tail.begin());
		EXPECT_NEAR(PeakFrequency(LeftOf(tail), rate), 1000.0, 10.0);
		for (const WaveSample& s : tail)
			ASSERT_EQ(s.left, s.right) << "the mono half is copied into both channels";
	}
}

TEST_F(Media, AContainerThatCannotBeSetUpIsLoggedAndLeavesThePathAlone)
{
	// The path is a folder: the container's file cannot be opened for writing.
	std::filesystem::create_directories(folder.native("taken.mp3"));
	EXPECT_FALSE(TovelEngine::GetMF()->encodeToFile(folder.path("taken.mp3"), Tone(440.0, 0.1, 44100), AudioFormat::MP3, 2, 10));
	EXPECT_TRUE(logged("<p class=\"fail\">configureContainer に失敗しました。</p>"));
	// A failure in the set-up has its own message; the general one belongs to encodings that had
	// begun.
	EXPECT_FALSE(logged("encodeToFile に失敗しました。"));
	EXPECT_TRUE(std::filesystem::is_directory(folder.native("taken.mp3"))) << "what was at the path before is kept";
}

TEST_F(Media, AFailedEncodingKeepsTheFileAtThePathAndACompleteOneReplacesIt)
{
	ITovelMF& mf = *TovelEngine::GetMF();
	const Wave tone = Tone(440.0, 5.0, 44100);
	const std::pair<AudioFormat, const char*> cases[] = { { AudioFormat::MP3, "keep.mp3" }, { AudioFormat::M4A, "keep.m4a" }, { AudioFormat::WMA, "keep.wma" } };
	for (std::size_t i = 0; i < std::size(cases); ++i)
	{
		const auto& [format, name] = cases[i];
		folder.write(name, "older file");
		{
			// Five seconds take far more than this: the encoder fails once it is writing.
			FileSizeLimit full(16 * 1024);
			ASSERT_TRUE(full.active());
			EXPECT_FALSE(mf.encodeToFile(folder.path(name), tone, format, 2, 10)) << name;
		}
		EXPECT_EQ(folder.read(name), "older file") << name;
		// The engine's log runs on through the loop, so this general message adds up, while the
		// next one names the file and counts once. Its quotes are escaped because the log is HTML.
		EXPECT_EQ(engine.count("encodeToFile に失敗しました。"), i + 1) << name;
		EXPECT_EQ(engine.count("ファイル &quot;" + folder.native(name) + "&quot; を保存できませんでした (書き込み: File too large)"), 1u) << name;

		// The size limit ended with the block above, so this encoding can finish and replace the
		// older file.
		ASSERT_TRUE(mf.encodeToFile(folder.path(name), tone, format, 2, 10)) << name;
		const Wave back = Wave::Load(folder.path(name));
		EXPECT_NEAR(double(back.size()), 5.0 * 44100.0, 5000.0) << name;
	}
	std::set<std::string> files;
	for (const auto& e : std::filesystem::directory_iterator(folder.native()))
		files.insert(e.path().filename().string());
	// Checked by listing the folder, so a leftover under another name would show as well.
	EXPECT_EQ(files, (std::set<std::string>{ "keep.m4a", "keep.mp3", "keep.wma" })) << "no part file is left behind";
}

TEST_F(Media, AnEncodingWhoseCloseLosesDataFailsAndKeepsTheOlderFile)
{
	// FFmpeg's close of the finished file reports the write-back the system lost.
	folder.write("keep.m4a", "older file");
	faulty::Scope faults;
	// It is the close that fails here, not a write, so an encoder that ignored the result of the
	// close would take the file as complete.
	faulty::FailCloseOfWritten("keep.m4a");
	LogCapture log;
	EXPECT_FALSE(TovelEngine::GetMF()->encodeToFile(folder.path("keep.m4a"), Tone(440.0, 1.0, 44100), AudioFormat::M4A, 2, 10));
	EXPECT_GE(faulty::FailedCalls(), 1);
	// LogCapture holds the plain text, without the HTML escapes, and the whole list is compared,
	// so an extra message also fails.
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, "encodeToFile に失敗しました。" },
		{ LogLevel::Fail, "ファイル \"" + folder.native("keep.m4a") + "\" を保存できませんでした (クローズ: Input/output error)" } }));
	EXPECT_EQ(folder.read("keep.m4a"), "older file");
	std::set<std::string> files;
	for (const auto& e : std::filesystem::directory_iterator(folder.native()))
		files.insert(e.path().filename().string());
	EXPECT_EQ(files, std::set<std::string>{ "keep.m4a" }) << "no part file is left behind";
}
