#include "FontAsset.hpp"
#include "TovelEngine.hpp"

namespace tvl
{
	bool FontAssetData::preload()
	{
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
		if (onRelease)
			return onRelease(*this);
		font.release();
		return true;
	}

	bool FontAsset::Register(const String& name, int32 size, const String& typeface, const std::vector<String>& tags, int32 flags)
	{
		auto data = std::make_shared<FontAssetData>();
		data->fontSize = size;
		data->typeface = typeface;
		data->tags = tags;
		data->flags = flags;
		return TovelEngine::GetAsset()->registerAsset(u"Font", name, data, (flags & FontAssetData::PreloadAtOnce) != 0);
	}

	FontAsset::FontAsset(const String& name)
	{
		if (auto* data = dynamic_cast<FontAssetData*>(TovelEngine::GetAsset()->get(u"Font", name)))
			static_cast<Font&>(*this) = data->font;
	}
}
