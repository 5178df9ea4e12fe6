#include "D3D11Core.hpp"
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include "CaptureRecorder.hpp"
#include "ScreenshotWriter.hpp"
#include "GraphicsLinks.hpp"
#include "../Audio/VideoWriter.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/DateTime.hpp"
#include "../Foundation/FileReplacement.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/NativePath.hpp"
#include "../Foundation/Time.hpp"
#include "../Image/GIFEncoder.hpp"
#include "../Image/Image.hpp"
#include "../Window/ITovelWindow.hpp"
#include "../Core/TovelEngine.hpp"
#include "../../Platform/File/File.hpp"

namespace tvl
{
	namespace
	{
		// Frames a recording may hold, waiting or being written, before it drops the next: enough to ride out a
		// slow frame of the encoder, few enough that a recording that cannot keep up falls behind by little.
		constexpr std::size_t VideoDepth = 3;
		constexpr std::size_t GIFDepth = 2;
		// Screenshots waiting to be written; a program asking for more at once waits for room.
		constexpr std::size_t ScreenshotDepth = 4;

		void SaveScreenshot(const Image& picture, const String& path)
		{
			if (!picture.save(path))
				Log(LogLevel::Error, u"D3D11SwapChain::present() : スクリーンショット \"", path, u"\" を保存できませんでした。");
			D3D11SwapChain::ReleaseCapturePath(path);
		}

		// The capture itself, or scaled (nearest) into scratch when a recording has another size.
		const Image& AtSize(const Image& capture, Image& scratch, const Size& size)
		{
			if (int32(capture.width()) == size.width && int32(capture.height()) == size.height)
				return capture;
			ImageProcessing::Resize(capture, scratch, size.width, size.height, Interpolation::Nearest);
			return scratch;
		}

		// What a GIF recording's thread writes with.
		struct GIFFile
		{
			// The recording takes the path when it ends whole; until then a file there stays as it was. The encoder
			// writes into the part file's own writer, whose failures are logged under the recording's name.
			std::unique_ptr<detail::FileReplacement> file;
			GIFEncoder encoder;
			Size size;
			Image frame;
		};

		struct VideoFile
		{
			VideoWriter writer;
			Size size;
			Image frame;
		};
	}

	struct D3D11SwapChain::Capture
	{
		CapturePool pool;
		// The last picture read back, shared with the recordings that take it.
		std::shared_ptr<Image> latest;
		// What getCapturedScreen hands out: a copy of latest made when asked for, so that the reference it gives
		// stays valid whatever the recordings do with theirs.
		Image capture;
		bool captureCurrent = false;

		// The video player's picture on its way into the back buffer.
		gpu::TexturePtr videoUpload;

		std::unique_ptr<CaptureRecorder> gif;
		// The clock's reading at the last GIF frame handed over; empty until the first one.
		Optional<uint32> gifLastFrame;

		std::unique_ptr<CaptureRecorder> video;
		// The clock's reading at the first recorded frame: frames keep the times they were shown at, whatever the
		// present rate is.
		Optional<uint32> videoStart;

		// Recordings that have ended and are still finishing their files.
		std::vector<std::unique_ptr<CaptureRecorder>> ending;

		// Encodes and writes the screenshots beside the frame; gives back the names of those it could not write.
		ScreenshotWriter screenshots{ ScreenshotDepth, SaveScreenshot };

		// Lets the recordings that have finished their files go.
		void reap()
		{
			std::erase_if(ending, [](const std::unique_ptr<CaptureRecorder>& r) { return r->finished(); });
		}
	};

	D3D11SwapChain::D3D11SwapChain() : m_clock([] { return Time::GetMilliseconds(); }), m_capture(std::make_unique<Capture>()) {}

	D3D11SwapChain::~D3D11SwapChain()
	{
		// The files of recordings still running are finished, not lost.
		endGIFRecording();
		endVideoRecording();
		waitForRecordings();
		requestScreenshot(none);
		leaveFullscreen();
		m_captureTexture.reset();
		m_chain.reset();
	}

	String D3D11SwapChain::DefaultCapturePath(const String& extension)
	{
		// The initial folder already ends with a separator.
		String folder = FileSystem::InitialPath();
		if (!folder.empty() && folder.back() != u'/')
			folder += u"/";
		return folder + u"Screenshot/" + DateTime::Now().format(u"yyyyMMdd-HHmmss-SSS") + extension;
	}

