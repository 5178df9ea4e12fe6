/*
 * Makes, updates and drops registered fonts, and turns a registered name back into a font.
 * Register files a record in the registry's "Font" group; the FontAsset constructor later fetches
 * that record by name, preloaded, and assigns its font to its own base part.
 */
#include "FontAsset.hpp"
#include <new>
#include "Log.hpp"
#include "TovelEngine.hpp"

namespace tvl
{
	bool FontAssetData::preload()
	{
		// A font already made is kept, so onPreload runs only while the font is empty.
		if (!font.isEmpty())
			return true;
		if (onPreload)
			return onPreload(*this);
		font = Font(fontSize, typeface, FontStyle(style));
		return !font.isEmpty();
	}

	bool FontAssetData::update()
	{
		if ((flags & CallUpdate) && onUpdate)
			return onUpdate(*this);
		return true;
	}

	bool FontAssetData::release()
	{
		// The callback replaces the default: unless it empties the font itself, the next preload
		// finds one and makes nothing new.
		if (onRelease)
			return onRelease(*this);
		font.release();
		return true;
	}

	namespace
	{
		void LogOutOfMemory(const String& name) noexcept
		{
			Log(LogLevel::Fail, u"FontAsset: \"", name, u"\" を使用できませんでした (", OutOfMemoryReason, u")");
		}
	}

	bool FontAsset::Register(const String& name, int32 size, const String& typeface, const std::vector<String>& tags, int32 flags)
	{
		try
		{
			auto data = std::make_shared<FontAssetData>();
			data->fontSize = size;
			data->typeface = typeface;
			data->tags = tags;
			data->flags = flags;
			return TovelEngine::GetAsset()->registerAsset(u"Font", name, data, (flags & FontAssetData::PreloadAtOnce) != 0);
		}
		catch (const std::bad_alloc&)
		{
			LogOutOfMemory(name);
			return false;
		}
	}

	// Without memory for the asset's font the asset is the Null font, as an unknown one is.
	FontAsset::FontAsset(const String& name)
	{
		try
		{
			// The cast gives null for a missing asset and for one of another type alike; the base
			// then stays as default-constructed.
			if (auto* data = dynamic_cast<FontAssetData*>(TovelEngine::GetAsset()->get(u"Font", name)))
				static_cast<Font&>(*this) = data->font;
		}
		catch (const std::bad_alloc&)
		{
			LogOutOfMemory(name);
		}
	}
}
