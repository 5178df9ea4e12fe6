/*
 * Checks Wave, AudioFormat and WaveCodec, largely on bytes built in memory: WAV files put together
 * chunk by chunk and freshly encoded Ogg streams, read back through a MemoryReader. Other tests go
 * through real files to cover loading and saving by path. Input that is refused gives an empty
 * wave, so LogCapture is needed to tell a silent refusal from a logged one. Cut, corrupted or
 * overstated input must never give more frames than its bytes hold.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vorbis/vorbisenc.h>
#include <Engine/Audio/WaveCodec.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/MemoryWriter.hpp>
#include "AudioTestSupport.hpp"
#include "OggTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	Bytes Written(const Wave& wave, WAVSampleFormat format)
	{
		// A refused write gives an empty result, so callers check the size before they index into
		// the header.
		MemoryWriter writer;
		if (!WaveCodec::WriteWAV(wave, writer, format))
			return {};
		MemoryReader r = writer.retrieve();
		return Bytes(r.data(), r.data() + r.size());
	}

	Wave ReadWav(const Bytes& bytes)
	{
		MemoryReader r = ReaderOf(bytes);
		return WaveCodec::ReadWAV(r);
	}

	// Both helpers read little-endian numbers, low byte first: 0x10, 0x27 gives 10000. The top
	// byte is widened before the shift, since a value of 0x80 or more moved up by 24 bits does not
	// fit an int. The caller must keep the offset within the bytes.
	uint32 U32At(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32(b[at + 3]) << 24); }
	uint32 U16At(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
}

TEST(Wave, RateIsClampedAndClearRestoresTheDefault)
{
	Wave w;
	EXPECT_EQ(w.samplingRate(), 44100u);
	// The setter returns the rate it really stored, held between 4000 and 192000.
	EXPECT_EQ(w.setSamplingRate(3999), 4000u);
	EXPECT_EQ(w.setSamplingRate(192001), 192000u);
	// The second argument is a sampling rate, so 0 is raised to 4000; the ten samples start
	// silent.
	Wave sized(10, 0);
	EXPECT_EQ(sized.samplingRate(), 4000u);
	ASSERT_EQ(sized.size(), 10u);
	EXPECT_EQ(sized[9], (WaveSample{ 0, 0 }));
	Wave other(5, 22050);
	other.clear();
	EXPECT_EQ(other.size(), 0u);
	EXPECT_EQ(other.samplingRate(), 44100u);
}

TEST(Wave, GenerateTruncatesAndClampsOutOfRangeValues)
{
	const Wave tone = Tone(440.0, 0.5, 44100);
	ASSERT_EQ(tone.size(), 22050u);
	EXPECT_EQ(tone[0], (WaveSample{ 0, 0 }));
	for (const WaveSample& s : tone)
		ASSERT_EQ(s.left, s.right);
	// The time step uses the rate as passed, not as clamped.
	const Wave slow = Wave::Generate(1.0, [](double t) { return t; }, 2000);
	ASSERT_EQ(slow.size(), 2000u);
	EXPECT_EQ(slow.samplingRate(), 4000u);
	// Sample 1000 lies at 1000 / 2000 = 0.5 s, and 16383.5 is cut to 16383. A step made from the
	// clamped rate of 4000 would give 0.25 here.
	EXPECT_EQ(slow[1000].left, int16(0.5 * 32767.0));
	// Beyond full scale and NaN stay defined.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// The samples fall at 0, 0.125 and 0.25 ms, so they get 2.0, -3.0 and NaN in turn: one above
	// the range, one below it and one that is no number.
	const Wave wild = Wave::Generate(3.0 / 8000.0, [&](double t) { return t < 1e-9 ? 2.0 : (t < 2e-4 ? -3.0 : nan); }, 8000);
	ASSERT_EQ(wild.size(), 3u);
	EXPECT_EQ(wild[0].left, 32767);
	EXPECT_EQ(wild[1].left, -32768);
	EXPECT_EQ(wild[2].left, 0);
}

TEST(Wave, MixToFloatMonoStoresTheMeanAsFloat)
{
	Wave w(2);
	w[0] = { 32767, 32767 };
	w[1] = { -32768, 0 };
	w.mixToFloatMono();
	// A stereo sample of two int16 takes as much room as one float, so the mix fits in place.
	// Copying the 8 bytes out reads them as floats without a cast between pointer types.
	float f[2];
	std::memcpy(f, w.data(), 8);
	// Dividing the sum of both sides by 65536 averages and scales in one step: (32767 + 32767) /
	// 65536 is just under 1, and (-32768 + 0) / 65536 is -0.5.
	EXPECT_FLOAT_EQ(f[0], 65534.0f / 65536.0f);
	EXPECT_FLOAT_EQ(f[1], -0.5f);
}

TEST(AudioFormat, DetectionByContentAndExtension)
{
	struct Case
	{
		Bytes head;
		const char16_t* path;
		AudioFormat expected;
	};
	// Detection needs 16 bytes. The last case has four and stays Unknown although its name ends in
	// .mp3.
	auto padded = [](Bytes b) { b.resize(16, 0); return b; };
	const Bytes asf = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
	// "RIFF" alone is enough for WAV, even with AVI behind it; the WAV reader turns such a file
	// down later. The name counts when the content says nothing, and then for .mp3 and .M4A here,
	// but not for .wav.
	const Case cases[] = {
		{ padded({ 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ' }), u"", AudioFormat::WAV },
		{ padded({ 'O', 'g', 'g', 'S' }), u"", AudioFormat::OGG },
		{ padded({ 0xFF, 0xFB, 0x90 }), u"", AudioFormat::MP3 },
		{ padded({ 'I', 'D', '3', 4 }), u"", AudioFormat::MP3 },
		{ padded({ 0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ' }), u"", AudioFormat::M4A },
		{ padded({ 0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm' }), u"", AudioFormat::M4A },
		{ asf, u"", AudioFormat::WMA },
		// MPEG-2 frames (FF F3) are known only by name, and never while loading.
		{ padded({ 0xFF, 0xF3, 0x90 }), u"a.mp3", AudioFormat::MP3 },
		{ padded({ 0xFF, 0xF3, 0x90 }), u"", AudioFormat::Unknown },
		{ padded({ 1, 2, 3 }), u"Song.M4A", AudioFormat::M4A },
		{ padded({ 1, 2, 3 }), u"Song.wav", AudioFormat::Unknown },
		{ Bytes{ 'R', 'I', 'F', 'F' }, u"a.mp3", AudioFormat::Unknown },
	};
	for (const Case& c : cases)
	{
		MemoryReader r = ReaderOf(c.head);
		EXPECT_EQ(AudioFormat::FromContent(r, c.path), c.expected) << Unicode::ToUTF8(StringView(c.path));
		// Detection has to put the reader back at the start, because the decoder that follows
		// reads the same header again.
		EXPECT_EQ(r.getPos(), 0);
	}
	EXPECT_EQ(AudioFormat::FromContent(MemoryReader(), u"a.mp3"), AudioFormat::Unknown);

	// Case does not matter, and here .wav is known by name, unlike in the content check above.
	EXPECT_EQ(AudioFormat::FromExtension(u"x/y.WAV"), AudioFormat::WAV);
	EXPECT_EQ(AudioFormat::FromExtension(u"a.ogg"), AudioFormat::OGG);
	EXPECT_EQ(AudioFormat::FromExtension(u"a.Mp3"), AudioFormat::MP3);
	EXPECT_EQ(AudioFormat::FromExtension(u"a.wma"), AudioFormat::WMA);
	EXPECT_EQ(AudioFormat::FromExtension(u"a.flac"), AudioFormat::Unknown);
	EXPECT_EQ(AudioFormat::FromExtension(u"noext"), AudioFormat::Unknown);
}

TEST(Wave, LoadFailures)
{
	TempFolder folder;
	LogCapture log;
	EXPECT_TRUE(Wave::Load(folder.path("missing.wav")).isEmpty());
	// The file reader's own message, then the loader's.
	ASSERT_EQ(log.numbers(), (std::vector<uint32>{ 10, 57 }));
	EXPECT_TRUE(log.saw(57, LogLevel::Fail));
	EXPECT_EQ(log.messages()[1].args, folder.native("missing.wav"));

	log.clear();
	// Eight bytes are too few for detection, so this file is refused without a message.
	folder.write("short.wav", std::string("RIFF1234"));
	EXPECT_TRUE(Wave::Load(folder.path("short.wav")).isEmpty());
	// The length is spelled out because the text holds a zero byte, at which a plain C string
	// would end.
	folder.write("mpeg2.mp3", std::string("\xFF\xF3\x90\x00 and more than sixteen bytes", 32));
	EXPECT_TRUE(Wave::Load(folder.path("mpeg2.mp3")).isEmpty());
	EXPECT_EQ(log.count(), 0u);

	folder.write("movie.avi", std::string("RIFF\x10\0\0\0AVI LIST\0\0\0\0xxxxxxxx", 28));
	EXPECT_TRUE(Wave::Load(folder.path("movie.avi")).isEmpty());
	// The file passes detection as WAV by its "RIFF", and the WAV reader then logs 52 on finding
	// AVI in place of WAVE.
	EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 52 }));
}

TEST(Wave, SaveDispatchesByExtension)
{
	TempFolder folder;
	Wave w = Tone(440.0, 0.01, 22050);
	EXPECT_TRUE(w.save(folder.path("tone.WAV")));
	const Wave back = Wave::Load(folder.path("tone.WAV"));
	EXPECT_EQ(back.size(), w.size());
	EXPECT_EQ(back.samplingRate(), 22050u);
	EXPECT_TRUE(std::equal(w.begin(), w.end(), back.begin()));

	EXPECT_FALSE(w.save(folder.path("tone.txt")));
	// An empty wave is refused without leaving a file at the path.
	EXPECT_FALSE(Wave().save(folder.path("empty.wav")));
	EXPECT_FALSE(folder.exists("empty.wav"));
	EXPECT_FALSE(folder.exists("tone.txt"));

	EXPECT_TRUE(w.save(folder.path("tone.ogg")));
	EXPECT_EQ(Wave::Load(folder.path("tone.ogg")).size(), w.size());
}

TEST(WAV, WriterHeaderAndSampleFormats)
{
	Wave w(3, 22050);
	w[0] = { -32768, 0 };
	w[1] = { 32767, 1 };
	w[2] = { 256, -256 };
	const Bytes pcm16 = Written(w, WAVSampleFormat::PCM16);
	// The header takes 44 bytes and three stereo frames of 4 bytes take 12. The size at offset 4
	// leaves out the first 8 bytes, which makes it 48.
	ASSERT_EQ(pcm16.size(), 56u);
	EXPECT_EQ(std::string(pcm16.begin(), pcm16.begin() + 4), "RIFF");
	EXPECT_EQ(U32At(pcm16, 4), 48u);
	EXPECT_EQ(std::string(pcm16.begin() + 8, pcm16.begin() + 16), "WAVEfmt ");
	EXPECT_EQ(U32At(pcm16, 16), 16u);
	EXPECT_EQ(U16At(pcm16, 20), 1u);
	EXPECT_EQ(U16At(pcm16, 22), 2u);
	EXPECT_EQ(U32At(pcm16, 24), 22050u);
	// Bytes per second: 22050 frames of 4 bytes.
	EXPECT_EQ(U32At(pcm16, 28), 88200u);
	EXPECT_EQ(U16At(pcm16, 32), 4u);
	EXPECT_EQ(U16At(pcm16, 34), 16u);
	EXPECT_EQ(std::string(pcm16.begin() + 36, pcm16.begin() + 40), "data");
	EXPECT_EQ(U32At(pcm16, 40), 12u);
	// PCM16 samples are stored just as they lie in memory.
	EXPECT_EQ(std::memcmp(pcm16.data() + 44, w.data(), 12), 0);

	const Bytes pcm8 = Written(w, WAVSampleFormat::PCM8);
	ASSERT_EQ(pcm8.size(), 50u);
	EXPECT_EQ(U16At(pcm8, 34), 8u);
	// Each sample keeps its upper byte, moved up by 128: -32768 gives 0, both 0 and 1 give 128,
	// 256 gives 129 and -256 gives 127.
	EXPECT_EQ(Bytes(pcm8.begin() + 44, pcm8.end()), (Bytes{ 0, 128, 255, 128, 129, 127 }));

	const Bytes f32 = Written(w, WAVSampleFormat::Float32);
	ASSERT_EQ(f32.size(), 44u + 24u);
	// Three frames of two 4-byte floats are 24 bytes, and format tag 3 marks floating point.
	EXPECT_EQ(U16At(f32, 20), 3u);
	float first;
	std::memcpy(&first, f32.data() + 44, 4);
	// The writer divides by 32768 while the reader multiplies by 32767, so -32768 is stored as
	// -1.0 and read back as -32767.
	EXPECT_EQ(first, -1.0f);
	// Read back through the reader, 32767 comes out as 32766 (the scales differ by one).
	const Wave back = ReadWav(f32);
	ASSERT_EQ(back.size(), 3u);
	EXPECT_EQ(back[0].left, -32767);
	EXPECT_EQ(back[1].left, 32766);

	MemoryWriter writer;
	// An empty wave is refused before any byte of a header is written.
	EXPECT_FALSE(WaveCodec::WriteWAV(Wave(), writer, WAVSampleFormat::PCM16));
	EXPECT_EQ(writer.size(), 0);
}

TEST(WAV, ReaderConvertsEverySampleFormat)
{
	struct Case
	{
		uint32 tag, channels, bits;
		Bytes data;
		std::vector<WaveSample> expected;
	};
	auto floats = [](std::initializer_list<float> values) {
		Bytes b;
		for (float f : values)
		{
			uint8 raw[4];
			std::memcpy(raw, &f, 4);
			b.insert(b.end(), raw, raw + 4);
		}
		return b;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Mono values go to both sides. An 8-bit value is taken as (value - 128) * 256, so 0xFF gives
	// 127 * 256 = 32512. A 24-bit value is divided by 256 toward zero, so -1 (FF FF FF) becomes 0,
	// where a plain shift would give -1. Floats are multiplied by 32767 and cut: 0.5 gives 16383.
	const Case cases[] = {
		{ 1, 1, 8, { 0x80, 0x00, 0xFF }, { { 0, 0 }, { -32768, -32768 }, { 32512, 32512 } } },
		{ 1, 2, 8, { 0x00, 0xFF }, { { -32768, 32512 } } },
		{ 1, 1, 16, { 0x01, 0x80, 0xFF, 0x7F }, { { -32767, -32767 }, { 32767, 32767 } } },
		{ 1, 1, 24, { 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F }, { { 0, 0 }, { -32768, -32768 }, { 32767, 32767 } } },
		{ 3, 1, 32, floats({ 1.0f, -1.0f, 0.5f }), { { 32767, 32767 }, { -32767, -32767 }, { 16383, 16383 } } },
		// Out-of-range and NaN float samples are clamped or silenced, never wrapped.
		{ 3, 2, 32, floats({ 2.0f, -7.5f, nan, 1e30f }), { { 32767, -32768 }, { 0, 32767 } } },
	};
	for (const Case& c : cases)
	{
		LogCapture log;
		const Wave w = ReadWav(SimpleWav(c.tag, c.channels, 8000, c.bits, c.data));
		EXPECT_EQ(std::vector<WaveSample>(w.begin(), w.end()), c.expected) << c.bits << "-bit, " << c.channels << " channels";
		EXPECT_EQ(w.samplingRate(), 8000u);
		EXPECT_EQ(log.count(), 0u);
	}
}

TEST(WAV, AFileWhoseReadFailsPartWayLoadsEmpty)
{
	// One second at 44100 Hz of every sample layout, read straight into the wave or through the staging buffer,
	// and an Ogg file, whose decoder reads through the same file reader.
	const uint32 rate = 44100;
	// One second of patterned bytes for a given frame size; 44100 frames of 4 bytes make 176400.
	const auto data = [&](uint32 frameBytes) {
		Bytes b(std::size_t(rate) * frameBytes);
		for (std::size_t i = 0; i < b.size(); ++i)
			b[i] = uint8(i * 7 + 1);
		return b;
	};
	MemoryWriter ogg;
	ASSERT_TRUE(WaveCodec::EncodeOgg(Tone(440.0, 1.0, rate), ogg, 60));
	MemoryReader oggBytes = ogg.retrieve();
	struct Case
	{
		const char* name;
		Bytes bytes;
	};
	const Case cases[] = {
		{ "pcm16-stereo.wav", SimpleWav(1, 2, rate, 16, data(4)) },
		{ "pcm16-mono.wav", SimpleWav(1, 1, rate, 16, data(2)) },
		{ "pcm8-mono.wav", SimpleWav(1, 1, rate, 8, data(1)) },
		{ "pcm24-stereo.wav", SimpleWav(1, 2, rate, 24, data(6)) },
		{ "float-stereo.wav", SimpleWav(3, 2, rate, 32, data(8)) },
		{ "tone.ogg", Bytes(oggBytes.data(), oggBytes.data() + oggBytes.size()) },
	};
	TempFolder folder;
	for (const Case& c : cases)
	{
		folder.write(c.name, c.bytes);
		// Loading once without the fault proves the file itself is good, so the empty wave below
		// can be put down to the failed read.
		ASSERT_EQ(Wave::Load(folder.path(c.name)).size(), rate) << c.name;

		faulty::Scope fault;
		// Reading breaks off half way through. The half already read must be dropped, not returned
		// as a shorter wave.
		faulty::FailReadsAfter(c.name, int64(c.bytes.size() / 2));
		LogCapture log;
		EXPECT_TRUE(Wave::Load(folder.path(c.name)).isEmpty()) << c.name;
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
								   { LogLevel::Fail, "ファイル \"" + folder.native(c.name) + "\" を読み込めませんでした (Input/output error)" } }))
			<< c.name;
		// The failure is logged as plain text; no numbered message may come with it.
		EXPECT_EQ(log.count(), 0u) << c.name;

		// The WAV reader itself tells a short read from the end of the data.
		if (c.bytes[0] == 'R')
		{
			// Opened by path while the fault is still in force, so the codec meets the same
			// failure without the loader around it.
			BinaryReader reader(folder.path(c.name));
			EXPECT_TRUE(WaveCodec::ReadWAV(reader).isEmpty()) << c.name;
		}
	}
}

TEST(WAV, ReaderSkipsChunksAndPartialFrames)
{
	// A LIST before "fmt " and another between "fmt " and "data", of odd sizes and written without
	// their pad bytes.
	const Bytes data = { 1, 0, 2, 0, 3, 0, 4, 0, 9, 9 };
	const Bytes file = Riff({ Chunk("LIST", Bytes(5, 'x')), Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", Bytes(3, 'y')),
		Chunk("data", data) });
	const Wave w = ReadWav(file);
	ASSERT_EQ(w.size(), 2u);
	EXPECT_EQ(w[1], (WaveSample{ 3, 4 }));

	// A longer fmt body is skipped past.
	Bytes longFmt = FmtBody(1, 1, 8000, 16);
	longFmt.insert(longFmt.end(), { 0, 0 });
	const Wave mono = ReadWav(Riff({ Chunk("fmt ", longFmt), Chunk("data", { 5, 0 }) }));
	ASSERT_EQ(mono.size(), 1u);
	EXPECT_EQ(mono[0], (WaveSample{ 5, 5 }));
}

TEST(WAV, ReaderSkipsThePadByteAfterOddChunks)
{
	// The pad byte after a body of odd size, as RIFF writers put it; where a writer left it out the
	// header straight after the body is taken.
	const auto padded = [](const char* id, const Bytes& body, uint8 pad = 0) {
		// The size field is filled in by Chunk before the pad is added, so it counts the body
		// alone, as RIFF asks.
		Bytes b = Chunk(id, body);
		b.push_back(pad);
		return b;
	};
	Bytes fmt17 = FmtBody(1, 2, 44100, 16);
	fmt17.push_back(0);
	const Bytes data = { 1, 0, 2, 0, 3, 0, 4, 0 };
	struct Case
	{
		const char* what;
		Bytes file;
	};
	const Case cases[] = {
		{ "odd LIST before fmt", Riff({ padded("LIST", Bytes(5, 'x')), Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", data) }) },
		{ "odd LIST before data", Riff({ Chunk("fmt ", FmtBody(1, 2, 44100, 16)), padded("LIST", Bytes(3, 'y')), Chunk("data", data) }) },
		{ "both", Riff({ padded("LIST", Bytes(1, 'x')), Chunk("fmt ", FmtBody(1, 2, 44100, 16)), padded("JUNK", Bytes(7, 0)), Chunk("data", data) }) },
		{ "odd fmt", Riff({ padded("fmt ", fmt17), Chunk("data", data) }) },
		// A pad byte that is a printable character still leaves a chunk id after it.
		{ "printable pad", Riff({ padded("LIST", Bytes(5, 'x'), ' '), Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", data) }) },
		{ "one padded, one not", Riff({ padded("LIST", Bytes(5, 'x')), Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", Bytes(3, 'y')), Chunk("data", data) }) },
	};
	for (const Case& c : cases)
	{
		LogCapture log;
		const Wave w = ReadWav(c.file);
		ASSERT_EQ(w.size(), 2u) << c.what;
		EXPECT_EQ(w[0], (WaveSample{ 1, 2 })) << c.what;
		EXPECT_EQ(w[1], (WaveSample{ 3, 4 })) << c.what;
		EXPECT_EQ(w.samplingRate(), 44100u) << c.what;
		EXPECT_EQ(log.count(), 0u) << c.what;
	}

	// Cut anywhere, a padded file reads safely; cut inside the headers it logs the chunk it missed.
	const Bytes& full = cases[2].file;
	// The file starts with 12 bytes of RIFF header. The padded LIST takes 8 + 1 + 1 = 10 and the
	// fmt chunk 8 + 16 = 24, so fmt ends at 46. The padded JUNK takes 8 + 7 + 1 = 16 and the data
	// header 8, which ends at 70.
	const std::size_t fmtEnd = 12 + 10 + 24, dataHeaderEnd = fmtEnd + 16 + 8;
	for (std::size_t n = 12; n < full.size(); ++n)
	{
		LogCapture log;
		const Wave part = ReadWav(Bytes(full.begin(), full.begin() + n));
		EXPECT_LE(part.size(), 2u) << n;
		// Below 30 bytes the fmt header is incomplete and 53 is logged; from 46 to 69 the format
		// is known but no data header is complete, which logs 54. Cuts inside the fmt body have
		// just their length checked.
		if (n < fmtEnd - 16)
		{
			EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 53 })) << n;
		}
		else if (n >= fmtEnd && n < dataHeaderEnd)
		{
			EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 54 })) << n;
		}
	}
}

TEST(WAV, ReaderRefusesWithItsMessages)
{
	struct Case
	{
		Bytes file;
		std::vector<uint32> messages;
		std::string formatArgs;
	};
	// The first file is one byte short of a RIFF header, and the fourth has a fmt body of 4 bytes;
	// both are refused without a message. A missing fmt chunk logs 53, a missing data chunk 54,
	// and a layout the reader cannot convert logs 55 and 56.
	const Case cases[] = {
		{ Bytes(11, 'R'), {}, "" },
		{ Riff({ Chunk("LIST", { 1, 2 }) }), { 53 }, "" },
		{ Riff({ Chunk("fmt ", FmtBody(1, 2, 8000, 16)) }), { 54 }, "" },
		{ Riff({ Chunk("fmt ", { 1, 0, 2, 0 }) }), {}, "" },
		{ SimpleWav(2, 1, 8000, 4, Bytes(8, 0)), { 55, 56 }, "2|1|4" },
		{ SimpleWav(1, 6, 8000, 16, Bytes(24, 0)), { 55, 56 }, "1|6|16" },
		{ SimpleWav(1, 2, 8000, 32, Bytes(16, 0)), { 55, 56 }, "1|2|32" },
		{ SimpleWav(3, 0, 8000, 32, Bytes(16, 0)), { 55, 56 }, "3|0|32" },
		{ SimpleWav(1, 65535, 8000, 16, Bytes(64, 0)), { 55, 56 }, "1|65535|16" },
	};
	for (const Case& c : cases)
	{
		LogCapture log;
		EXPECT_TRUE(ReadWav(c.file).isEmpty());
		EXPECT_EQ(log.numbers(), c.messages);
		for (const LoggedMessage& m : log.messages())
			EXPECT_EQ(m.level, LogLevel::Fail);
		if (!c.formatArgs.empty())
		{
			// The last message carries tag, channels and bits, joined by bars.
			EXPECT_EQ(log.messages().back().args, c.formatArgs);
		}
	}
}

TEST(WAV, HostileSizesAllocateOnlyWhatTheFileHolds)
{
	// A data chunk claiming 4 GiB with 10 bytes behind it: two whole frames, nothing huge allocated.
	const Bytes claimed = Riff({ Chunk("fmt ", FmtBody(1, 2, 8000, 16)), Chunk("data", { 1, 0, 2, 0, 3, 0, 4, 0, 5, 0 }, 0xFFFFFFFF - 1) });
	const Wave w = ReadWav(claimed);
	ASSERT_EQ(w.size(), 2u);
	EXPECT_EQ(w[1], (WaveSample{ 3, 4 }));
	// 8-bit mono: the claim would be 4 G frames.
	const Bytes tiny = Riff({ Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", { 0x80, 0x90 }, 0xFFFFFFF0) });
	EXPECT_EQ(ReadWav(tiny).size(), 2u);
	// Every truncation of a valid file reads safely.
	const Bytes full = SimpleWav(1, 1, 8000, 24, Bytes(30, 7));
	for (std::size_t n = 0; n < full.size(); ++n)
	{
		LogCapture log;
		const Wave part = ReadWav(Bytes(full.begin(), full.begin() + n));
		EXPECT_LE(part.size(), 10u);
	}
}

namespace
{
	// Kept outside the test because the observer is a plain function pointer and has no other way
	// to reach the list.
	std::vector<int32> g_blocks;
	void RecordBlock(int32 frames) { g_blocks.push_back(frames); }

	Wave DecodeOggBytes(const Bytes& b)
	{
		MemoryReader r = ReaderOf(b);
		return WaveCodec::DecodeOgg(r);
	}
}

TEST(Ogg, RoundTripSubmitsWholeBlocksAndKeepsTheLength)
{
	// The observer belongs to WaveCodec itself and not to one call, so it is cleared again after
	// the loop.
	WaveCodec::OggBlockObserver = &RecordBlock;
	// Blocks hold at most 4096 frames: 5000 splits into 4096 and 904. The closing 0 tells the
	// Vorbis encoder that the input has ended, and it must come even when 8192 fills two blocks
	// exactly.
	for (const auto& [frames, blocks] : { std::pair{ 5000u, std::vector<int32>{ 4096, 904, 0 } },
			 std::pair{ 8192u, std::vector<int32>{ 4096, 4096, 0 } } })
	{
		g_blocks.clear();
		const Wave w = Tone(1000.0, double(frames) / 22050.0, 22050);
		ASSERT_EQ(w.size(), frames);
		MemoryWriter writer;
		ASSERT_TRUE(WaveCodec::EncodeOgg(w, writer, 60));
		EXPECT_EQ(g_blocks, blocks);
		MemoryReader encoded = writer.retrieve();
		const Wave back = WaveCodec::DecodeOgg(encoded);
		EXPECT_EQ(back.size(), frames);
		EXPECT_EQ(back.samplingRate(), 22050u);
		// The samples change in lossy coding, so the pitch is compared instead, within 10 Hz.
		EXPECT_NEAR(PeakFrequency(LeftOf(back), 22050.0), 1000.0, 10.0);
	}
	WaveCodec::OggBlockObserver = nullptr;
	// Quality 0 maps to -0.1, the lowest that Vorbis takes, and 60 maps to 0.6.
	EXPECT_FLOAT_EQ(WaveCodec::OggBaseQuality(0), -0.1f);
	EXPECT_FLOAT_EQ(WaveCodec::OggBaseQuality(60), 0.6f);
}

TEST(Ogg, ChannelsRateAndDamagedStreams)
{
	const Wave mono = DecodeOggBytes(OggStream(1, 8000, 3000));
	ASSERT_EQ(mono.size(), 3000u);
	for (const WaveSample& s : mono)
		ASSERT_EQ(s.left, s.right);
	// Other channel counts are refused with a line saying so.
	for (const int channels : { 3, 255 })
	{
		LogCapture log;
		EXPECT_TRUE(DecodeOggBytes(OggStream(channels, 8000, 300)).isEmpty()) << channels;
		EXPECT_EQ(log.texts().size(), 1u);
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "Ogg Vorbis: 対応していないチャンネル数です (" + std::to_string(channels) + ")。"));
	}
	const Wave slow = DecodeOggBytes(OggStream(2, 3000, 1000));
	// The rate is raised to the lowest one a Wave allows, but the samples are not converted: all
	// 1000 stay.
	EXPECT_EQ(slow.samplingRate(), 4000u);
	EXPECT_EQ(slow.size(), 1000u);

	// Truncated and corrupted streams never read out of bounds; truncation keeps what decoded.
	const Bytes good = OggStream(2, 8000, 8000);
	// A single missing byte is enough to lose frames, because an Ogg page is accepted as a whole
	// or not at all.
	for (std::size_t n : { std::size_t(0), std::size_t(30), good.size() / 3, good.size() - 1 })
		EXPECT_LT(DecodeOggBytes(Bytes(good.begin(), good.begin() + n)).size(), 8000u);
	Bytes corrupt = good;
	// Every seventh byte of the second half is changed, so the start of the stream stays intact
	// and decoding gets under way before it meets the damage.
	for (std::size_t i = corrupt.size() / 2; i < corrupt.size(); i += 7)
		corrupt[i] ^= 0x5A;
	EXPECT_LE(DecodeOggBytes(corrupt).size(), 8000u);
	// A reader with nothing behind it must give an empty wave too.
	MemoryReader closed;
	EXPECT_TRUE(WaveCodec::DecodeOgg(closed).isEmpty());
}
