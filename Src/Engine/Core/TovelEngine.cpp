/*
 * Builds the engine's components one after another and tears them down in exactly the reverse
 * order. The constructor fills one pointer per Create() call and only then publishes the object
 * through g_engine, which the static getters read. The destructor hands each pointer and its slot
 * number to a helper that tells the observer, deletes the component and nulls the pointer;
 * g_engine is cleared last. A component's destructor can therefore still reach the lower slots,
 * while the higher ones already read as null.
 */
#include "TovelEngine.hpp"
#include "../Core/ITovelEngineState.hpp"
#include "../Core/ITovelLogger.hpp"
#include "../Core/ITovelSystem.hpp"
#include "../Foundation/ITovelRandom.hpp"
#include "../Core/ITovelConfig.hpp"
#include "../Core/ITovelSplash.hpp"
#include "../Core/ITovelSIMD.hpp"
#include "../Foundation/ITovelCompression.hpp"
#include "../Window/ITovelWindow.hpp"
#include "../Core/ITovelNotifier.hpp"
#include "../Window/ITovelMessageBox.hpp"
#include "../Image/ITovelGDIPlus.hpp"
#include "../Vision/ITovelObjectDetection.hpp"
#include "../Vision/ITovelQR.hpp"
#include "../Audio/ITovelWave.hpp"
#include "../Audio/ITovelMF.hpp"
#include "../Audio/ITovelMP3.hpp"
#include "../Audio/ITovelFFT.hpp"
#include "../Window/ITovelInternet.hpp"
#include "../Core/ITovelCommandLine.hpp"
#include "../Audio/ITovelMidi.hpp"
#include "../Window/ITovelClipboard.hpp"
#include "../Window/ITovelDragdrop.hpp"
#include "../Window/ITovelDialog.hpp"
#include "../Window/ITovelIME.hpp"
#include "../Core/ITovelProfiler.hpp"
#include "../Audio/ITovelRecorder.hpp"
#include "../Window/ITovelInput.hpp"
#include "../Vision/ITovelKinectV1.hpp"
#include "../Vision/ITovelKinectV2.hpp"
#include "../Vision/ITovelTobiiEyeX.hpp"
#include "../Audio/ITovelSound.hpp"
#include "../Audio/ITovelMediaPlayer.hpp"
#include "../Graphics/ITovelGraphics.hpp"
#include "../Graphics/ITovelShader.hpp"
#include "../Graphics/ITovelInputLayout.hpp"
#include "../Graphics/ITovelTexture.hpp"
#include "../Graphics/ITovelSprite.hpp"
#include "../Graphics/ITovelFullScreenTriangle.hpp"
#include "../Graphics/ITovelFont.hpp"
#include "../Graphics/ITovelGUI.hpp"
#include "../Window/ITovelCursor.hpp"
#include "../Vision/ITovelWebcam.hpp"
#include "../Vision/ITovelAR.hpp"
#include "../Render3D/ITovelMesh.hpp"
#include "../Render3D/ITovelPrimitive.hpp"
#include "../Render3D/ITovelModel.hpp"
#include "../Render3D/ITovelScene.hpp"
#include "../Graphics/ITovelPostEffect.hpp"
#include "../Graphics/ITovelEffect.hpp"
#include "../Core/ITovelAsset.hpp"
#include "../Core/ITovelApplicationUtility.hpp"
#include "../Core/ITovelAddon.hpp"

namespace tvl
{
	// A plain pointer without a lock: WinMain builds the engine before it starts the main thread
	// and joins that thread before the engine goes.
	TovelEngine* g_engine = nullptr;
	void (*TovelEngine::DestroyObserver)(int slot) = nullptr;

	namespace
	{
		// Takes the pointer by reference, so that the engine's own member is nulled and not a
		// copy.
		template <class T>
		void destroy(int slot, T*& component)
		{
			// A component that is null is skipped, and the observer does not hear of its slot.
			if (!component)
				return;
			if (TovelEngine::DestroyObserver)
				TovelEngine::DestroyObserver(slot);
			// The type must be complete here for its destructor to run, so the component headers
			// are included above. The pointer is nulled only afterwards: during the delete the
			// getter still returns the component.
			delete component;
			component = nullptr;
		}
	}

