#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include <Engine/Vision/MarkerDetector.hpp>
#include "support/Libraries.hpp"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
	// Object detection, markers and poses, GTK's dialogs and clipboard, and the shader compiler live in the engine's
	// modules: a program on the engine does not name their libraries, and they are not in the process until something
	// uses them.
	TEST(EngineModules, VisionAndDesktopLibrariesAreNotNeededAtLoad)
	{
		const char* lazy[] = { "libopencv_objdetect", "libopencv_calib3d", "libopencv_aruco", "libopencv_dnn", "libgtk-3", "libgdk-3",
			"libspirv-cross" };
		// Some of the engine's vision code in this program, so that the link keeps its library whatever the linker's
		// settings.
		EXPECT_FALSE(tvl::CameraParameters().isValid());
		std::vector<std::string> programs = { "/proc/self/exe" };
		// The game, where this build has it (the tests run from its folder).
		if (std::filesystem::exists("Flipdisc+"))
			programs.push_back("Flipdisc+");
		for (const std::string& program : programs)
		{
			SCOPED_TRACE(program);
			const std::vector<std::string> needed = tvl::test::NeededLibraries(program);
			// What the engine still links itself.
			ASSERT_THAT(needed, Contains(HasSubstr("libopencv_core")));
			for (const char* library : lazy)
				EXPECT_THAT(needed, Not(Contains(HasSubstr(library))));
		}
		for (const char* library : lazy)
			EXPECT_FALSE(tvl::test::LibraryLoaded(library)) << library << " is loaded at start";

		// The modules in the program's folder carry them.
		const std::vector<std::string> vision = tvl::test::NeededLibraries("engine/dll/vision/libtovel_vision.so");
		for (const char* library : { "libopencv_objdetect", "libopencv_calib3d", "libopencv_aruco" })
			EXPECT_THAT(vision, Contains(HasSubstr(library)));
		EXPECT_THAT(tvl::test::NeededLibraries("engine/dll/desktop/libtovel_desktop.so"), Contains(HasSubstr("libgtk-3")));
		EXPECT_THAT(tvl::test::NeededLibraries("engine/dll/shader/libtovel_shader.so"), Contains(HasSubstr("libspirv-cross")));
	}
}
