/*
 * Gives the program one way to reach the engine's components. A single TovelEngine object owns
 * them through raw pointers, and static getters find them through the global g_engine, so callers
 * need no reference to the engine. The getters do not check g_engine; code that may run outside
 * the engine's life, such as a handle's destructor, asks Exists() first. Only pointers to the
 * component types appear here, so a caller also includes the header of the component it uses.
 */
#pragma once
#include "EngineFwd.hpp"

namespace tvl
{
	// Declared early so that g_engine can come before the class, whose inline members use it.
	class TovelEngine;

	// The one engine object; null before its construction and after its destruction.
	extern TovelEngine* g_engine;

	// Owns the engine's 53 components, created in slot order and deleted in reverse.
	class TovelEngine
	{
	public:
		// One more than the highest slot, 52. A new component needs this number, a pointer, a
		// getter, a Create() line and a destroy() line changed together; the compiler does not
		// check that they agree.
		static constexpr int ComponentCount = 53;

		// Points g_engine at this object once the components exist. A second engine would take the
		// first one's place there, so only one may live at a time.
		TovelEngine();
		// Threads that use the getters must have ended before this runs, as WinMain ensures for
		// the main thread by joining it.
		~TovelEngine();
		// A copy would delete the same components a second time.
		TovelEngine(const TovelEngine&) = delete;
		TovelEngine& operator=(const TovelEngine&) = delete;

		// True from the end of the constructor to the end of the destructor, so also while
		// components are being deleted. It does not tell whether a component's init() has
		// succeeded.
		static bool Exists() { return g_engine != nullptr; }

		// Called with the slot of each component just before it is deleted (for tests and diagnostics).
		static void (*DestroyObserver)(int slot);

		// The getters read through g_engine unchecked: calling one while it is null is undefined
		// behaviour. The engine keeps ownership, so callers must not delete the result.
		static ITovelEngineState* GetEngineState() { return g_engine->m_engineState; }
		// LogEscapedException asks Exists() before using this, since an exception can escape when
		// there is no engine.
		static ITovelLogger* GetLogger() { return g_engine->m_logger; }
		static ITovelSystem* GetSystem() { return g_engine->m_system; }
		static ITovelRandom* GetRandom() { return g_engine->m_random; }
		static ITovelConfig* GetConfig() { return g_engine->m_config; }
		static ITovelSplash* GetSplash() { return g_engine->m_splash; }
		static ITovelSIMD* GetSIMD() { return g_engine->m_sIMD; }
		static ITovelCompression* GetCompression() { return g_engine->m_compression; }
		static ITovelWindow* GetWindow() { return g_engine->m_window; }
		static ITovelNotifier* GetNotifier() { return g_engine->m_notifier; }
		static ITovelMessageBox* GetMessageBox() { return g_engine->m_messageBox; }
		static ITovelGDIPlus* GetGDIPlus() { return g_engine->m_gDIPlus; }
		static ITovelObjectDetection* GetObjectDetection() { return g_engine->m_objectDetection; }
		static ITovelQR* GetQR() { return g_engine->m_qR; }
		static ITovelWave* GetWave() { return g_engine->m_wave; }
		static ITovelMF* GetMF() { return g_engine->m_mF; }
		static ITovelMP3* GetMP3() { return g_engine->m_mP3; }
		static ITovelFFT* GetFFT() { return g_engine->m_fFT; }
		static ITovelInternet* GetInternet() { return g_engine->m_internet; }
		static ITovelCommandLine* GetCommandLine() { return g_engine->m_commandLine; }
		static ITovelMidi* GetMidi() { return g_engine->m_midi; }
		static ITovelClipboard* GetClipboard() { return g_engine->m_clipboard; }
		static ITovelDragdrop* GetDragdrop() { return g_engine->m_dragdrop; }
		static ITovelDialog* GetDialog() { return g_engine->m_dialog; }
		static ITovelIME* GetIME() { return g_engine->m_iME; }
		static ITovelProfiler* GetProfiler() { return g_engine->m_profiler; }
		static ITovelRecorder* GetRecorder() { return g_engine->m_recorder; }
		static ITovelInput* GetInput() { return g_engine->m_input; }
		static ITovelKinectV1* GetKinectV1() { return g_engine->m_kinectV1; }
		static ITovelKinectV2* GetKinectV2() { return g_engine->m_kinectV2; }
		static ITovelTobiiEyeX* GetTobiiEyeX() { return g_engine->m_tobiiEyeX; }
		static ITovelSound* GetSound() { return g_engine->m_sound; }
		static ITovelMediaPlayer* GetMediaPlayer() { return g_engine->m_mediaPlayer; }
		static ITovelGraphics* GetGraphics() { return g_engine->m_graphics; }
		static ITovelShader* GetShader() { return g_engine->m_shader; }
		static ITovelInputLayout* GetInputLayout() { return g_engine->m_inputLayout; }
		// An example of the teardown: while the texture component, slot 36, is being deleted, this
		// still returns it, GetSprite() (37) already gives null and GetGraphics() (33) still gives
		// a live component.
		static ITovelTexture* GetTexture() { return g_engine->m_texture; }
		static ITovelSprite* GetSprite() { return g_engine->m_sprite; }
		static ITovelFullScreenTriangle* GetFullScreenTriangle() { return g_engine->m_fullScreenTriangle; }
		static ITovelFont* GetFont() { return g_engine->m_font; }
		static ITovelGUI* GetGUI() { return g_engine->m_gUI; }
		static ITovelCursor* GetCursor() { return g_engine->m_cursor; }
		static ITovelWebcam* GetWebcam() { return g_engine->m_webcam; }
		static ITovelAR* GetAR() { return g_engine->m_aR; }
		static ITovelMesh* GetMesh() { return g_engine->m_mesh; }
		static ITovelPrimitive* GetPrimitive() { return g_engine->m_primitive; }
		static ITovelModel* GetModel() { return g_engine->m_model; }
		static ITovelScene* GetScene() { return g_engine->m_scene; }
		static ITovelPostEffect* GetPostEffect() { return g_engine->m_postEffect; }
		static ITovelEffect* GetEffect() { return g_engine->m_effect; }
		static ITovelAsset* GetAsset() { return g_engine->m_asset; }
		static ITovelApplicationUtility* GetApplicationUtility() { return g_engine->m_applicationUtility; }
		static ITovelAddon* GetAddon() { return g_engine->m_addon; }

