#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tvl::platform
{
	// The Linux library that stands in for a library file the engine names ("kinect10.dll",
	// "Engine/dll/libqrencode/libqrencode.dll"), matched without regard to case or "\"; null for a
	// name that has none.
	const char* LibraryFor(std::string_view engineName);

	// The engine's own camera module (the capture library behind the webcam), under the same lookup.
	inline constexpr std::string_view CameraModuleName = "engine/dll/camera/tovel_camera.dll";
	// The engine's vision module (cascades, markers and poses).
	inline constexpr std::string_view VisionModuleName = "engine/dll/vision/tovel_vision.dll";
	// The engine's desktop module (GTK's dialogs and clipboard).
	inline constexpr std::string_view DesktopModuleName = "engine/dll/desktop/tovel_desktop.dll";
	// The engine's FFmpeg module (audio files it does not read itself, video) and its libcurl module (HTTP).
	inline constexpr std::string_view MediaModuleName = "engine/dll/media/tovel_media.dll";
	inline constexpr std::string_view HttpModuleName = "engine/dll/http/tovel_http.dll";
	// The HLSL compiler the shader component loads: the engine's shader module stands in for it.
	inline constexpr std::string_view ShaderModuleName = "engine/dll/D3D/d3dcompiler_47.dll";
	// The engine's archive reader, a program of its own that reads each archive (found as the modules are).
	inline constexpr std::string_view ArchiveReaderName = "engine/dll/archive/tovel_archive_reader.exe";
	// The General MIDI synthesiser behind MIDI output.
	inline constexpr std::string_view SynthLibraryName = "fluidsynth.dll";

	// Points an engine name at another file (a fake runtime in tests, or a missing path); an empty
	// path takes the override away.
	void OverrideLibrary(std::string_view engineName, const std::string& path);

	// The file SharedLibrary::open loads for an engine name (the override, else the stand-in; a path with a folder
	// resolved as the engine resolves paths), or empty when there is none.
	std::string LibraryFile(std::string_view engineName);

	// Keeps every library mapped now (the GL driver that a GL window or context loads, and its own libraries)
	// until the process ends: unloaded at SDL_Quit, their allocations still live at exit would be reported with
	// stacks nothing can symbolise. Cheap and safe to call again after more libraries were loaded.
	void KeepLoadedLibraries();

	// A library loaded at run time. Closing unloads it.
	class SharedLibrary
	{
	public:
		SharedLibrary() = default;
		~SharedLibrary() { close(); }
		SharedLibrary(const SharedLibrary&) = delete;
		SharedLibrary& operator=(const SharedLibrary&) = delete;

		// Loads the stand-in of the engine's name; false when there is none or it cannot be loaded.
		bool open(std::string_view engineName);
		void close();
		bool isOpen() const { return m_handle != nullptr; }

		void* symbol(const char* name) const;

		template <class Function>
		Function function(const char* name) const
		{
			return reinterpret_cast<Function>(symbol(name));
		}

	private:
		void* m_handle = nullptr;
	};

	// The table of functions an engine module hands out from its one entry point, loaded with the first call.
	// The module is never unloaded, not even at exit, when other threads and the library's own globals may still
	// use it; a module that cannot be loaded or speaks another version gives null, and a later call tries again.
	template <class Table>
	const Table* LoadModuleTable(std::string_view engineName, const char* entryPoint, std::uint32_t version)
	{
		static std::mutex mutex;
		static SharedLibrary& module = *new SharedLibrary;
		static const Table* table = nullptr;
		std::lock_guard lock(mutex);
		if (!table && module.open(engineName))
		{
			const auto entry = module.function<const Table* (*)()>(entryPoint);
			const Table* given = entry ? entry() : nullptr;
			if (given && given->version == version)
				table = given;
			else
				module.close();
		}
		return table;
	}
}
