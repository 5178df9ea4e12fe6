/*
 * Names the engine's component interfaces, the window state and SDL's window without defining
 * them, so a header can use pointers and references to them and include nothing more. Code that
 * calls a method, deletes an object or needs a size must include the type's own header.
 */
#pragma once
#include "../Foundation/Types.hpp"

// Declared outside tvl because SDL defines it at global scope; inside the namespace the name would
// mean a different, unrelated type.
struct SDL_Window;

namespace tvl
{
	// The platform's window; engine code only passes it along.
	using WindowHandle = SDL_Window*;

	struct WindowState;

	class ITovelEngineState;
	class ITovelLogger;
	class ITovelSystem;
	class ITovelRandom;
	class ITovelConfig;
	class ITovelSplash;
	class ITovelSIMD;
	class ITovelCompression;
	class ITovelWindow;
	class ITovelNotifier;
	class ITovelMessageBox;
	class ITovelGDIPlus;
	class ITovelObjectDetection;
	class ITovelQR;
	class ITovelWave;
	class ITovelMF;
	class ITovelMP3;
	class ITovelFFT;
	class ITovelInternet;
	class ITovelCommandLine;
	class ITovelMidi;
	class ITovelClipboard;
	class ITovelDragdrop;
	class ITovelDialog;
	class ITovelIME;
	class ITovelProfiler;
	class ITovelRecorder;
	class ITovelInput;
	class ITovelKinectV1;
	class ITovelKinectV2;
	class ITovelTobiiEyeX;
	class ITovelSound;
	class ITovelMediaPlayer;
	class ITovelGraphics;
	class ITovelShader;
	class ITovelInputLayout;
	class ITovelTexture;
	class ITovelSprite;
	class ITovelFullScreenTriangle;
	class ITovelFont;
	class ITovelGUI;
	class ITovelCursor;
	class ITovelWebcam;
	class ITovelAR;
	class ITovelMesh;
	class ITovelPrimitive;
	class ITovelModel;
	class ITovelScene;
	class ITovelPostEffect;
	class ITovelEffect;
	class ITovelAsset;
	class ITovelApplicationUtility;
	class ITovelAddon;
}
