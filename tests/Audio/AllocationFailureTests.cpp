// Waves loaded and saved and sounds made when allocations fail: this program replaces the global allocation
// functions.
#include <gtest/gtest.h>
#include <filesystem>
#include <optional>
#include <set>
#include <Engine/Audio/CXAudio28.hpp>
#include <Engine/Audio/Sound.hpp>
#include "AudioTestSupport.hpp"
#include "Core/CoreTestSupport.hpp"
#include "support/AllocationSweep.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	const std::set<std::string> Known = { "a.wav", "kept.wav", "a.ogg", "kept.ogg" };

	class AudioAllocations : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			engine.emplace(std::vector<std::string>{ "zero" });
			ASSERT_TRUE(engine->logger().init());
			auto* sound = static_cast<CXAudio28*>(TovelEngine::GetSound());
			sound->useOfflineMixer(48000);
			ASSERT_TRUE(sound->init());
		}
		void TearDown() override { engine.reset(); }

		std::optional<coretest::LoggedEngine> engine;
		TempFolder folder;
		const Wave tone = Tone(440.0, 0.25, 48000);
	};
}

// A load, a save or a sound that memory cannot hold fails with a line naming the file or the length, nothing
// escapes, and a failed save keeps the file it was to replace.
TEST_F(AudioAllocations, LoadsSavesAndSoundsFailWithoutThrowing)
{
	const Wave older = Tone(220.0, 0.1, 48000);
	std::vector<AllocationSweep> sweeps;
	for (const char* extension : { "wav", "ogg" })
	{
		const std::string name = std::string("a.") + extension, kept = std::string("kept.") + extension;
		const String path = folder.path(name), keptPath = folder.path(kept);
		ASSERT_TRUE(tone.save(path)) << name;
		ASSERT_TRUE(older.save(keptPath)) << kept;
		const std::size_t frames = Wave(path).size(), olderFrames = Wave(keptPath).size();
		// libvorbis reads through what a malloc that failed gave it.
		const bool vorbis = std::string(extension) == "ogg";
		sweeps.emplace_back(std::string("Wave::Load of ") + name, [path, frames] { return Wave::Load(path).size() == frames; }, name);
		sweeps.back().newOnly = vorbis;
		sweeps.emplace_back(std::string("Wave::save to ") + kept, [this, keptPath] { return tone.save(keptPath); }, kept);
		sweeps.back().newOnly = vorbis;
		sweeps.back().after = [this, &older, keptPath, kept, frames, olderFrames](const std::string& run) {
			// The older sound, or the whole new one.
			const std::size_t now = Wave(keptPath).size();
			EXPECT_TRUE(now == olderFrames || now == frames) << kept << ", " << run << ": " << now << " frames";
			for (const auto& entry : std::filesystem::directory_iterator(folder.native()))
				EXPECT_TRUE(Known.count(entry.path().filename().string())) << run << ": left behind " << entry.path().filename();
			ASSERT_TRUE(older.save(keptPath));
		};
	}
	sweeps.emplace_back("Sound", [this] { return !Sound(tone).isEmpty(); }, std::to_string(tone.size()) + " サンプル");
	for (AllocationSweep& sweep : sweeps)
	{
		sweep.randomRuns = 10;
		sweep.run();
	}
}
