#include "D3D11Core.hpp"
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include "GraphicsLinks.hpp"
#include "../Audio/VideoWriter.hpp"
#include "../Core/Log.hpp"
#include "../Foundation/DateTime.hpp"
#include "../Foundation/FileReplacement.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/Time.hpp"
#include "../Image/GIFEncoder.hpp"
#include "../Image/Image.hpp"
#include "../Window/ITovelWindow.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	struct D3D11SwapChain::Capture
	{
		Image capture;

		// The video player's picture on its way into the back buffer.
		gpu::TexturePtr videoUpload;

		// The recording takes the path when it ends whole; until then a file there stays as it was. The encoder
		// writes into the part file's own writer, whose failures are logged under the recording's name.
		std::unique_ptr<detail::FileReplacement> gifFile;
		// False once a write failed: the part file is gone and the frames after it are not encoded.
		bool gifWhole = true;
		Size gifSize;
		GIFEncoder gifEncoder;
		Image gifFrame;
		// The clock's reading at the last GIF frame; empty until the first one.
		Optional<uint32> gifLastFrame;
		bool gifRecording = false;

		VideoWriter videoWriter;
		Size videoSize;
		Image videoFrame;
		// The clock's reading at the first recorded frame: frames keep their real times, whatever the
		// present rate is.
		Optional<uint32> videoStart;
	};

	namespace
	{
		// The capture itself, or scaled (nearest) into scratch when a recording has another size.
		const Image& AtSize(const Image& capture, Image& scratch, const Size& size)
		{
			if (int32(capture.width()) == size.width && int32(capture.height()) == size.height)
				return capture;
			ImageProcessing::Resize(capture, scratch, size.width, size.height, Interpolation::Nearest);
			return scratch;
		}
	}

	D3D11SwapChain::D3D11SwapChain() : m_clock([] { return Time::GetMilliseconds(); }), m_capture(std::make_unique<Capture>()) {}

	D3D11SwapChain::~D3D11SwapChain()
	{
		endGIFRecording();
		endVideoRecording();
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
		Image& capture = m_capture->capture;
		capture.resize(uint32(bufferSize.width), uint32(bufferSize.height));
		if (capture.isEmpty())
		{
			// Larger than an image can be.
			m_context->Unmap(m_captureTexture);
			return false;
		}
		const std::size_t rowBytes = std::size_t(bufferSize.width) * 4;
		if (pitch == rowBytes)
		{
			std::memcpy(capture.dataAsUint8(), data, rowBytes * bufferSize.height);
		}
		else
		{
			for (int32 y = 0; y < bufferSize.height; ++y)
				std::memcpy(capture.dataAsUint8() + std::size_t(y) * rowBytes, static_cast<const uint8*>(data) + std::size_t(y) * pitch, rowBytes);
		}
		m_context->Unmap(m_captureTexture);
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
		const uint32 now = m_clock();
		const uint32 elapsed = c.gifLastFrame ? now - *c.gifLastFrame : 60;
		const bool gifDue = c.gifRecording && elapsed >= 60;
		// The frame is read before the swap: past it the back buffer holds nothing defined.
		const bool videoDue = c.videoWriter.isOpened();
		const bool captured = (m_pendingScreenshot || gifDue || videoDue) && captureScreen();

		const gpu::SwapChain::PresentResult result = m_chain->present(m_vsync ? 1 : 0);
		m_shown = result == gpu::SwapChain::PresentResult::Ok;
		if (result == gpu::SwapChain::PresentResult::Failed)
		{
			Log(LogLevel::Error, u"D3D11SwapChain::present() : m_swapChain->Present() Failed");
			return false;
		}
		if (result == gpu::SwapChain::PresentResult::Occluded)
			std::this_thread::sleep_for(std::chrono::milliseconds(13));
		if (!captured)
			return true;

		if (m_pendingScreenshot)
		{
			const String path = *m_pendingScreenshot;
			m_pendingScreenshot.reset();
			if (!c.capture.isEmpty() && !path.empty())
				saveScreenshot(path);
		}
		if (videoDue)
			writeVideoFrame(now);
		if (gifDue)
		{
			c.gifLastFrame = now;
			writeGIFFrame(elapsed);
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
			m_pendingScreenshot = DefaultCapturePath(u".png");
		if (keys.toggleVideo && isVideoRecording())
			endVideoRecording();
		else if (keys.toggleVideo)
		{
			Size clientSize{ int32(m_chain->width()), int32(m_chain->height()) };
			if (TovelEngine::Exists() && TovelEngine::GetWindow())
				clientSize = TovelEngine::GetWindow()->getState().clientSize;
			beginVideoRecording(DefaultCapturePath(u".mp4"), clientSize);
		}
	}

	bool D3D11SwapChain::readsNextFrame() const
	{
		return m_pendingScreenshot.has_value() || m_capture->gifRecording || isVideoRecording();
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

	bool D3D11SwapChain::saveScreenshot(const String& path)
	{
		if (m_capture->capture.save(path))
			return true;
		Log(LogLevel::Error, u"D3D11SwapChain::present() : スクリーンショット \"", path, u"\" を保存できませんでした。");
		return false;
	}

	void D3D11SwapChain::writeGIFFrame(uint32 elapsed)
	{
		Capture& c = *m_capture;
		const Image* frame = &AtSize(c.capture, c.gifFrame, c.gifSize);
		if (int32(frame->width()) != c.gifSize.width || int32(frame->height()) != c.gifSize.height)
			return;
		const uint16 delay = uint16(std::min<uint32>(65535, elapsed / 10 + uint32(graphics::RandomInt(0, 1))));
		if (!c.gifWhole || c.gifEncoder.writeFrame(frame->dataAsUint8(), frame->width(), frame->height(), delay, 2, 8, false))
			return;
		// Told at once, not when the recording ends: the file can no longer be completed.
		c.gifWhole = false;
		c.gifFile->discard();
	}

	void D3D11SwapChain::writeVideoFrame(uint32 now)
	{
		Capture& c = *m_capture;
		if (!c.videoStart)
			c.videoStart = now;
		c.videoWriter.writeFrame(AtSize(c.capture, c.videoFrame, c.videoSize), int64(now - *c.videoStart) * 10000);
	}

	const Image& D3D11SwapChain::getCapturedScreen()
	{
		m_newCapture = false;
		return m_capture->capture;
	}

	bool D3D11SwapChain::isGIFRecording() const
	{
		return m_capture->gifRecording;
	}

	bool D3D11SwapChain::beginGIFRecording(const String& path, const Size& size)
	{
		Capture& c = *m_capture;
		// GIF sides are 16-bit; the frames are scaled images.
		if (c.gifRecording || size.width < 1 || size.height < 1 || size.width > int32(Image::MaxSide) || size.height > int32(Image::MaxSide))
			return false;
		c.gifFile = std::make_unique<detail::FileReplacement>(path);
		if (!c.gifFile->isOpen())
		{
			c.gifFile.reset();
			return false;
		}
		c.gifEncoder = GIFEncoder(&c.gifFile->writer());
		if (!c.gifEncoder.begin(uint32(size.width), uint32(size.height), 6, 8, true))
		{
			c.gifEncoder = GIFEncoder();
			c.gifFile.reset();
			return false;
		}
		c.gifWhole = true;
		c.gifSize = size;
		c.gifLastFrame.reset();
		c.gifRecording = true;
		return true;
	}

	void D3D11SwapChain::endGIFRecording()
	{
		Capture& c = *m_capture;
		if (!c.gifRecording)
			return;
		const bool ended = c.gifWhole && c.gifEncoder.end();
		c.gifLastFrame.reset();
		c.gifEncoder = GIFEncoder();
		// A failed commit, or a trailer that could not be written, logs its line naming the file.
		if (ended)
			c.gifFile->commit();
		c.gifFile.reset();
		c.gifRecording = false;
	}

	bool D3D11SwapChain::beginVideoRecording(const String& path, const Size& size)
	{
		Capture& c = *m_capture;
		if (c.videoWriter.isOpened() || size.width < 1 || size.height < 1)
			return false;
		c.videoSize = size;
		c.videoStart.reset();
		return c.videoWriter.open(path, size, VideoCodec::H264, VideoFrameRate{ 1, 60 });
	}

	void D3D11SwapChain::endVideoRecording()
	{
		if (m_capture->videoWriter.isOpened())
			m_capture->videoWriter.close();
	}

	bool D3D11SwapChain::isVideoRecording() const
	{
		return m_capture->videoWriter.isOpened();
	}
}