	private:
		// The fields stand in slot order, 0 to 52, but only for the reader: raw pointers delete
		// nothing, so the destructor's own list sets the order. They start as null, which the
		// destructor skips.
		ITovelEngineState* m_engineState = nullptr;
		ITovelLogger* m_logger = nullptr;
		ITovelSystem* m_system = nullptr;
		ITovelRandom* m_random = nullptr;
		ITovelConfig* m_config = nullptr;
		ITovelSplash* m_splash = nullptr;
		ITovelSIMD* m_sIMD = nullptr;
		ITovelCompression* m_compression = nullptr;
		ITovelWindow* m_window = nullptr;
		ITovelNotifier* m_notifier = nullptr;
		ITovelMessageBox* m_messageBox = nullptr;
		ITovelGDIPlus* m_gDIPlus = nullptr;
		ITovelObjectDetection* m_objectDetection = nullptr;
		ITovelQR* m_qR = nullptr;
		ITovelWave* m_wave = nullptr;
		ITovelMF* m_mF = nullptr;
		ITovelMP3* m_mP3 = nullptr;
		ITovelFFT* m_fFT = nullptr;
		ITovelInternet* m_internet = nullptr;
		ITovelCommandLine* m_commandLine = nullptr;
		ITovelMidi* m_midi = nullptr;
		ITovelClipboard* m_clipboard = nullptr;
		ITovelDragdrop* m_dragdrop = nullptr;
		ITovelDialog* m_dialog = nullptr;
		ITovelIME* m_iME = nullptr;
		ITovelProfiler* m_profiler = nullptr;
		ITovelRecorder* m_recorder = nullptr;
		ITovelInput* m_input = nullptr;
		ITovelKinectV1* m_kinectV1 = nullptr;
		ITovelKinectV2* m_kinectV2 = nullptr;
		ITovelTobiiEyeX* m_tobiiEyeX = nullptr;
		ITovelSound* m_sound = nullptr;
		ITovelMediaPlayer* m_mediaPlayer = nullptr;
		ITovelGraphics* m_graphics = nullptr;
		ITovelShader* m_shader = nullptr;
		ITovelInputLayout* m_inputLayout = nullptr;
		ITovelTexture* m_texture = nullptr;
		ITovelSprite* m_sprite = nullptr;
		ITovelFullScreenTriangle* m_fullScreenTriangle = nullptr;
		ITovelFont* m_font = nullptr;
		ITovelGUI* m_gUI = nullptr;
		ITovelCursor* m_cursor = nullptr;
		ITovelWebcam* m_webcam = nullptr;
		ITovelAR* m_aR = nullptr;
		ITovelMesh* m_mesh = nullptr;
		ITovelPrimitive* m_primitive = nullptr;
		ITovelModel* m_model = nullptr;
		ITovelScene* m_scene = nullptr;
		ITovelPostEffect* m_postEffect = nullptr;
		ITovelEffect* m_effect = nullptr;
		ITovelAsset* m_asset = nullptr;
		ITovelApplicationUtility* m_applicationUtility = nullptr;
		// Slot 52: created last and deleted first, while the other components are still there.
		ITovelAddon* m_addon = nullptr;
	};
}
