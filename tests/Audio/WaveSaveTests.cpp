/*
 * Saves a tone over an older file, as WAV and as Ogg: first under a file size limit, then with a
 * failing close, and last undisturbed. Both failures must log one line and leave the old content
 * alone in the folder; the last save must replace it and load back.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include "AudioTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	std::set<std::string> FilesIn(const TempFolder& folder)
	{
		std::set<std::string> names;
		for (const auto& e : std::filesystem::directory_iterator(folder.native()))
			names.insert(e.path().filename().string());
		return names;
	}

	// Builds the reason with strerror, so the expected text follows the system's own wording.
	std::string SaveFailure(const TempFolder& folder, const std::string& name, const char* step, int error)
	{
		return "ファイル \"" + folder.native(name) + "\" を保存できませんでした (" + step + ": " + std::strerror(error) + ")";
	}
}

TEST(WaveSave, AFailedSaveKeepsTheOlderFileAndNamesIt)
{
	// Five seconds take far more than the full disk below holds, in either format.
	const Wave tone = Tone(440.0, 5.0, 44100);
	for (const char* name : { "keep.wav", "keep.ogg" })
	{
		TempFolder folder;
		folder.write(name, "older file");
		{
			LogCapture log;
			{
				// As 16-bit stereo the tone takes 5 * 44100 * 4 = 882000 bytes, against a limit of
				// 8192.
				FileSizeLimit full(8 * 1024);
				ASSERT_TRUE(full.active());
				EXPECT_FALSE(tone.save(folder.path(name))) << name;
			}
			EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, SaveFailure(folder, name, "書き込み", EFBIG) } }))
				<< name;
		}
		{
			// The data reached the file, but the system lost it on the way to the disk.
			faulty::Scope faults;
			faulty::FailCloseOfWritten(name);
			LogCapture log;
			EXPECT_FALSE(tone.save(folder.path(name))) << name;
			EXPECT_GE(faulty::FailedCalls(), 1) << name;
			EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, SaveFailure(folder, name, "クローズ", EIO) } }))
				<< name;
		}
		EXPECT_EQ(folder.read(name), "older file") << name;
		EXPECT_EQ(FilesIn(folder), std::set<std::string>{ name }) << "no part file is left behind";

		LogCapture log;
		ASSERT_TRUE(tone.save(folder.path(name))) << name;
		EXPECT_TRUE(log.texts().empty()) << name;
		const Wave back = Wave::Load(folder.path(name));
		ASSERT_EQ(back.size(), tone.size()) << name;
		// Vorbis is lossy, so the samples are compared for WAV alone; the length must match in
		// both formats.
		if (std::string(name) == "keep.wav")
		{
			EXPECT_TRUE(std::equal(tone.begin(), tone.end(), back.begin()));
		}
		EXPECT_EQ(FilesIn(folder), std::set<std::string>{ name });
	}
}