	namespace
	{
		// The names ClaimCapturePath made that no capture has filled yet.
		struct ClaimedNames
		{
			std::mutex mutex;
			std::set<String> paths;
		};

		ClaimedNames& Claimed()
		{
			static ClaimedNames claimed;
			return claimed;
		}

		// Enough for every capture of one millisecond; a name beyond it would only come from a folder filled on purpose.
		constexpr int32 MaxCaptureNameTries = 1000;
	}

	String D3D11SwapChain::ClaimCapturePath(const String& extension)
	{
		return ClaimFreePath(DefaultCapturePath(extension));
	}

	String D3D11SwapChain::ClaimFreePath(const String& first)
	{
		FileSystem::CreateParentDirectories(first);
		// The number goes before the file name's extension, not before a dot in a folder's name.
		const std::size_t slash = first.find_last_of(u"/\\");
		const std::size_t dot = first.rfind(u'.');
		const std::size_t end = dot != String::npos && (slash == String::npos || dot > slash + 1) ? dot : first.size();
		const String stem(first.substr(0, end)), extension(first.substr(end));
		for (int32 n = 1; n <= MaxCaptureNameTries; ++n)
		{
			const String path = n == 1 ? first : stem + Format(u"_", n) + extension;
			const int file = platform::OpenFile(detail::NativePath(path), platform::FileAccess::WriteNew);
			if (file != platform::InvalidFile)
			{
				platform::CloseFile(file);
				std::lock_guard lock(Claimed().mutex);
				Claimed().paths.insert(path);
				return path;
			}
			// Any other refusal (no folder, no permission) is the writer's to meet and to log under the name.
			if (errno != EEXIST)
				return path;
		}
		Log(LogLevel::Fail, u"キャプチャーの名前 \"", first, u"\" とその後の ", MaxCaptureNameTries - 1, u" 個の名前は、どれもファイルが使っています。");
		return String();
	}

	void D3D11SwapChain::ReleaseCapturePath(const String& path)
	{
		{
			std::lock_guard lock(Claimed().mutex);
			if (Claimed().paths.erase(path) == 0)
				return;
		}
		// Still the empty file that held the name: the capture wrote nothing there.
		if (FileSystem::Size(path) == 0)
			FileSystem::Remove(path, false);
	}

	void D3D11SwapChain::leaveFullscreen()
	{
		if (m_chain && m_fullscreen)
		{
			gpu::SetWindowFullscreen(m_window, false, gpu::DisplayMode{});
			m_fullscreen = false;
		}
	}

	bool D3D11SwapChain::init(gpu::Device& device, const Size& size, WindowHandle window, bool windowed)
	{
		m_device = &device;
		m_context = &device.immediateContext();
		m_window = window;

		const AdapterEntry adapter{ Unicode::FromUTF8(device.backend().rendererName()), 0, 0, 0 };
		Log(LogLevel::Info, u"使用するグラフィックスアダプター: ", adapter.description, u" (VRAM ", FormatDataSize(0), u" System ", FormatDataSize(0),
			u" Shared ", FormatDataSize(0), u")");

		if (window)
			m_modes = gpu::GetDisplayModes(window);
		else
			Log(LogLevel::Fail, u"failed: EnumOutputs");

		m_chain = std::make_unique<gpu::SwapChain>(device, window, uint32(std::max(1, size.width)), uint32(std::max(1, size.height)));
		if (!m_chain->valid())
		{
			m_chain.reset();
			Log(LogLevel::Fail, u"スワップチェーンの作成に失敗しました。");
			return false;
		}

		if (!windowed)
		{
			const Optional<gpu::DisplayMode> mode = findMode(size);
			gpu::ConfineCursor(window, uint32(size.width), uint32(size.height));
			if (!gpu::SetWindowFullscreen(window, true, mode ? *mode : gpu::DisplayMode{ uint32(size.width), uint32(size.height) }))
			{
				Log(LogLevel::Fail, u"failed : m_swapChain->GetDesc()");
				return false;
			}
			m_fullscreen = true;
			if (!m_chain->resizeBuffers(uint32(size.width), uint32(size.height)))
			{
				Log(LogLevel::Fail, u"failed : m_swapChain->ResizeBuffers()");
				return false;
			}
		}

		m_screenshotKey = graphics::ConfigBool(u"Window.bSaveScreenshot", true);
		m_videoKey = graphics::ConfigBool(u"Window.bSaveVideo", true);
		return true;
	}

