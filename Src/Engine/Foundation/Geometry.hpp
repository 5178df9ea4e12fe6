#pragma once
#include <memory>
#include <vector>
#include "Types.hpp"

namespace tvl
{
	struct Color;
	class Texture;
	struct TexturedQuad;
	class Polygon;

	// Drawing goes to the 2D renderer on the main thread; each draw returns the value it was called on.

	// Positions and sizes in pixels of the render target, origin top left, y down.
	struct Vec2
	{
		double x = 0.0, y = 0.0;
		constexpr bool operator==(const Vec2&) const = default;
		constexpr Vec2 operator+(const Vec2& o) const { return { x + o.x, y + o.y }; }
		constexpr Vec2 operator-(const Vec2& o) const { return { x - o.x, y - o.y }; }
		constexpr Vec2 operator*(double s) const { return { x * s, y * s }; }
	};

	struct Vec3
	{
		double x = 0.0, y = 0.0, z = 0.0;
		constexpr bool operator==(const Vec3&) const = default;
	};

	// A half-line in 3D; by default the one the default camera looks along.
	struct Ray
	{
		Vec3 origin{ 0.0, 4.0, -16.0 };
		Vec3 direction{ 0.0, 0.0, 1.0 };
	};

	struct Point
	{
		int32 x = 0, y = 0;
		constexpr bool operator==(const Point&) const = default;
	};

	// Same layout as Point.
	struct Size
	{
		int32 width = 0, height = 0;
		constexpr bool operator==(const Size&) const = default;
	};

	struct Line
	{
		Vec2 begin, end;
		constexpr bool operator==(const Line&) const = default;

		const Line& draw(double thickness, const Color& color) const;
		const Line& draw(const Color& color) const;
	};

	// Top-left corner and size.
	struct Rect
	{
		int32 x = 0, y = 0, w = 0, h = 0;
		constexpr bool operator==(const Rect&) const = default;

		// The bottom edge, right to left, on the last row inside the rectangle.
		constexpr Line bottom() const
		{
			return Line{ Vec2{ double(x + w - 1), double(y + h - 1) }, Vec2{ double(x), double(y + h - 1) } };
		}

		const Rect& draw(const Color& color) const;
		const Rect& draw(const Color& topLeft, const Color& topRight, const Color& bottomRight, const Color& bottomLeft) const;
		// Reaches inner pixels into the rectangle and outer pixels out of it.
		const Rect& drawFrame(double inner, double outer, const Color& color) const;
		const Rect& drawShadow(const Vec2& offset, double blur, double spread, const Color& color) const;
		// The whole texture on this rectangle; the centre uses integer halves.
		TexturedQuad operator()(const Texture& texture) const;

		// The mouse lies inside: x <= px < x + w and y <= py < y + h.
		bool mouseOver() const;
		// The left button in this frame, over the rectangle.
		bool leftClicked() const;
		bool leftPressed() const;
		bool leftReleased() const;
	};

	struct RectF
	{
		double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
		constexpr bool operator==(const RectF&) const = default;

		// Nothing when blur < 0.
		const RectF& drawShadow(const Vec2& offset, double blur, double spread, const Color& color) const;
	};

	struct Circle
	{
		Vec2 center;
		double r = 0.0;
		constexpr bool operator==(const Circle&) const = default;

		const Circle& draw(const Color& color) const;
		// A ring from r - inner to r + outer.
		const Circle& drawFrame(double inner, double outer, const Color& color) const;
	};

	// a and b are the radii along x and y.
	struct Ellipse
	{
		Vec2 center;
		double a = 0.0, b = 0.0;
		constexpr bool operator==(const Ellipse&) const = default;
	};

	struct Triangle
	{
		Vec2 p0, p1, p2;
		constexpr bool operator==(const Triangle&) const = default;
	};

	// Corners in drawing order around the quad.
	struct Quad
	{
		Vec2 p0, p1, p2, p3;
		constexpr bool operator==(const Quad&) const = default;
	};

	struct RoundRect
	{
		RectF rect;
		double r = 0.0;
		constexpr bool operator==(const RoundRect&) const = default;

		const RoundRect& draw(const Color& color) const;
		// Only the two upper corners rounded.
		const RoundRect& drawTopRounded(const Color& color) const;
		const RoundRect& drawFrame(double inner, double outer, const Color& color) const;
		// The outline as a triangle fan; empty when the effective radius is 0 or less.
		Polygon asPolygon() const;
		Polygon asTopRoundedPolygon() const;
	};

	struct LineString
	{
		std::vector<Vec2> points;
	};

	// Renderer-side forms: the value types narrow their doubles to these.
	struct Float2
	{
		float x = 0.0f, y = 0.0f;
		constexpr bool operator==(const Float2&) const = default;
	};

	struct Float3
	{
		float x = 0.0f, y = 0.0f, z = 0.0f;
		constexpr bool operator==(const Float3&) const = default;
	};

	// Also the element of the grids that become float textures.
	struct Float4
	{
		float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
		constexpr bool operator==(const Float4&) const = default;
	};

	struct FloatRect
	{
		float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
		constexpr bool operator==(const FloatRect&) const = default;
	};

	struct FloatQuad
	{
		Float2 p0, p1, p2, p3;
		constexpr bool operator==(const FloatQuad&) const = default;
	};

	struct PolygonDetail
	{
		std::vector<Vec2> outer;
		std::vector<std::vector<Vec2>> holes;
		// Outer vertices, then each hole's in order; filled only when there are holes.
		std::vector<const Vec2*> vertexPointers;
		std::vector<uint16> indices;
		RectF boundingRect;
	};

	// Copies share one detail: the vertex pointers point into it and stay valid.
	class Polygon
	{
	public:
		Polygon() : m_detail(std::make_shared<PolygonDetail>()) {}

		Polygon(std::vector<Vec2> outer, std::vector<std::vector<Vec2>> holes, std::vector<uint16> indices, const RectF& boundingRect)
			: m_detail(std::make_shared<PolygonDetail>())
		{
			PolygonDetail& d = *m_detail;
			d.outer = std::move(outer);
			d.holes = std::move(holes);
			d.indices = std::move(indices);
			d.boundingRect = boundingRect;
			if (!d.holes.empty())
			{
				std::size_t count = d.outer.size();
				for (const auto& hole : d.holes) count += hole.size();
				d.vertexPointers.reserve(count);
				for (const Vec2& v : d.outer) d.vertexPointers.push_back(&v);
				for (const auto& hole : d.holes)
					for (const Vec2& v : hole) d.vertexPointers.push_back(&v);
			}
		}

		const PolygonDetail& detail() const { return *m_detail; }
		const std::vector<Vec2>& outer() const { return m_detail->outer; }
		const std::vector<std::vector<Vec2>>& holes() const { return m_detail->holes; }
		const std::vector<uint16>& indices() const { return m_detail->indices; }
		const RectF& boundingRect() const { return m_detail->boundingRect; }

		// Nothing without outer vertices.
		const Polygon& draw(const Color& color) const;

	private:
		std::shared_ptr<PolygonDetail> m_detail;
	};
}
