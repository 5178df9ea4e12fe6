#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/INIReader.hpp"
#include "../Foundation/Optional.hpp"

namespace tvl
{
	// The engine's configuration file "engine/config.ini", created with its defaults when missing.
	class ITovelConfig
	{
	public:
		static ITovelConfig* Create();

		virtual ~ITovelConfig() = default;
		virtual bool init() = 0;
		virtual const INIReader& getINI() const = 0;
	};

	// The text written when "engine/config.ini" is missing (UTF-8, CR LF).
	extern const char16_t* const DefaultConfigText;

	// Keys are "Section.key"; the key's first letter names its type (b, i, u, e). Each reader gives an
	// empty Optional for a missing or unparsable entry, and the caller takes its default.

	// Trimmed and ASCII lower-cased, only "true" and "false" count.
	Optional<bool> ReadConfigBool(StringView key);
	// Base 0 (0x hexadecimal, leading 0 octal), 32-bit rules.
	Optional<int32> ReadConfigInt(StringView key);
	Optional<uint32> ReadConfigUInt(StringView key);
	// Enumerations: the text as it stands, compared by the consumer.
	Optional<String> ReadConfigText(StringView key);
}
