#pragma once
#include "Font.hpp"
#include "Texture.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/Optional.hpp"

namespace tvl
{
	// How a background texture fills a rectangle, always from its top-left corner.
	enum class TextureMode : int32
	{
		Clip = 0,      // unscaled, cut to the rectangle
		StretchX = 1,  // full width scaled to the rectangle's, top rows unscaled
		StretchY = 2,
		Stretch = 3,   // the whole texture resized to the rectangle
		TileX = 4,     // repeated along x, top rows unscaled
		TileY = 5,
		Tile = 6,      // repeated both ways
	};

	struct BackgroundStyle
	{
		Optional<Texture> texture;
		Optional<Color> color;
		// Empty means Tile.
		Optional<TextureMode> textureMode;
	};

	// The look and behaviour of one GUI panel.
	struct GUIStyle
	{
		GUIStyle();

		// Between the GUI's edge (below the title bar) and its widgets.
		int32 paddingTop = 10, paddingRight = 10, paddingBottom = 10, paddingLeft = 10;
		BackgroundStyle background;
		// Fixed outer width; empty: as wide as the widgets need.
		Optional<int32> width;
		// A 1-pixel outline just outside the GUI.
		Optional<Color> frameColor = Color(90, 90, 90, 70);
		Optional<ColorF> shadowColor = ColorF(0, 0, 0, 0.6);
		// Of background, frame and title bar; 0 or less: square corners.
		double borderRadius = 8.0;
		// The title's font (widgets carry their own); the GUI component's default font.
		Font font;
		// GUIs update and draw in ascending order: a larger value is drawn on top.
		int32 order = 0;
		bool showTitle = false;
		// The title bar can be dragged.
		bool movable = true;
		// Passed to the widgets: a disabled GUI's buttons do not react.
		bool enabled = true;
		// An invisible GUI still updates.
		bool visible = true;
		// Widgets outline their outer, frame and content boxes.
		bool showBoxModel = false;
	};

	// Copied into every widget when it is made.
	struct WidgetStyle
	{
		WidgetStyle();

		// Between the frame box and the content; a negative value counts as 0.
		int32 paddingTop = 0, paddingRight = 0, paddingBottom = 0, paddingLeft = 0;
		// Around the frame box, with their sign: a negative margin overlaps the neighbours.
		int32 marginTop = 5, marginRight = 5, marginBottom = 5, marginLeft = 5;
		// In a fixed-width content box: 0 left, 1 right, 2 centre (empty: left).
		Optional<int32> align;
		BackgroundStyle background;
		// Fixed content width.
		Optional<int32> width;
		// Empty: black.
		Optional<Color> textColor;
		Font font;
	};
}
