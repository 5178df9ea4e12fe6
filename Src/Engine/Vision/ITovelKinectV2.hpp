/*
 * Defines the engine's interface to the second Kinect generation, with colour, depth, body index,
 * body, infrared and audio as separate streams. Each has a switch, a query for that switch, a test
 * for new data and its getters. The header for the first generation is included because the colour
 * function types are shared.
 */
#pragma once
#include <array>
#include <utility>
#include "ITovelKinectV1.hpp"

namespace tvl
{
	namespace KinectV2Flag
	{
		// These bits are unrelated to KinectV1Flag: 0x2 asks for depth here but for 320 x 240
		// colour there, so the two sets must not be mixed.
		inline constexpr uint32 Color = 0x1;
		inline constexpr uint32 Depth = 0x2;
		inline constexpr uint32 BodyIndex = 0x4;
		inline constexpr uint32 Body = 0x8;
		inline constexpr uint32 Infrared = 0x10;
		inline constexpr uint32 Audio = 0x20;
	}

	struct KinectV2Joint
	{
		Vec3 position;      // camera space, metres
		// Colour and depth images have their own coordinates, so each position fits only its own
		// picture.
		Vec2 colorPosition; // in the colour image
		Vec2 depthPosition; // in the depth image
		int32 trackingState = 0;
	};

	struct KinectV2Body
	{
		// Twenty-five is the joint count of a Kinect v2 body.
		std::array<KinectV2Joint, 25> joints{};
		Vec2 lean;
		int32 leftHandState = 0;
		int32 rightHandState = 0;
		bool leftHandHighConfidence = false;
		bool rightHandHighConfidence = false;
	};

	class ITovelKinectV2
	{
	public:
		static ITovelKinectV2* Create();

		virtual ~ITovelKinectV2() = default;
		virtual bool init() = 0;
		virtual bool isAvailable() = 0;
		virtual bool start(uint32 flags) = 0;
		virtual void update() = 0;

		virtual bool enableColor(bool enabled) = 0;
		virtual bool isColorEnabled() const = 0;
		virtual bool hasNewColorFrame() const = 0;
		virtual bool getColorTexture(DynamicTexture& texture) = 0;
		virtual bool getColorImage(Image& image) = 0;

		// The colour functions receive the raw values: millimetres, the body-index byte, the
		// infrared intensity.
		virtual bool enableDepth(bool enabled) = 0;
		virtual bool isDepthEnabled() const = 0;
		virtual bool hasNewDepthFrame() const = 0;
		// Plain millimetres: unlike the first generation's buffer there are no player bits to
		// shift out, so 2000 means 2000 mm.
		virtual const Grid<uint16>& getDepthBuffer() const = 0;
		virtual bool getDepthTexture(DynamicTexture& texture, const DepthColorFunction& color) = 0;
		virtual bool getDepthImage(Image& image, const DepthColorFunction& color) = 0;

		virtual bool enableBodyIndex(bool enabled) = 0;
		virtual bool isBodyIndexEnabled() const = 0;
		virtual bool hasNewBodyIndexFrame() const = 0;
		virtual const Grid<uint8>& getBodyIndexBuffer() const = 0;
		virtual bool getBodyIndexTexture(DynamicTexture& texture, const BodyIndexColorFunction& color) = 0;
		virtual bool getBodyIndexImage(Image& image, const BodyIndexColorFunction& color) = 0;

		virtual bool enableBody(bool enabled) = 0;
		virtual bool isBodyEnabled() const = 0;
		virtual bool hasNewBodyFrame() const = 0;
		// Six fixed slots, matching the six bodies the sensor can track. An empty slot may come
		// before a filled one, so look at all of them.
		virtual bool getBodies(std::array<Optional<KinectV2Body>, 6>& bodies) = 0;

		virtual bool enableInfrared(bool enabled) = 0;
		virtual bool isInfraredEnabled() const = 0;
		virtual bool hasNewInfraredFrame() const = 0;
		virtual const Grid<uint16>& getInfraredBuffer() const = 0;
		// Reuses the depth function type because both are 16-bit, but the argument is an intensity
		// here, so a function written for distances gives meaningless colours.
		virtual bool getInfraredTexture(DynamicTexture& texture, const DepthColorFunction& color) = 0;
		virtual bool getInfraredImage(Image& image, const DepthColorFunction& color) = 0;

		virtual bool enableAudio(bool enabled) = 0;
		virtual bool isAudioEnabled() const = 0;
		virtual bool hasNewAudioBeam() const = 0;
		// The direction of the loudest sound and its confidence.
		virtual std::pair<double, double> getAudioBeam() = 0;
	};
}
