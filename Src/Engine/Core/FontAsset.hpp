#pragma once
#include <functional>
#include "ITovelAsset.hpp"
#include "../Graphics/Font.hpp"

namespace tvl
{
	// A font made on first use from its size, typeface and style.
	struct FontAssetData final : IAsset
	{
		enum Flags : int32
		{
			CallUpdate = 1,     // the update callback runs every frame
			PreloadAtOnce = 2,  // preloaded at registration
		};

		int32 fontSize = 0;
		String typeface;
		int32 style = 0;
		Font font;  // empty until preloaded
		std::vector<String> tags;
		int32 flags = 0;
		std::function<bool(FontAssetData&)> onPreload, onUpdate, onRelease;

		bool preload() override;
		bool update() override;
		bool release() override;
		const std::vector<String>& getTags() const override { return tags; }
	};

	// The registered font asset of the name, preloaded; the empty font when it cannot be had.
	class FontAsset : public Font
	{
	public:
		explicit FontAsset(const String& name);

		// Registers in the group "Font", with style 0 and no callbacks.
		static bool Register(const String& name, int32 size, const String& typeface, const std::vector<String>& tags = {}, int32 flags = 0);
	};
}
