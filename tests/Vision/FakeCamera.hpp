#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <Engine/Core/ITovelNotifier.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Vision/CWebcam.hpp>

namespace tvl::visiontest
{
	// What a fake camera was asked, and what it serves.
	struct CameraScript
	{
		std::mutex mutex;
		// Answers of successive open calls; once used up, the last one repeats.
		std::vector<bool> opens{ true };
		int openCalls = 0;
		int releases = 0;
		std::vector<std::pair<int32, double>> sets;
		// The frame of each read by its number; an empty frame is a failed read.
		std::function<cv::Mat(int)> frame = [](int) { return cv::Mat(480, 640, CV_8UC3, cv::Scalar(30, 20, 10)); };
		std::atomic<int> reads{ 0 };
	};

	class FakeCamera final : public ICameraSource
	{
	public:
		explicit FakeCamera(std::shared_ptr<CameraScript> script) : m_script(std::move(script)) {}

		bool open(int32) override
		{
			std::lock_guard lock(m_script->mutex);
			const std::size_t i = std::min<std::size_t>(std::size_t(m_script->openCalls++), m_script->opens.size() - 1);
			m_open = m_script->opens[i];
			return m_open;
		}
		bool isOpened() const override { return m_open; }
		bool set(int32 property, double value) override
		{
			std::lock_guard lock(m_script->mutex);
			m_script->sets.emplace_back(property, value);
			return true;
		}
		bool read(cv::Mat& frame) override
		{
			// A camera's read blocks until its next frame.
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
			const int n = m_script->reads.fetch_add(1);
			std::function<cv::Mat(int)> make;
			{
				std::lock_guard lock(m_script->mutex);
				make = m_script->frame;
			}
			frame = make(n);
			return !frame.empty();
		}
		void release() override
		{
			std::lock_guard lock(m_script->mutex);
			++m_script->releases;
			m_open = false;
		}

	private:
		std::shared_ptr<CameraScript> m_script;
		bool m_open = false;
	};

	// The permission dialog as shown; the test pushes its buttons.
	struct DialogScript
	{
		std::vector<PermissionQuestion> shown;
		Optional<bool> push;
		bool open = false;
	};

	class FakeDialog final : public IPermissionDialog
	{
	public:
		explicit FakeDialog(std::shared_ptr<DialogScript> script) : m_script(std::move(script)) { m_script->open = true; }
		~FakeDialog() override { m_script->open = false; }
		Optional<bool> pushed() override
		{
			Optional<bool> answer = m_script->push;
			m_script->push.reset();
			return answer;
		}

	private:
		std::shared_ptr<DialogScript> m_script;
	};

	// Serves the mailbox as the window thread does, while it lives.
	class WindowThread
	{
	public:
		WindowThread()
			: m_thread([this] {
				  while (!m_stop.load())
				  {
					  ServiceNotifierRequest();
					  std::this_thread::sleep_for(std::chrono::milliseconds(1));
				  }
			  })
		{
		}
		~WindowThread()
		{
			m_stop.store(true);
			m_thread.join();
		}

	private:
		std::atomic<bool> m_stop{ false };
		std::thread m_thread;
	};

	// The engine's webcam with a fake camera and dialog.
	inline CWebcam& FakeWebcam(const std::shared_ptr<CameraScript>& camera, const std::shared_ptr<DialogScript>& dialog)
	{
		auto& webcam = *static_cast<CWebcam*>(TovelEngine::GetWebcam());
		webcam.setCameraSourceFactory([camera] { return std::make_unique<FakeCamera>(camera); });
		webcam.setPermissionDialogFactory([dialog](const PermissionQuestion& q) {
			dialog->shown.push_back(q);
			return std::make_unique<FakeDialog>(dialog);
		});
		webcam.setAdjustMilliseconds(20);
		return webcam;
	}

	// Polls until the condition holds or a minute passes (the machine may be busy).
	inline bool WaitFor(const std::function<bool()>& condition)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (!condition())
		{
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}
}