	Optional<gpu::DisplayMode> D3D11SwapChain::findMode(const Size& size) const
	{
		Optional<gpu::DisplayMode> best;
		double bestScore = 9999.9;
		for (const gpu::DisplayMode& m : m_modes)
		{
			if (int32(m.width) != size.width || int32(m.height) != size.height)
				continue;
			const double rate = double(m.refreshNumerator) / double(std::max(1u, m.refreshDenominator));
			const double penalty = m.scaling == 2 ? 0.0 : (m.scaling == 1 ? 0.0002 : 0.0001);
			const double score = std::abs(60.0 - rate) + penalty;
			if (score < bestScore)
			{
				bestScore = score;
				best = m;
			}
		}
		return best;
	}

	std::vector<Size> D3D11SwapChain::getFullscreenResolutions() const
	{
		std::vector<Size> sizes;
		for (const gpu::DisplayMode& m : m_modes)
		{
			const double rate = double(m.refreshNumerator) / double(std::max(1u, m.refreshDenominator));
			if (std::abs(60.0 - rate) >= 2.0)
				continue;
			const Size s{ int32(m.width), int32(m.height) };
			if (sizes.empty() || !(sizes.back() == s))
				sizes.push_back(s);
		}
		return sizes;
	}

	bool D3D11SwapChain::changeScreenMode(bool fullscreen, const Size& size, const gpu::DisplayMode& mode)
	{
		if (!m_chain)
			return false;
		if (!fullscreen && !gpu::ResizeWindow(m_window, mode.width, mode.height) && m_window)
		{
			Log(LogLevel::Fail, u"D3D11SwapChain::changeScreenMode : failed : m_swapChain->ResizeTarget()");
			return false;
		}
		if (!gpu::SetWindowFullscreen(m_window, fullscreen, mode) && m_window)
		{
			Log(LogLevel::Fail, u"D3D11SwapChain::changeScreenMode : failed : m_swapChain->SetFullscreenState()");
			return false;
		}
		m_fullscreen = fullscreen;
		if (!m_chain->resizeBuffers(uint32(size.width), uint32(size.height)))
		{
			Log(LogLevel::Fail, u"D3D11SwapChain::optimizeBuffer : failed : m_swapChain->ResizeBuffers");
			return false;
		}
		return true;
	}

