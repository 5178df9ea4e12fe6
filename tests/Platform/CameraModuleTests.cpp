#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <Engine/Vision/CameraSource.hpp>
#include <Platform/Library/SharedLibrary.hpp>

namespace
{
	bool Loaded(const char* name)
	{
		struct Search
		{
			const char* name;
			bool found;
		} search{ name, false };
		dl_iterate_phdr(
			[](dl_phdr_info* info, size_t, void* data) {
				auto* s = static_cast<Search*>(data);
				if (info->dlpi_name && std::string(info->dlpi_name).find(s->name) != std::string::npos)
					s->found = true;
				return 0;
			},
			&search);
		return search.found;
	}

	// The capture library and the codecs it brings stay out of the process until a camera is opened (as the MIDI
	// synthesiser does until MIDI output is); a missing module is a camera that does not open, and a later open
	// still finds the module once it is there.
	TEST(CameraModule, CaptureLibraryLoadsOnFirstOpen)
	{
		for (const char* library : { "libopencv_videoio", "libopencv_imgcodecs", "libgdal", "libtovel_camera", "libfluidsynth" })
			EXPECT_FALSE(Loaded(library)) << library << " is loaded at start";
		const auto camera = tvl::CreateSystemCameraSource();
		ASSERT_NE(camera, nullptr);
		EXPECT_FALSE(Loaded("libopencv_videoio"));

		tvl::platform::OverrideLibrary(tvl::platform::CameraModuleName, "engine/dll/camera/missing.so");
		EXPECT_FALSE(camera->open(0));
		EXPECT_FALSE(camera->isOpened());
		cv::Mat frame;
		EXPECT_FALSE(camera->read(frame));
		EXPECT_FALSE(Loaded("libopencv_videoio"));

		tvl::platform::OverrideLibrary(tvl::platform::CameraModuleName, "");
		// No camera has this number: the open fails, but only after the module is loaded.
		EXPECT_FALSE(camera->open(97));
		EXPECT_TRUE(Loaded("libtovel_camera"));
		EXPECT_TRUE(Loaded("libopencv_videoio"));
		camera->release();
	}
}
