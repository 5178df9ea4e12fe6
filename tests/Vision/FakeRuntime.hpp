#pragma once
#include <dlfcn.h>
#include <string>
#include <gtest/gtest.h>
#include <Platform/Library/SharedLibrary.hpp>

namespace tvl::visiontest
{
	// Points the engine's library name at a fake runtime built beside the tests, and reaches the
	// fake's script through the named export. The engine's own load of the file shares it.
	template <class State>
	class FakeRuntime
	{
	public:
		FakeRuntime(const char* engineName, const std::string& path, const char* stateExport) : m_engineName(engineName)
		{
			platform::OverrideLibrary(engineName, path);
			m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
			EXPECT_NE(m_handle, nullptr) << dlerror();
			if (m_handle)
				if (auto get = reinterpret_cast<State* (*)()>(dlsym(m_handle, stateExport)))
					m_state = get();
			EXPECT_NE(m_state, nullptr);
			if (m_state)
				m_state->reset();
		}
		~FakeRuntime()
		{
			platform::OverrideLibrary(m_engineName, "");
			if (m_handle)
				dlclose(m_handle);
		}
		FakeRuntime(const FakeRuntime&) = delete;
		FakeRuntime& operator=(const FakeRuntime&) = delete;

		State& operator*() { return *m_state; }
		State* operator->() { return m_state; }

	private:
		const char* m_engineName;
		void* m_handle = nullptr;
		State* m_state = nullptr;
	};
}
