#pragma once
#include "ITovelMP3.hpp"
#include "../../Platform/Library/Library.hpp"

namespace tvl
{
	struct MP3Api;

	// MP3 decoding with libmpg123, loaded at run time; without it MP3 files go to the media component.
	class CMP3 final : public ITovelMP3
	{
	public:
		CMP3();
		~CMP3() override;

		bool init() override;
		bool isAvailable() const override { return m_available; }
		Wave decode(IReader& reader) override;

		// Tests: the library file init opens (a missing one makes the decoder unavailable).
		void setLibraryName(const char* name) { m_libraryName = name; }

	private:
		platform::Library m_library;
		const char* m_libraryName;
		MP3Api* m_api;
		bool m_available = false;
	};
}
