#pragma once
#include "../Core/EngineFwd.hpp"
#include "Wave.hpp"

namespace tvl
{
	class IReader;

	class ITovelMP3
	{
	public:
		static ITovelMP3* Create();

		virtual ~ITovelMP3() = default;
		// Loads the decoder library; false leaves MP3 files to the media component.
		virtual bool init() = 0;
		virtual bool isAvailable() const = 0;
		// Empty on failure. Only called while isAvailable.
		virtual Wave decode(IReader& reader) = 0;
	};
}
