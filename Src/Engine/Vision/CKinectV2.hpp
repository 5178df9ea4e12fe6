/*
 * Declares the owner of one Kinect v2 sensor and of the last data read from its six streams. The
 * enable, isEnabled and hasNew methods work on the shared array m_streams, indexed by the Stream
 * enum, and the update methods fill the image, grid and body members that the getters read.
 * start() has to succeed before enabling a stream can work, and new data appears only through
 * update().
 */
#pragma once
#include "ITovelKinectV2.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/Devices/KinectV2Runtime.h"
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl
{
	class CKinectV2 final : public ITovelKinectV2
	{
	public:
		~CKinectV2() override;
		bool init() override;
		bool isAvailable() override;
		bool start(uint32 flags) override;
		void update() override;

		bool enableColor(bool enabled) override { return enable(Color, enabled); }
		bool isColorEnabled() const override { return m_streams[Color].enabled; }
		bool hasNewColorFrame() const override { return m_streams[Color].fresh; }
		bool getColorTexture(DynamicTexture& texture) override;
		bool getColorImage(Image& image) override;

		bool enableDepth(bool enabled) override { return enable(Depth, enabled); }
		bool isDepthEnabled() const override { return m_streams[Depth].enabled; }
		bool hasNewDepthFrame() const override { return m_streams[Depth].fresh; }
		// Refers to the live buffer: a later update() may overwrite or reallocate it, so copy what
		// has to last.
		const Grid<uint16>& getDepthBuffer() const override { return m_depthBuffer; }
		bool getDepthTexture(DynamicTexture& texture, const DepthColorFunction& color) override;
		bool getDepthImage(Image& image, const DepthColorFunction& color) override;

		bool enableBodyIndex(bool enabled) override { return enable(BodyIndex, enabled); }
		bool isBodyIndexEnabled() const override { return m_streams[BodyIndex].enabled; }
		bool hasNewBodyIndexFrame() const override { return m_streams[BodyIndex].fresh; }
		const Grid<uint8>& getBodyIndexBuffer() const override { return m_bodyIndexBuffer; }
		bool getBodyIndexTexture(DynamicTexture& texture, const BodyIndexColorFunction& color) override;
		bool getBodyIndexImage(Image& image, const BodyIndexColorFunction& color) override;

		bool enableBody(bool enabled) override { return enable(Body, enabled); }
		bool isBodyEnabled() const override { return m_streams[Body].enabled; }
		bool hasNewBodyFrame() const override { return m_streams[Body].fresh; }
		// The 6 must equal KINECT_BODY_COUNT, because m_bodies is assigned to this array whole.
		bool getBodies(std::array<Optional<KinectV2Body>, 6>& bodies) override;

		bool enableInfrared(bool enabled) override { return enable(Infrared, enabled); }
		bool isInfraredEnabled() const override { return m_streams[Infrared].enabled; }
		bool hasNewInfraredFrame() const override { return m_streams[Infrared].fresh; }
		const Grid<uint16>& getInfraredBuffer() const override { return m_infraredBuffer; }
		bool getInfraredTexture(DynamicTexture& texture, const DepthColorFunction& color) override;
		bool getInfraredImage(Image& image, const DepthColorFunction& color) override;

		bool enableAudio(bool enabled) override { return enable(Audio, enabled); }
		bool isAudioEnabled() const override { return m_streams[Audio].enabled; }
		bool hasNewAudioBeam() const override { return m_streams[Audio].fresh; }
		std::pair<double, double> getAudioBeam() override;

	private:
		// In the order of the flag bits, which is also the order of every per-stream step.
		enum Stream
		{
			Color,
			Depth,
			BodyIndex,
			Body,
			Infrared,
			Audio,
			// Not a stream: its value, 6, sizes m_streams and ends the loops over it.
			StreamCount,
		};

		struct StreamState
		{
			// Null until open() has made it.
			KinectFrameReader* reader = nullptr;
			// Follows the reader's pause state as last accepted by the runtime.
			bool enabled = false;
			bool fresh = false;
		};

		bool open();
		bool openReader(Stream stream, KinectResult (*get)(KinectSensor*, KinectFrameSource**));
		bool enable(Stream stream, bool enabled);
		void updateColor();
		// The body is in the source file, so the template can be instantiated only there.
		template <class Cell>
		void updateGrid(Stream stream, Grid<Cell>& grid);
		void updateBodies();
		void updateAudio();

		// Declared before the other members and therefore destroyed after them.
		platform::SharedLibrary m_library;
		GetDefaultKinectSensorFunction m_getDefaultSensor = nullptr;
		// Obtained by isAvailable() or open(), whichever runs first. Being non-null does not mean
		// that it is open; m_opened tells that.
		KinectSensor* m_sensor = nullptr;
		KinectCoordinateMapper* m_mapper = nullptr;
		std::array<StreamState, StreamCount> m_streams{};
		// Owned here and reused by the runtime for each body frame.
		std::array<KinectBody*, KINECT_BODY_COUNT> m_bodyHandles{};
		Image m_colorImage;
		// Receives the next colour frame, and trades places with m_colorImage once the copy has
		// succeeded.
		Image m_colorScratch;
		Image m_depthImage, m_bodyIndexImage, m_infraredImage;
		Grid<uint16> m_depthBuffer;
		Grid<uint8> m_bodyIndexBuffer;
		Grid<uint16> m_infraredBuffer;
		std::array<Optional<KinectV2Body>, KINECT_BODY_COUNT> m_bodies;
		double m_audioBeamAngle = 0.0;
		double m_audioBeamConfidence = 0.0;
		bool m_opened = false;
	};
}
