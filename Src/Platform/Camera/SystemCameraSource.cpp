#include <memory>
#include <mutex>
#include "../../Engine/Vision/CameraSource.hpp"
#include "../Library/SharedLibrary.hpp"

namespace tvl
{
	namespace
	{
		using CreateFunction = ICameraSource* (*)();

		// The capture library brings the vision library's image-file codecs and their own libraries (GDAL, GDCM,
		// GStreamer) with it: hundreds of milliseconds and tens of megabytes at start-up. It lives in a module of
		// its own, loaded when a camera is first opened and kept loaded, as the sources it made may outlive any user.
		CreateFunction LoadCameraModule()
		{
			static std::mutex mutex;
			// Never unloaded, not even at exit: the libraries it brings (FFmpeg among them) keep globals of their own.
			static platform::SharedLibrary& module = *new platform::SharedLibrary;
			static CreateFunction create = nullptr;
			std::lock_guard lock(mutex);
			if (!create && module.open(platform::CameraModuleName))
			{
				create = module.function<CreateFunction>("TovelCreateVideoCaptureSource");
				if (!create)
					module.close();
			}
			return create;
		}

		// Stands for the module's camera until the first open.
		class SystemCameraSource final : public ICameraSource
		{
		public:
			bool open(int32 index) override
			{
				if (!m_source)
				{
					const CreateFunction create = LoadCameraModule();
					if (create)
						m_source.reset(create());
					if (!m_source)
						return false;
				}
				return m_source->open(index);
			}

			bool isOpened() const override { return m_source && m_source->isOpened(); }
			bool set(int32 property, double value) override { return m_source && m_source->set(property, value); }
			bool read(cv::Mat& frame) override { return m_source && m_source->read(frame); }

			void release() override
			{
				if (m_source)
					m_source->release();
			}

		private:
			std::unique_ptr<ICameraSource> m_source;
		};
	}

	std::unique_ptr<ICameraSource> CreateSystemCameraSource()
	{
		return std::make_unique<SystemCameraSource>();
	}
}
