/*
 * Keeps one dlopen handle, null whenever nothing is loaded, so close may run twice and symbol then
 * gives null.
 */
#include "Library.hpp"
#include <dlfcn.h>

namespace tvl::platform
{
	bool Library::open(const char* name)
	{
		close();
		m_handle = name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
		return m_handle != nullptr;
	}

	void Library::close()
	{
		if (m_handle)
			dlclose(m_handle);
		m_handle = nullptr;
	}

	void* Library::symbol(const char* name) const
	{
		return m_handle ? dlsym(m_handle, name) : nullptr;
	}
}
