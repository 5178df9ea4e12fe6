/*
 * Checks how splash pixels are converted to bytes, and what a splash does when its picture is
 * missing or cannot be decoded. The fixture moves the process into a temporary folder, so the
 * relative path engine/splash.png names a file the test controls. The log is captured to tell a
 * silent refusal from a reported one.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <Engine/Core/CSplash.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Image/Image.hpp>
#include "support/TestSupport.hpp"

using namespace tvl;

TEST(Splash, PicturePixelsArePremultipliedInBlueGreenRedOrder)
{
	Image picture(3, 1);
	picture.data()[0] = Color(200, 100, 50, 128);
	picture.data()[1] = Color(255, 255, 255, 255);
	picture.data()[2] = Color(255, 10, 90, 0);
	// With alpha 128, 200 becomes 200 * 128 / 255 = 100, 100 becomes 50 and 50 becomes 25, stored
	// blue first. Alpha 0 clears all colour.
	const std::vector<uint8> expected = { 25, 50, 100, 128, 255, 255, 255, 255, 0, 0, 0, 0 };
	EXPECT_EQ(PremultipliedSplashPixels(picture), expected);
}

namespace
{
	// Runs the splash from an empty folder, optionally holding an engine/splash.png with these bytes.
	class SplashFolder : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_previous = std::filesystem::current_path();
			// The process id keeps test processes running at the same time out of each other's
			// folder.
			m_folder = std::filesystem::temp_directory_path() / ("tovel-splash-" + std::to_string(getpid()));
			std::filesystem::create_directories(m_folder / "engine");
			std::filesystem::current_path(m_folder);
		}
		void TearDown() override
		{
			// Leaves the folder before it is deleted.
			std::filesystem::current_path(m_previous);
			std::filesystem::remove_all(m_folder);
		}
		void writeSplash(const std::string& bytes)
		{
			std::FILE* f = std::fopen("engine/splash.png", "wb");
			ASSERT_NE(f, nullptr);
			std::fwrite(bytes.data(), 1, bytes.size(), f);
			std::fclose(f);
		}

		std::filesystem::path m_previous, m_folder;
	};
}

TEST_F(SplashFolder, NoPictureMeansNoSplash)
{
	TovelEngine engine;
	test::LogCapture log;
	CSplash splash;
	EXPECT_FALSE(splash.init());
	splash.present(0, 255);
	splash.close(false);
	EXPECT_TRUE(log.texts().empty()) << "a missing picture is not a failure";
}

TEST_F(SplashFolder, UndecodablePicturesAreRefused)
{
	TovelEngine engine;
	test::LogCapture log;
	// The length 16 is given because the bytes hold zeros, at which a plain C string would end.
	const std::string cases[] = { "not a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::string() };
	std::size_t expected = 0;
	for (const std::string& bytes : cases)
	{
		writeSplash(bytes);
		CSplash splash;
		EXPECT_FALSE(splash.init());
		splash.close(true);
		// The log outlives the loop, so the count grows by exactly one per case.
		EXPECT_EQ(log.countText(LogLevel::Fail, "スプラッシュ画像のロードに失敗しました。"), ++expected) << bytes.size() << " bytes";
	}
}
