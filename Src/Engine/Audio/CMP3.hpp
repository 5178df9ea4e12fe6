#pragma once
#include "ITovelMP3.hpp"
#include "../../Platform/Library/SharedLibrary.hpp"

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

	private:
		platform::SharedLibrary m_library;
		MP3Api* m_api;
		bool m_available = false;
	};
}
