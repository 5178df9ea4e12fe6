/*
 * Interface of the component that owns frame output: window setup, presenting, resolution,
 * captures, render states and the GPU context. Callers get an instance from Create and give it the
 * window through init before using the rest. State setters take small values or slots, while
 * recordings are opened and closed by paired begin and end calls.
 */
#pragma once
#include <functional>
#include <vector>
#include "RenderState.hpp"
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"
#include "../Window/WindowState.hpp"

namespace tvl
{
	// Forward declarations are enough because these types appear only by reference or pointer,
	// which spares includers their headers.
	class Image;
	class InputLayout;
	namespace gpu { class Context; }

	class ITovelGraphics
	{
	public:
		static ITovelGraphics* Create();

		// Virtual, so that an implementation can be deleted through the pointer from Create.
		virtual ~ITovelGraphics() = default;
		virtual bool init(WindowHandle window, const WindowState& state, bool windowed) = 0;
		virtual bool present() = 0;
		// Copies the picture over the composed frame at a client position and presents, captures included.
		virtual bool presentVideoFrame(const Image& picture, const Point& at) = 0;
		virtual bool getVSync() const = 0;
		virtual void setVSync(bool vsync) = 0;
		virtual void clearTargets() = 0;
		virtual bool flush2D() = 0;
		virtual bool render() = 0;
		virtual void setClearColor(const ColorF& color) = 0;
		virtual bool setResolution(const Size& size) = 0;
		virtual Size getResolution() const = 0;
		virtual std::vector<Size> getFullscreenResolutions() const = 0;
		virtual bool setFullscreen(bool fullscreen, const Size& size) = 0;
		virtual void requestScreenshot(const Optional<String>& path) = 0;
		virtual bool beginGIFRecording(const String& path, const Size& size) = 0;
		virtual void endGIFRecording() = 0;
		virtual bool beginVideoRecording(const String& path, const Size& size) = 0;
		virtual void endVideoRecording() = 0;
		virtual bool hasNewCapture() const = 0;
		virtual const Image& getCapturedScreen() = 0;
		virtual void setBlendState(BlendState state) = 0;
		virtual void setRasterizerState(RasterizerState state) = 0;
		virtual void setDepthStencilState(DepthStencilState state) = 0;
		// Holds 0 to 255; a larger integer wraps on conversion, so 256 arrives as 0.
		virtual void setStencilValue(uint8 value) = 0;
		virtual void setVSSamplerState(uint32 slot, SamplerState state) = 0;
		virtual void setPSSamplerState(uint32 slot, SamplerState state) = 0;
		virtual void setInputLayout(const InputLayout& layout) = 0;
		// A whole percentage: 50 asks for half scale.
		virtual bool setLightBufferScale(uint32 percent) = 0;
		virtual uint32 getLightBufferScale() const = 0;
		virtual gpu::Context* getContext() const = 0;
		// The callback is taken by value, but whatever it captures by reference must outlive its
		// use.
		virtual void setRenderCallback(std::function<void(int32)> callback, int32 stage, int32 argument) = 0;
	};
}
