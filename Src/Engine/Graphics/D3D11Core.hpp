#pragma once
#include <array>
#include <functional>
#include <memory>
#include <vector>
#include "StateCache.hpp"
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"
#include "../../Platform/Gpu/GLDevice.hpp"

namespace tvl
{
	// Makes a device back-end; software asks for the CPU rasteriser.
	using BackendFactory = std::function<std::shared_ptr<gpu::Backend>(bool software)>;

	struct AdapterEntry
	{
		String description;
		uint64 dedicatedVideoMemory = 0;
		uint64 dedicatedSystemMemory = 0;
		uint64 sharedSystemMemory = 0;
	};

	// Most dedicated video memory first; equal amounts in reverse enumeration order.
	std::vector<AdapterEntry> SortAdapters(std::vector<AdapterEntry> adapters);

	class D3D11Device
	{
	public:
		bool create(const BackendFactory& factory);
		gpu::Device* device() const { return m_device.get(); }
		gpu::Context* context() const { return m_device ? &m_device->immediateContext() : nullptr; }
		bool hardware() const { return m_hardware; }
		uint32 featureLevel() const { return m_featureLevel; }
		void reset() { m_device.reset(); }

	private:
		std::shared_ptr<gpu::Device> m_device;
		uint32 m_featureLevel = 0;
		bool m_hardware = false;
	};

	class D3D11Multisample
	{
	public:
		void choose(gpu::Device& device, bool hardware);
		uint32 count() const { return m_count; }
		uint32 quality() const { return m_quality; }

	private:
		uint32 m_count = 1;
		uint32 m_quality = 0;
	};

	struct RenderTarget
	{
		ColorF clearColor = ColorF(Color(11, 22, 33, 255));
		gpu::RTVPtr rtv;
		gpu::SRVPtr srv;
		gpu::TexturePtr texture;
		int32 width = 0, height = 0;
		uint32 format = 0;
		bool srgb = false;

		bool create(gpu::Device& device, const Size& size, uint32 format, uint32 samples, uint32 quality);
		void release();
		void clear(gpu::Context& context) const;
	};

	struct DepthStencilBuffer
	{
		gpu::DSVPtr dsv;
		gpu::TexturePtr texture;
		int32 width = 0, height = 0;
		uint32 format = 0;
		bool clearDepth = true, clearStencil = true;
		float depth = 0.0f;
		uint8 stencil = 0;

		bool create(gpu::Device& device, const Size& size, uint32 format, uint32 samples, uint32 quality);
		void release();
		void clear(gpu::Context& context) const;
	};

	class D3D11SwapChain;

	class D3D11RenderTargets
	{
	public:
		enum class Binding { Render2D, Flush2DTo3D, Forward, GBuffer, LightAccumulation, DeferredFinalize, AntiAliasing, FinalCopy, PostCopy, PostApply };

		// Makes the back buffer's views, the 2D target and its depth-stencil buffer; the 3D, G-buffer, light and post
		// targets are made at their first binding (a frame of 2D alone never needs them), at the size then current.
		bool create(gpu::Device& device, D3D11SwapChain& swapChain, const Size& size, uint32 samples, uint32 quality);
		void release();
		// Makes the targets the binding draws to or reads from where they are not made yet; false when one failed.
		bool prepare(Binding binding);
		const Size& size() const { return m_size; }
		Size lightBufferSize() const;
		uint32 lightBufferScale() const { return m_lightScale; }
		void setLightBufferScale(uint32 percent) { m_lightScale = percent; }
		bool recreateLightBuffer();

		void bind(Binding binding);
		void setLightViewport();
		void setFullViewport();
		bool hasFullViewport() const;
		void clearAll();
		void clear2D();

		RenderTarget backBuffer, post, target2D, target3D, gColor, gDepth, gNormal, light;
		DepthStencilBuffer depthStencil2D, depthStencil3D;

	private:
		gpu::Viewport fullViewport() const;
		bool make(RenderTarget& target, const Size& size, uint32 format);
		bool make3D();
		bool makeDeferred();

		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		Size m_size;
		uint32 m_lightScale = 100;
		// clearAll ran since the targets were made: a target made later starts from its clear, as if made with them.
		bool m_cleared = false;
		bool m_failureLogged = false;
	};

	struct RenderCallbacks
	{
		struct Stage
		{
			std::function<void(int32)> callback;
			int32 argument = 0;
		};
		std::array<Stage, 4> stages;

		bool any() const;
		void call(int32 stage) const;
	};

	class Image;

	class D3D11SwapChain
	{
	public:
		D3D11SwapChain();
		~D3D11SwapChain();