	bool D3D11SwapChain::resizeTarget(const Size& size)
	{
		if (!m_chain)
		{
			Log(LogLevel::Fail, u"Core11SwapChain::resizeTarget() : m_swapChain->GetDesc() failed.");
			return false;
		}
		if (m_window && !m_fullscreen && !gpu::ResizeWindow(m_window, uint32(size.width), uint32(size.height)))
		{
			Log(LogLevel::Fail, u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeTarget() failed.");
			return false;
		}
		if (!m_chain->resizeBuffers(uint32(size.width), uint32(size.height)))
		{
			Log(LogLevel::Fail, u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeBuffers() failed.");
			return false;
		}
		return true;
	}

	bool D3D11SwapChain::captureScreen()
	{
		if (!m_chain || !m_device)
			return false;
		const Size bufferSize{ int32(m_chain->width()), int32(m_chain->height()) };
		if (!m_captureTexture || !(m_captureSize == bufferSize))
		{
			m_captureTexture.reset();
			gpu::Texture2DDesc desc;
			desc.width = m_chain->width();
			desc.height = m_chain->height();
			desc.format = m_chain->format();
			desc.usage = gpu::Usage::Staging;
			desc.cpuRead = true;
			m_captureTexture = m_device->CreateTexture2D(desc, nullptr);
			if (!m_captureTexture)
			{
				Log(LogLevel::Fail, u"Core11SwapChain::captureScreen() : m_device->CreateTexture2D() failed.");
				return false;
			}
			m_captureSize = bufferSize;
		}
		gpu::TexturePtr buffer = m_chain->getBuffer();
		if (!buffer)
			return false;
		m_context->CopyResource(m_captureTexture, buffer);

		void* data = nullptr;
		uint32 pitch = 0;
		if (!m_context->Map(m_captureTexture, gpu::MapMode::Read, false, data, pitch))
		{
			Log(LogLevel::Fail, u"Core11SwapChain::captureScreen() : m_context->Map) failed.");
			return false;
		}
		const std::shared_ptr<Image> picture = m_capture->pool.take();
		if (picture)
			picture->resize(uint32(bufferSize.width), uint32(bufferSize.height));
		if (!picture || picture->isEmpty())
		{
			// Larger than an image can be, or no memory for it.
			m_context->Unmap(m_captureTexture);
			return false;
		}
		const std::size_t rowBytes = std::size_t(bufferSize.width) * 4;
		if (pitch == rowBytes)
		{
			std::memcpy(picture->dataAsUint8(), data, rowBytes * bufferSize.height);
		}
		else
		{
			for (int32 y = 0; y < bufferSize.height; ++y)
				std::memcpy(picture->dataAsUint8() + std::size_t(y) * rowBytes, static_cast<const uint8*>(data) + std::size_t(y) * pitch, rowBytes);
		}
		m_context->Unmap(m_captureTexture);
		m_capture->latest = picture;
		m_capture->captureCurrent = false;
		m_newCapture = true;
		return true;
	}

	bool D3D11SwapChain::presentVideoFrame(const Image& picture, const Point& at)
	{
		if (!m_chain || !m_device || picture.isEmpty())
			return false;
		gpu::TexturePtr& upload = m_capture->videoUpload;
		if (!upload || upload->desc.width != picture.width() || upload->desc.height != picture.height())
		{
			gpu::Texture2DDesc desc;
			desc.width = picture.width();
			desc.height = picture.height();
			desc.format = m_chain->format();
			desc.usage = gpu::Usage::Staging;
			desc.cpuWrite = true;
			upload = m_device->CreateTexture2D(desc, nullptr);
			if (!upload)
				return false;
		}
		void* data = nullptr;
		uint32 pitch = 0;
		if (!m_context->Map(upload, gpu::MapMode::Write, false, data, pitch))
			return false;
		const std::size_t rowBytes = std::size_t(picture.width()) * 4;
		for (uint32 y = 0; y < picture.height(); ++y)
			std::memcpy(static_cast<uint8*>(data) + std::size_t(y) * pitch, picture.dataAsUint8() + y * rowBytes, rowBytes);
		m_context->Unmap(upload);

		// A region partly left of or above the window shows its visible part.
		const gpu::Box box{ uint32(std::max(0, -at.x)), uint32(std::max(0, -at.y)), picture.width(), picture.height() };
		if (box.left < box.right && box.top < box.bottom)
			m_context->CopySubresourceRegion(m_chain->getBuffer(), uint32(std::max(0, at.x)), uint32(std::max(0, at.y)), upload, &box);
		return present();
	}

	bool D3D11SwapChain::present()
	{
		if (!m_chain)
		{
			Log(LogLevel::Error, u"D3D11SwapChain::present() : m_swapChain->Present() Failed");
			return false;
		}
		m_newCapture = false;
		if (!m_keysTaken)
			takeCaptureKeys();
		m_keysTaken = false;

		Capture& c = *m_capture;
		c.reap();
		if (!c.gif && !c.video)
			c.pool.trim(1);
		const uint32 now = m_clock();
		const uint32 elapsed = c.gifLastFrame ? now - *c.gifLastFrame : 60;
		const bool gifDue = c.gif && elapsed >= 60;
		// A recording with no room drops the frame rather than have it read back; a GIF tries again next frame.
		const bool gifTakes = gifDue && c.gif->hasRoom();
		const bool videoDue = c.video != nullptr;
		const bool videoTakes = videoDue && c.video->hasRoom();
		// The frame is read before the swap: past it the back buffer holds nothing defined.
		const bool captured = (m_pendingScreenshot || gifTakes || videoTakes) && captureScreen();

		const gpu::SwapChain::PresentResult result = m_chain->present(m_vsync ? 1 : 0);
		m_shown = result == gpu::SwapChain::PresentResult::Ok;
		if (result == gpu::SwapChain::PresentResult::Failed)
		{
			Log(LogLevel::Error, u"D3D11SwapChain::present() : m_swapChain->Present() Failed");
			return false;
		}
		if (result == gpu::SwapChain::PresentResult::Occluded)
			std::this_thread::sleep_for(std::chrono::milliseconds(13));
		if (videoDue && !videoTakes)
			c.video->drop();
		if (gifDue && !gifTakes)
			c.gif->drop();
		if (!captured)
			return true;

		if (m_pendingScreenshot)
		{
			const String path = *m_pendingScreenshot;
			m_pendingScreenshot.reset();
			if (!path.empty())
				c.screenshots.hand(c.latest, path);
		}
		if (videoTakes)
		{
			if (!c.videoStart)
				c.videoStart = now;
			c.video->hand(c.latest, now - *c.videoStart);
		}
		if (gifTakes)
		{
			c.gifLastFrame = now;
			c.gif->hand(c.latest, std::min<uint32>(65535, elapsed / 10 + uint32(graphics::RandomInt(0, 1))));
		}
		return true;
	}

	void D3D11SwapChain::takeCaptureKeys()
	{
		m_keysTaken = true;
		if (!m_chain || !m_screenshotKey)
			return;
		const KeyRequests keys = CaptureKeyRequests(m_screenshotKey, m_videoKey, graphics::PrintScreenClicked(), graphics::ControlPressed());
		if (keys.screenshot)
			requestScreenshot(ClaimCapturePath(u".png"));
		if (keys.toggleVideo && isVideoRecording())
			endVideoRecording();
		else if (keys.toggleVideo)
		{
			Size clientSize{ int32(m_chain->width()), int32(m_chain->height()) };
			if (TovelEngine::Exists() && TovelEngine::GetWindow())
				clientSize = TovelEngine::GetWindow()->getState().clientSize;
			const String path = ClaimCapturePath(u".mp4");
			if (!beginVideoRecording(path, clientSize))
				ReleaseCapturePath(path);
		}
	}

	bool D3D11SwapChain::gifFrameDue(uint32 now) const
	{
		const Capture& c = *m_capture;
		// An interval on the tick is the unsigned difference of two readings: right across its wrap.
		return c.gif && (!c.gifLastFrame || now - *c.gifLastFrame >= 60) && c.gif->hasRoom();
	}

	bool D3D11SwapChain::readsNextFrame() const
	{
		return readsFrameAlpha() || (m_capture->video && m_capture->video->hasRoom());
	}

	bool D3D11SwapChain::readsFrameAlpha() const
	{
		// A GIF keeps pixels of alpha below 1 transparent; video frames have no alpha.
		return m_pendingScreenshot.has_value() || gifFrameDue(m_clock());
	}

	bool D3D11SwapChain::keepShownFrame()
	{
		if (!m_chain)
			return false;
		m_newCapture = false;
		m_keysTaken = false;
		m_chain->waitForRefresh(m_vsync ? 1 : 0);
		return true;
	}

	D3D11SwapChain::KeyRequests D3D11SwapChain::CaptureKeyRequests(bool screenshotKey, bool videoKey, bool printScreenClicked, bool controlPressed)
	{
		KeyRequests requests;
		if (!screenshotKey || !printScreenClicked)
			return requests;
		requests.screenshot = !controlPressed;
		requests.toggleVideo = videoKey && controlPressed;
		return requests;
	}

	void D3D11SwapChain::requestScreenshot(const Optional<String>& path)
	{
		// A request it replaces gives back the name it may have claimed.
		if (m_pendingScreenshot && (!path || *path != *m_pendingScreenshot))
			ReleaseCapturePath(*m_pendingScreenshot);
		m_pendingScreenshot = path;
	}

	const Image& D3D11SwapChain::getCapturedScreen()
	{
		Capture& c = *m_capture;
		m_newCapture = false;
		if (!c.captureCurrent && c.latest)
		{
			c.capture = *c.latest;
			c.captureCurrent = true;
		}
		return c.capture;
	}

	bool D3D11SwapChain::isGIFRecording() const
	{
		return m_capture->gif != nullptr;
	}

	bool D3D11SwapChain::beginGIFRecording(const String& path, const Size& size)
	{
		Capture& c = *m_capture;
		// GIF sides are 16-bit; the frames are scaled images.
		if (c.gif || size.width < 1 || size.height < 1 || size.width > int32(Image::MaxSide) || size.height > int32(Image::MaxSide))
			return false;
		c.reap();
		auto file = std::make_shared<GIFFile>();
		file->size = size;
		const auto open = [&] {
			file->file = std::make_unique<detail::FileReplacement>(path);
			if (!file->file->isOpen())
				return false;
			file->encoder = GIFEncoder(&file->file->writer());
			// Without a trailer and a commit the part file goes with the state.
			return file->encoder.begin(uint32(size.width), uint32(size.height), 6, 8, true);
		};
		auto write = [file](const Image& picture, uint32 delay) {
			const Image& frame = AtSize(picture, file->frame, file->size);
			if (int32(frame.width()) != file->size.width || int32(frame.height()) != file->size.height)
				return true;
			if (file->encoder.writeFrame(frame.dataAsUint8(), frame.width(), frame.height(), uint16(delay), 2, 8, false))
				return true;
			// Told at once, not when the recording ends: the file can no longer be completed.
			file->file->discard();
			return false;
		};
		auto finish = [file](bool whole) {
			// A failed commit, or a trailer that could not be written, logs its line naming the file.
			if (whole && file->encoder.end())
				file->file->commit();
			file->encoder = GIFEncoder();
			file->file.reset();
		};
		auto recorder = std::make_unique<CaptureRecorder>(path, GIFDepth, std::move(write), std::move(finish));
		if (!recorder->start(open))
			return false;
		c.gif = std::move(recorder);
		c.gifLastFrame.reset();
		return true;
	}

	void D3D11SwapChain::endGIFRecording()
	{
		Capture& c = *m_capture;
		if (!c.gif)
			return;
		// The trailer and the commit are the recording's thread's to write.
		c.gif->end();
		c.ending.push_back(std::move(c.gif));
		c.gifLastFrame.reset();
	}

	bool D3D11SwapChain::beginVideoRecording(const String& path, const Size& size)
	{
		Capture& c = *m_capture;
		if (c.video || size.width < 1 || size.height < 1)
			return false;
		c.reap();
		auto file = std::make_shared<VideoFile>();
		file->size = size;
		// The writer's own failures are logged and keep it from writing later frames: its results need no look.
		auto write = [file](const Image& picture, uint32 ms) {
			file->writer.writeFrame(AtSize(picture, file->frame, file->size), int64(ms) * 10000);
			return true;
		};
		auto finish = [file, path](bool) {
			file->writer.close();
			ReleaseCapturePath(path);
		};
		auto recorder = std::make_unique<CaptureRecorder>(path, VideoDepth, std::move(write), std::move(finish));
		// A renderer on the CPU draws on every core: the encoder then takes one, the recording's own thread, and a
		// frame it has no time for is dropped. Beside a GPU the cores are free for as many threads as it takes,
		// which it makes on the recording's thread, at that thread's priority.
		const uint32 threads = m_device && m_device->backend().software() ? 1 : 0;
		if (!recorder->start([&] { return file->writer.open(path, size, VideoCodec::H264, VideoFrameRate{ 1, 60 }, threads); }))
			return false;
		c.video = std::move(recorder);
		c.videoStart.reset();
		return true;
	}

	void D3D11SwapChain::endVideoRecording()
	{
		Capture& c = *m_capture;
		if (!c.video)
			return;
		// Closing the file (what the encoder still holds, the index) is the recording's thread's work.
		c.video->end();
		c.ending.push_back(std::move(c.video));
	}

	bool D3D11SwapChain::isVideoRecording() const
	{
		return m_capture->video != nullptr;
	}

	void D3D11SwapChain::waitForRecordings()
	{
		Capture& c = *m_capture;
		for (CaptureRecorder* r : { c.gif.get(), c.video.get() })
		{
			if (r)
				r->waitUntilIdle();
		}
		for (const std::unique_ptr<CaptureRecorder>& r : c.ending)
			r->wait();
		c.ending.clear();
		c.screenshots.finish();
	}
}
