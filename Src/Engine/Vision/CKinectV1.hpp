#pragma once
#include <atomic>
#include "ITovelKinectV1.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Devices/KinectV1Runtime.h"
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl
{
	class CKinectV1 final : public ITovelKinectV1
	{
	public:
		CKinectV1();
		~CKinectV1() override;
		bool init() override;
		bool connect() override;
		bool hasSensor() override;
		bool start(uint32 flags) override;
		void stop() override;
		void update() override;
		bool hasNewColorFrame() const override { return m_newColor; }
		bool getColorTexture(DynamicTexture& texture) override;
		bool getColorImage(Image& image) override;
		bool hasNewDepthFrame() const override { return m_newDepth; }
		const Grid<uint16>& getDepthBuffer() const override { return m_depthBuffer; }
		bool getDepthTexture(DynamicTexture& texture, const DepthColorFunction& color) override;
		bool getDepthImage(Image& image, const DepthColorFunction& color) override;
		bool hasNewBodyIndexFrame() const override { return m_newBodyIndex; }
		const Grid<uint8>& getBodyIndexBuffer() const override { return m_bodyIndexBuffer; }
		bool getBodyIndexTexture(DynamicTexture& texture, const BodyIndexColorFunction& color) override;
		bool getBodyIndexImage(Image& image, const BodyIndexColorFunction& color) override;
		bool hasNewBodyFrame() const override { return m_newBody; }
		bool getBodies(Optional<KinectV1Body>& body0, Optional<KinectV1Body>& body1) override;
		int32 getElevationAngle() override;
		void setElevationAngle(int32 degrees) override;
		Vec3 getAccelerometer() override;

		// A manual-reset event the runtime signals.
		struct Event : NuiEvent
		{
			Event();
			std::atomic<bool> signalled{ false };
		};

	private:
		void updateColor();
		void updateDepth();
		void updateBodies();

		platform::SharedLibrary m_library;
		NuiGetSensorCountFunction m_getSensorCount = nullptr;
		NuiCreateSensorByIndexFunction m_createSensorByIndex = nullptr;
		NuiSensor* m_sensor = nullptr;
		Event m_colorEvent, m_depthEvent, m_skeletonEvent;
		void* m_colorStream = nullptr;
		void* m_depthStream = nullptr;
		int32 m_colorResolution = -1;
		int32 m_depthResolution = -1;
		Image m_colorImage;
		// The next colour frame, made whole before it replaces the last one.
		Image m_colorScratch;
		Image m_depthImage;
		Image m_bodyIndexImage;
		Grid<uint16> m_depthBuffer;
		Grid<uint8> m_bodyIndexBuffer;
		std::array<Optional<KinectV1Body>, 2> m_bodies;
		NuiSkeletonFrame m_skeletonFrame{};
		std::array<uint32, 2> m_chosenIDs{};
		uint32 m_startFlags = 0;
		bool m_started = false;
		bool m_newColor = false;
		bool m_newDepth = false;
		bool m_newBodyIndex = false;
		bool m_newBody = false;
	};

	// The sensor's projection of a skeleton point into the depth image at a resolution code:
	// pixel coordinates and the depth word (millimetres times 8). The word is kept in 32 bits,
	// where the runtime's 16 bits wrap beyond 8.19 m; a point at or behind the sensor gets the
	// largest word.
	struct DepthProjection
	{
		int32 x = 0, y = 0;
		uint32 depth = 0;
	};
	DepthProjection ProjectToDepth(const NuiVector4& point, int32 resolution);
}
