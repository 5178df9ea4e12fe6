/*
 * Defines the engine's interface to the first Kinect generation: the flags of a start request, the
 * skeleton data and the polled access to each stream. Each kind of frame has a test for new data
 * beside its getters, and update() stands apart from both. Pictures of depth and body index are
 * coloured by a function that the caller supplies.
 */
#pragma once
#include <array>
#include <functional>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/Grid.hpp"
#include "../Foundation/Optional.hpp"

namespace tvl
{
	class DynamicTexture;
	class Image;

	// Bits of a start request; within a stream the largest resolution asked wins.
	namespace KinectV1Flag
	{
		// Flags combine with a bitwise or: Color640x480 with Depth320x240 is 0x4 | 0x10 = 0x14.
		inline constexpr uint32 Color80x60 = 0x1;
		inline constexpr uint32 Color320x240 = 0x2;
		inline constexpr uint32 Color640x480 = 0x4;
		inline constexpr uint32 Depth80x60 = 0x8;
		inline constexpr uint32 Depth320x240 = 0x10;
		inline constexpr uint32 Depth640x480 = 0x20;
		inline constexpr uint32 BodyIndex = 0x40;
		inline constexpr uint32 Body = 0x80;
		// The last two are modes rather than streams and sit apart from the stream bits.
		inline constexpr uint32 NearMode = 0x1000;
		inline constexpr uint32 SeatedMode = 0x2000;
	}

	struct KinectV1Joint
	{
		Vec3 position;      // metres in skeleton space
		// Tied to the depth resolution in use, so a position from a 640 x 480 stream does not fit
		// a 320 x 240 picture.
		Vec2 depthPosition; // in the depth image at the depth stream's resolution
		uint8 trackingState = 0;
	};

	struct KinectV1Body
	{
		// Twenty is the joint count of a Kinect v1 skeleton.
		std::array<KinectV1Joint, 20> joints{};
		Vec3 position;
		Vec2 depthPosition;
		uint32 trackingID = 0;
	};

	using DepthColorFunction = std::function<Color(uint16)>;
	using BodyIndexColorFunction = std::function<Color(uint8)>;

	class ITovelKinectV1
	{
	public:
		static ITovelKinectV1* Create();

		// Virtual, so an object obtained from Create() can be deleted through this interface.
		virtual ~ITovelKinectV1() = default;
		virtual bool init() = 0;
		virtual bool connect() = 0;
		virtual bool hasSensor() = 0;
		virtual bool start(uint32 flags) = 0;
		virtual void stop() = 0;
		virtual void update() = 0;
		virtual bool hasNewColorFrame() const = 0;
		virtual bool getColorTexture(DynamicTexture& texture) = 0;
		virtual bool getColorImage(Image& image) = 0;
		virtual bool hasNewDepthFrame() const = 0;
		// Millimetres times 8, the player index in the low three bits.
		virtual const Grid<uint16>& getDepthBuffer() const = 0;
		// The function receives millimetres.
		virtual bool getDepthTexture(DynamicTexture& texture, const DepthColorFunction& color) = 0;
		// A buffer value of 16003 is 2000 mm with player 3 (2000 * 8 + 3), and the function is
		// given 2000.
		virtual bool getDepthImage(Image& image, const DepthColorFunction& color) = 0;
		virtual bool hasNewBodyIndexFrame() const = 0;
		virtual const Grid<uint8>& getBodyIndexBuffer() const = 0;
		virtual bool getBodyIndexTexture(DynamicTexture& texture, const BodyIndexColorFunction& color) = 0;
		virtual bool getBodyIndexImage(Image& image, const BodyIndexColorFunction& color) = 0;
		virtual bool hasNewBodyFrame() const = 0;
		// Two separate slots, each of which can be empty, so test both rather than stopping at an
		// empty first one.
		virtual bool getBodies(Optional<KinectV1Body>& body0, Optional<KinectV1Body>& body1) = 0;
		virtual int32 getElevationAngle() = 0;
		virtual void setElevationAngle(int32 degrees) = 0;
		virtual Vec3 getAccelerometer() = 0;
	};
}
