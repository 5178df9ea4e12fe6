#pragma once
#include <string>

namespace tvl::platform
{
	// A shared library opened at run time (dlopen); closed with the object.
	class Library
	{
	public:
		Library() = default;
		explicit Library(const char* name) { open(name); }
		~Library() { close(); }
		Library(const Library&) = delete;
		Library& operator=(const Library&) = delete;

		bool open(const char* name);
		void close();
		bool isOpen() const { return m_handle != nullptr; }
		void* symbol(const char* name) const;

		// Resolves into a function pointer of the caller's type; false when missing.
		template <class F>
		bool resolve(F& function, const char* name) const
		{
			function = reinterpret_cast<F>(symbol(name));
			return function != nullptr;
		}

	private:
		void* m_handle = nullptr;
	};

	// The Linux libraries standing in for the run-time libraries the engine loads by name.
	namespace LibraryName
	{
		inline constexpr const char* MP3 = "libmpg123.so.0";
		inline constexpr const char* SoundTouch = "libSoundTouchDll.so.1";
	}
}