		bool init(gpu::Device& device, const Size& size, WindowHandle window, bool windowed);
		bool present();
		// Reads this frame's PrintScreen requests now rather than at the present, which reads them otherwise.
		void takeCaptureKeys();
		// True when the next present reads the frame back (a screenshot, a recording).
		bool readsNextFrame() const;
		// True when that capture needs the frame's alpha, which the window does not keep (a screenshot, a GIF frame).
		bool readsFrameAlpha() const;
		// Stands for the present of a frame the window already shows: no swap, the same wait.
		bool keepShownFrame();
		// Whether the last present reached the window (not occluded, not failed).
		bool lastPresentShown() const { return m_shown; }
		bool getVSync() const { return m_vsync; }
		void setVSync(bool vsync) { m_vsync = vsync; }
		Optional<gpu::DisplayMode> findMode(const Size& size) const;
		std::vector<Size> getFullscreenResolutions() const;
		bool changeScreenMode(bool fullscreen, const Size& size, const gpu::DisplayMode& mode);
		bool resizeTarget(const Size& size);
		bool captureScreen();
		bool presentVideoFrame(const Image& picture, const Point& at);

		void requestScreenshot(const Optional<String>& path);
		bool hasNewCapture() const { return m_newCapture; }
		const Image& getCapturedScreen();
		bool beginGIFRecording(const String& path, const Size& size);
		void endGIFRecording();
		bool beginVideoRecording(const String& path, const Size& size);
		void endVideoRecording();

		gpu::SwapChain* chain() const { return m_chain.get(); }
		void setModes(std::vector<gpu::DisplayMode> modes) { m_modes = std::move(modes); }
		// The millisecond clock of the GIF cadence and the video's frame times; tests put a clock of their own here.
		void setClock(std::function<uint32()> clock) { m_clock = std::move(clock); }
		bool isGIFRecording() const;
		bool isVideoRecording() const;
		// Returns once the running recordings have written every frame handed to them and those that ended have
		// finished their files (ending a recording returns at once).
		void waitForRecordings();

		// The screenshot's default path: the initial folder's "Screenshot" folder, the local time, the extension.
		static String DefaultCapturePath(const String& extension);
		// The default path, or where a file has that name (the clock set back, an hour that repeats, another
		// program's capture), the first of its names with "_2", "_3", ... before the extension that none has. The
		// name is taken at once with an empty file, made only where none is, so that no two captures share one.
		// Empty (logged) when every name is taken.
		static String ClaimCapturePath(const String& extension);
		// The same for any path: the path, or its first free name with "_2", "_3", ... before the extension.
		static String ClaimFreePath(const String& path);
		// Gives the name back when the capture made for it wrote nothing there (a failed or cancelled capture):
		// its empty file goes. Paths that were not claimed are left alone.
		static void ReleaseCapturePath(const String& path);

		// What the keys of this frame ask for: PrintScreen alone a screenshot, with Control the video toggle.
		struct KeyRequests
		{
			bool screenshot = false;
			bool toggleVideo = false;
			constexpr bool operator==(const KeyRequests&) const = default;
		};
		static KeyRequests CaptureKeyRequests(bool screenshotKey, bool videoKey, bool printScreenClicked, bool controlPressed);

	private:
		void leaveFullscreen();
		// A GIF recording takes a frame now: 60 ms or more after the last, and it has room for it.
		bool gifFrameDue(uint32 now) const;
		// Writes the capture to the path; false (logged) when the file could not be written.
		bool saveScreenshot(const String& path);

		gpu::Device* m_device = nullptr;
		gpu::Context* m_context = nullptr;
		WindowHandle m_window = nullptr;
		std::vector<gpu::DisplayMode> m_modes;
		std::unique_ptr<gpu::SwapChain> m_chain;
		bool m_fullscreen = false;
		bool m_vsync = true;
		gpu::TexturePtr m_captureTexture;
		Size m_captureSize;
		bool m_screenshotKey = true;
		bool m_videoKey = true;
		bool m_newCapture = false;
		bool m_keysTaken = false;
		bool m_shown = false;
		Optional<String> m_pendingScreenshot;
		std::function<uint32()> m_clock;
		struct Capture;
		std::unique_ptr<Capture> m_capture;
	};

	// What decides that a frame is the one the window shows already, so that it is neither drawn nor presented.
	struct FrameRepeat
	{
		// The device's write count when the last frame was presented, moved past the next frame's own clears.
		uint64 writesAtPresent = 0;
		// Of the last frame drawn: the window events seen by then, the target size and its clear colour.
		uint32 contentLosses = 0;
		Size size;
		ColorF clearColor;
		// The frame drawn was 2D alone with nothing written besides; the frame shown was such a frame.
		bool drawnPlain = false;
		bool shownPlain = false;
		// render chose to keep the window's picture: present only waits.
		bool keepShown = false;
	};

	// The process-wide graphics core: device, swap chain, targets, state caches and callbacks.
	class D3D11Core
	{
	public:
		D3D11Core();
		~D3D11Core();
		D3D11Core(const D3D11Core&) = delete;
		D3D11Core& operator=(const D3D11Core&) = delete;

		static D3D11Core* Get();

		D3D11Device device;
		D3D11Multisample multisample;
		D3D11SwapChain swapChain;
		D3D11RenderTargets renderTargets;
		BlendStateCache blendStates;
		RasterizerStateCache rasterizerStates;
		DepthStencilStateCache depthStencilStates;
		SamplerStateCache samplerStates;
		RenderCallbacks callbacks;
		FrameRepeat repeat;
	};
}
