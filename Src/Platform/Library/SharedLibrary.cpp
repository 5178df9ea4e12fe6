/*
 * Maps the library names the engine uses to Linux files and loads them with dlopen.
 * SharedLibrary::open asks LibraryFile, which looks among the overrides first, then in the fixed
 * table through LibraryFor. Names pass through Key on every path, so both lookups agree on
 * spelling. The overrides are shared by all threads and are touched only under OverrideMutex.
 */
#include "SharedLibrary.hpp"
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include "../File/Path.hpp"

namespace tvl::platform
{
	namespace
	{
		// engineName must be written as Key returns it, in lower case with forward slashes, or the
		// entry never matches.
		struct Entry
		{
			const char* engineName;
			const char* linuxName;
		};

		// Sonames are found on the loader's search path; names with a folder are opened relative to
		// the working folder, which start-up makes the program's folder. The vendor runtimes of the
		// depth sensors and the eye tracker are our own interfaces: a library that implements one
		// is installed under its name here.
		constexpr Entry Libraries[] = {
			{ "engine/dll/libqrencode/libqrencode.dll", "libqrencode.so.4" },
			{ "engine/dll/libmpg123/libmpg123.dll", "libmpg123.so.0" },
			{ "engine/dll/soundtouch/soundtouch.dll", "libSoundTouchDll.so.1" },
			{ "kinect10.dll", "libtovel_kinect10.so" },
			{ "kinect20.dll", "libtovel_kinect20.so" },
			{ "engine/dll/tobiieyex/tobii.eyex.client.dll", "engine/dll/TobiiEyeX/libtovel_eyex_client.so" },
			{ "engine/dll/camera/tovel_camera.dll", "engine/dll/camera/libtovel_camera.so" },
			{ "engine/dll/vision/tovel_vision.dll", "engine/dll/vision/libtovel_vision.so" },
			{ "engine/dll/desktop/tovel_desktop.dll", "engine/dll/desktop/libtovel_desktop.so" },
			{ "engine/dll/media/tovel_media.dll", "engine/dll/media/libtovel_media.so" },
			{ "engine/dll/http/tovel_http.dll", "engine/dll/http/libtovel_http.so" },
			{ "engine/dll/d3d/d3dcompiler_47.dll", "engine/dll/shader/libtovel_shader.so" },
			{ "engine/dll/archive/tovel_archive_reader.exe", "engine/dll/archive/tovel_archive_reader" },
			{ "fluidsynth.dll", "libfluidsynth.so.3" },
		};

		// Turns "Engine\dll\D3D\x.dll" into "engine/dll/d3d/x.dll". Only ASCII letters change,
		// whatever the locale, so the bytes of UTF-8 characters stay as they are.
		std::string Key(std::string_view name)
		{
			std::string key(name);
			for (char& c : key)
			{
				if (c == '\\')
					c = '/';
				else if (c >= 'A' && c <= 'Z')
					c = static_cast<char>(c - 'A' + 'a');
			}
			return key;
		}

		std::mutex& OverrideMutex()
		{
			static std::mutex m;
			return m;
		}

		// Built on first use, so it is ready even for calls during static initialisation. The
		// caller holds OverrideMutex.
		std::map<std::string, std::string>& Overrides()
		{
			static std::map<std::string, std::string> overrides;
			return overrides;
		}
	}

	const char* LibraryFor(std::string_view engineName)
	{
		const std::string key = Key(engineName);
		for (const Entry& e : Libraries)
			if (key == e.engineName)
				return e.linuxName;
		return nullptr;
	}

	void OverrideLibrary(std::string_view engineName, const std::string& path)
	{
		std::lock_guard lock(OverrideMutex());
		if (path.empty())
			Overrides().erase(Key(engineName));
		else
			Overrides()[Key(engineName)] = path;
	}

	std::string LibraryFile(std::string_view engineName)
	{
		std::string file;
		{
			// The path is copied under the lock, since another thread may erase the entry right
			// after.
			std::lock_guard lock(OverrideMutex());
			const auto it = Overrides().find(Key(engineName));
			if (it != Overrides().end())
				file = it->second;
		}
		if (file.empty())
		{
			const char* linuxName = LibraryFor(engineName);
			if (!linuxName)
				return std::string();
			file = linuxName;
		}
		// A bare soname must stay bare, because dlopen searches the loader's path only for names
		// without a slash.
		if (file.find('/') != std::string::npos)
			file = ResolvePath(file);
		return file;
	}

	bool SharedLibrary::open(std::string_view engineName)
	{
		// The old library goes first, so a failed open leaves the object closed.
		close();
		const std::string file = LibraryFile(engineName);
		if (file.empty())
			return false;
		// RTLD_NOW makes a library with unresolved functions fail here instead of at a later call.
		m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
		return m_handle != nullptr;
	}

	void SharedLibrary::close()
	{
		if (m_handle)
			dlclose(m_handle);
		m_handle = nullptr;
	}

	void* SharedLibrary::symbol(const char* name) const
	{
		return m_handle ? dlsym(m_handle, name) : nullptr;
	}

	namespace
	{
		int PinLibrary(dl_phdr_info* info, std::size_t, void*)
		{
			// The main program is listed with an empty name and has nothing to pin.
			if (info->dlpi_name && info->dlpi_name[0] != '\0')
			{
				// Takes no new reference: NOLOAD only marks the library that is already there.
				if (void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
					dlclose(handle);
			}
			// Any other value would end the walk over the libraries.
			return 0;
		}
	}

	void KeepLoadedLibraries()
	{
		dl_iterate_phdr(PinLibrary, nullptr);
	}
}
