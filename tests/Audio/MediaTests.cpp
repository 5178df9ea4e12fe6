#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <Engine/Audio/CMP3.hpp>
#include <Engine/Audio/ITovelMF.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "AudioTestSupport.hpp"
#include "Core/CoreTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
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
	ASSERT_FALSE(TovelEngine::GetMP3()->isAvailable()) << "the engine's own component was never started here";
	const Wave viaMedia = Wave::Load(folder.path("odd.mp3"));
	EXPECT_NEAR(double(viaMedia.size()), 20000.0, 3000.0);
	EXPECT_EQ(viaMedia.samplingRate(), 22050u);
}