	// Only creates the components; WinMain calls init() on the logger and the system afterwards.
	TovelEngine::TovelEngine()
	{
		m_engineState = ITovelEngineState::Create();
		m_logger = ITovelLogger::Create();
		m_system = ITovelSystem::Create();
		m_random = ITovelRandom::Create();
		m_config = ITovelConfig::Create();
		m_splash = ITovelSplash::Create();
		m_sIMD = ITovelSIMD::Create();
		m_compression = ITovelCompression::Create();
		m_window = ITovelWindow::Create();
		m_notifier = ITovelNotifier::Create();
		m_messageBox = ITovelMessageBox::Create();
		m_gDIPlus = ITovelGDIPlus::Create();
		m_objectDetection = ITovelObjectDetection::Create();
		m_qR = ITovelQR::Create();
		m_wave = ITovelWave::Create();
		m_mF = ITovelMF::Create();
		m_mP3 = ITovelMP3::Create();
		m_fFT = ITovelFFT::Create();
		m_internet = ITovelInternet::Create();
		m_commandLine = ITovelCommandLine::Create();
		m_midi = ITovelMidi::Create();
		m_clipboard = ITovelClipboard::Create();
		m_dragdrop = ITovelDragdrop::Create();
		m_dialog = ITovelDialog::Create();
		m_iME = ITovelIME::Create();
		m_profiler = ITovelProfiler::Create();
		m_recorder = ITovelRecorder::Create();
		m_input = ITovelInput::Create();
		m_kinectV1 = ITovelKinectV1::Create();
		m_kinectV2 = ITovelKinectV2::Create();
		m_tobiiEyeX = ITovelTobiiEyeX::Create();
		m_sound = ITovelSound::Create();
		m_mediaPlayer = ITovelMediaPlayer::Create();
		m_graphics = ITovelGraphics::Create();
		m_shader = ITovelShader::Create();
		m_inputLayout = ITovelInputLayout::Create();
		m_texture = ITovelTexture::Create();
		m_sprite = ITovelSprite::Create();
		m_fullScreenTriangle = ITovelFullScreenTriangle::Create();
		m_font = ITovelFont::Create();
		m_gUI = ITovelGUI::Create();
		m_cursor = ITovelCursor::Create();
		m_webcam = ITovelWebcam::Create();
		m_aR = ITovelAR::Create();
		m_mesh = ITovelMesh::Create();
		m_primitive = ITovelPrimitive::Create();
		m_model = ITovelModel::Create();
		m_scene = ITovelScene::Create();
		m_postEffect = ITovelPostEffect::Create();
		m_effect = ITovelEffect::Create();
		m_asset = ITovelAsset::Create();
		m_applicationUtility = ITovelApplicationUtility::Create();
		m_addon = ITovelAddon::Create();

		// Set last, so Exists() is still false and the getters cannot be used while the components
		// are being created.
		g_engine = this;
	}

	// Runs when WinMain's local engine goes out of scope, also on its early returns after a failed
	// start-up.
	TovelEngine::~TovelEngine()
	{
		// The order of these calls alone decides the order of deletion, so it must stay the mirror
		// image of the constructor's.
		destroy(52, m_addon);
		destroy(51, m_applicationUtility);
		destroy(50, m_asset);
		destroy(49, m_effect);
		destroy(48, m_postEffect);
		destroy(47, m_scene);
		destroy(46, m_model);
		destroy(45, m_primitive);
		destroy(44, m_mesh);
		destroy(43, m_aR);
		destroy(42, m_webcam);
		destroy(41, m_cursor);
		destroy(40, m_gUI);
		destroy(39, m_font);
		destroy(38, m_fullScreenTriangle);
		destroy(37, m_sprite);
		destroy(36, m_texture);
		destroy(35, m_inputLayout);
		destroy(34, m_shader);
		// Goes after the shader, texture, sprite and font components, which were created later and
		// may still need it in their destructors.
		destroy(33, m_graphics);
		destroy(32, m_mediaPlayer);
		destroy(31, m_sound);
		destroy(30, m_tobiiEyeX);
		destroy(29, m_kinectV2);
		destroy(28, m_kinectV1);
		destroy(27, m_input);
		destroy(26, m_recorder);
		destroy(25, m_profiler);
		destroy(24, m_iME);
		destroy(23, m_dialog);
		destroy(22, m_dragdrop);
		destroy(21, m_clipboard);
		destroy(20, m_midi);
		destroy(19, m_commandLine);
		destroy(18, m_internet);
		destroy(17, m_fFT);
		destroy(16, m_mP3);
		destroy(15, m_mF);
		destroy(14, m_wave);
		destroy(13, m_qR);
		destroy(12, m_objectDetection);
		destroy(11, m_gDIPlus);
		destroy(10, m_messageBox);
		destroy(9, m_notifier);
		destroy(8, m_window);
		destroy(7, m_compression);
		destroy(6, m_sIMD);
		destroy(5, m_splash);
		destroy(4, m_config);
		destroy(3, m_random);
		destroy(2, m_system);
		// Next to last, so the destructors that ran before it could still reach the logger.
		destroy(1, m_logger);
		destroy(0, m_engineState);

		// Until here Exists() stays true, so a TovelHandle that goes together with a component
		// still calls its Tag's Release. A handle that outlives the engine skips that call.
		g_engine = nullptr;
	}
}
