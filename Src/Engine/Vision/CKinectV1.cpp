/*
 * Drives a Kinect v1 sensor through kinect10.dll, which is loaded at run time, and turns its
 * colour, depth and skeleton streams into images, grids and bodies. init() finds the entry points,
 * start() connects to the first sensor and opens the streams named by the flags, and update() must
 * then be called regularly to fetch frames. The runtime signals colour and depth frames through
 * event objects, while skeletons are polled. Fetched data stays in members with a "new" flag for
 * each kind, and the getters hand it out from there until stop() clears it.
 */
#include "CKinectV1.hpp"
#include <cfloat>
#include <climits>
#include "SensorImages.hpp"
#include "../Core/Log.hpp"

namespace tvl
{
	namespace
	{
		constexpr const char* LibraryName = "kinect10.dll";

		constexpr uint32 AnyColor = KinectV1Flag::Color80x60 | KinectV1Flag::Color320x240 | KinectV1Flag::Color640x480;
		constexpr uint32 AnyDepth = KinectV1Flag::Depth80x60 | KinectV1Flag::Depth320x240 | KinectV1Flag::Depth640x480;

		// Results follow the HRESULT convention: negative values are failures, while zero and
		// positive codes count as success.
		bool Failed(NuiResult r) { return r < 0; }

		Size SizeOf(int32 resolution)
		{
			switch (resolution)
			{
			case 0: return { 80, 60 };
			case 1: return { 320, 240 };
			case 2: return { 640, 480 };
			case 3: return { 1280, 960 };
			// Covers the -1 that marks a stream as not open, which gives an empty size.
			default: return { 0, 0 };
			}
		}

		// The largest of the stream's three bits that is set, as a resolution code.
		int32 ResolutionOf(uint32 flags, uint32 small, uint32 medium, uint32 large)
		{
			// Tested from the largest down, so with both the 320 x 240 and the 640 x 480 bit set
			// the result is 2.
			if (flags & large) return 2;
			if (flags & medium) return 1;
			if (flags & small) return 0;
			return -1;
		}

		Vec3 ToVec3(const NuiVector4& v) { return Vec3{ v.x, v.y, v.z }; }
	}

	// Maps a point in metres to a pixel of the depth picture and a depth word. At resolution 1 the
	// point (0.5, 0.2, 2) gives x = 160 + 71.4, so 231, y = 120 - 28.6, so 91, and depth 2000 << 3
	// = 16000. The pixel is not clamped and can lie outside the picture.
	DepthProjection ProjectToDepth(const NuiVector4& point, int32 resolution)
	{
		DepthProjection p;
		// Points at or behind the sensor, and NaN, cannot be divided by z. The largest depth makes
		// them lose every nearness comparison in updateBodies().
		if (!(point.z > FLT_EPSILON))
		{
			p.depth = UINT32_MAX;
			return p;
		}
		// 285.63 pixels per unit of x / z at 320 x 240.
		constexpr double Multiplier = 285.63;
		const Size size = SizeOf(resolution);
		const double x = size.width / 2.0 + point.x * (size.width / 320.0) * Multiplier / point.z;
		// Subtracted because y points up in sensor space while picture rows count downwards.
		const double y = size.height / 2.0 - point.y * (size.height / 240.0) * Multiplier / point.z;
		p.x = int32(x + 0.5);
		p.y = int32(y + 0.5);
		// Millimetres are shifted by 3 to match the sensor's depth words, whose low three bits
		// hold the player index.
		p.depth = uint32(double(point.z) * 1000.0) << 3;
		return p;
	}

	// The runtime gets a plain NuiEvent pointer and calls these functions with it, so the cast
	// back to Event holds only for objects created as Event. The flag is atomic because the call
	// may come from another thread than the one running update().
	CKinectV1::Event::Event()
	{
		set = [](NuiEvent* self) { static_cast<Event*>(self)->signalled.store(true); };
		reset = [](NuiEvent* self) { static_cast<Event*>(self)->signalled.store(false); };
	}

	ITovelKinectV1* ITovelKinectV1::Create()
	{
		return new CKinectV1();
	}

	CKinectV1::CKinectV1() = default;

	CKinectV1::~CKinectV1()
	{
		// The streams are shut down while the sensor is still held; after Release() the pointer
		// may no longer be used.
		stop();
		if (m_sensor)
			m_sensor->functions->Release(m_sensor);
		m_sensor = nullptr;
	}

	bool CKinectV1::init()
	{
		if (m_library.open(LibraryName))
		{
			m_getSensorCount = m_library.function<NuiGetSensorCountFunction>("NuiGetSensorCount");
			m_createSensorByIndex = m_library.function<NuiCreateSensorByIndexFunction>("NuiCreateSensorByIndex");
			if (m_getSensorCount && m_createSensorByIndex)
			{
				Log(LogLevel::Info, u"Kinect v1 を使用できます。");
				return true;
			}
			// Both functions are needed, so one alone counts as none. The pointers are cleared
			// before the library closes, because they would point into unloaded code and connect()
			// and hasSensor() test them.
			m_getSensorCount = nullptr;
			m_createSensorByIndex = nullptr;
			m_library.close();
			Log(LogLevel::Fail, u"Kinect v1: NuiGetSensorCount と NuiCreateSensorByIndex のロードに失敗しました。");
		}
		Log(LogLevel::Info, u"Kinect v1 は使用できません。");
		return false;
	}

	bool CKinectV1::connect()
	{
		// The sensor is kept across stop() and start(), so repeated calls connect once.
		if (m_sensor)
			return true;
		if (!m_createSensorByIndex)
			return false;
		NuiSensor* sensor = nullptr;
		if (Failed(m_createSensorByIndex(0, &sensor)) || !sensor)
			return false;
		m_sensor = sensor;
		Log(LogLevel::Info, u"Kinect v1 に接続しました。");
		return true;
	}

	bool CKinectV1::hasSensor()
	{
		int32 count = 0;
		return m_getSensorCount && !Failed(m_getSensorCount(&count)) && count >= 1;
	}

	bool CKinectV1::start(uint32 flags)
	{
		if (!connect())
			return false;
		// Runs before the flags are checked, so a call with a refused combination also ends a
		// session that was running.
		stop();

		const bool color = flags & AnyColor;
		const bool depth = flags & AnyDepth;
		const bool body = flags & KinectV1Flag::Body;
		const bool bodyIndex = flags & KinectV1Flag::BodyIndex;
		if (body && !depth)
		{
			Log(LogLevel::Fail, u"Body を取得するには Depth を有効にしてください。");
			return false;
		}
		if (bodyIndex && !depth)
		{
			Log(LogLevel::Fail, u"BodyIndex を取得するには Depth を有効にしてください。");
			return false;
		}

		// The usage flag follows the body-index bit, the depth stream's image type the body bit.
		uint32 usage = 0;
		if (color) usage |= NUI_INITIALIZE_FLAG_USES_COLOR;
		if (body) usage |= NUI_INITIALIZE_FLAG_USES_SKELETON;
		if (depth) usage |= bodyIndex ? NUI_INITIALIZE_FLAG_USES_DEPTH_AND_PLAYER_INDEX : NUI_INITIALIZE_FLAG_USES_DEPTH;
		const NuiSensorFunctions& f = *m_sensor->functions;
		if (Failed(f.NuiInitialize(m_sensor, usage)))
		{
			Log(LogLevel::Fail, u"Kinect v1 の初期化に失敗しました。");
			return false;
		}

		// Signals left from an earlier session would make update() ask for frames that the new
		// streams do not have yet.
		m_colorEvent.signalled.store(false);
		m_depthEvent.signalled.store(false);
		m_skeletonEvent.signalled.store(false);

		if (color)
		{
			const int32 resolution = ResolutionOf(flags, KinectV1Flag::Color80x60, KinectV1Flag::Color320x240, KinectV1Flag::Color640x480);
			if (Failed(f.NuiImageStreamOpen(m_sensor, NUI_IMAGE_TYPE_COLOR, resolution, 0, 2, &m_colorEvent, &m_colorStream)))
			{
				Log(LogLevel::Fail, u"Kinect v1 Color の初期化に失敗");
				return false;
			}
			m_colorResolution = resolution;
			const Size size = SizeOf(resolution);
			// Opaque black is shown until the first frame arrives. The size set here is also the
			// one that updateColor() expects of each frame.
			m_colorImage = Image(uint32(size.width), uint32(size.height), Color(0, 0, 0, 255));
		}

		if (depth)
		{
			const int32 resolution = ResolutionOf(flags, KinectV1Flag::Depth80x60, KinectV1Flag::Depth320x240, KinectV1Flag::Depth640x480);
			const int32 type = body ? NUI_IMAGE_TYPE_DEPTH_AND_PLAYER_INDEX : NUI_IMAGE_TYPE_DEPTH;
			if (Failed(f.NuiImageStreamOpen(m_sensor, type, resolution, 0, 2, &m_depthEvent, &m_depthStream)))
			{
				Log(LogLevel::Fail, u"Kinect v1 Depth の初期化に失敗");
				return false;
			}
			m_depthResolution = resolution;
			// The result is not checked, so start() goes on in the normal range when the sensor
			// refuses near mode.
			if (flags & KinectV1Flag::NearMode)
				f.NuiImageStreamSetImageFrameFlags(m_sensor, m_depthStream, NUI_IMAGE_STREAM_FLAG_ENABLE_NEAR_MODE);
			const Size size = SizeOf(resolution);
			m_depthBuffer = Grid<uint16>(uint32(size.width), uint32(size.height));
			// It has the size of the depth buffer, because updateDepth() fills both with one
			// index.
			if (bodyIndex)
				m_bodyIndexBuffer = Grid<uint8>(uint32(size.width), uint32(size.height));
		}

		if (body)
		{
			uint32 tracking = 0;
			if (flags & KinectV1Flag::NearMode) tracking |= NUI_SKELETON_TRACKING_FLAG_ENABLE_IN_NEAR_RANGE;
			if (flags & KinectV1Flag::SeatedMode) tracking |= NUI_SKELETON_TRACKING_FLAG_ENABLE_SEATED_SUPPORT;
			if (Failed(f.NuiSkeletonTrackingEnable(m_sensor, &m_skeletonEvent, tracking)))
			{
				Log(LogLevel::Fail, u"fail: NuiSkeletonTrackingEnable");
				return false;
			}
		}

		Log(LogLevel::Info, u"Kinect を初期化しました。");
		// Set only after each requested stream has opened, so after a start() that failed halfway
		// update() does nothing.
		m_startFlags = flags;
		m_started = true;
		return true;
	}

	void CKinectV1::stop()
	{
		m_colorEvent.signalled.store(false);
		m_depthEvent.signalled.store(false);
		m_skeletonEvent.signalled.store(false);
		// m_started is not asked, so streams opened by a start() that failed halfway are shut down
		// as well.
		if (m_sensor)
			m_sensor->functions->NuiShutdown(m_sensor);
		m_colorStream = m_depthStream = nullptr;
		// -1 matches no frame resolution and marks both streams as closed.
		m_colorResolution = m_depthResolution = -1;
		m_colorImage.clear();
		m_colorScratch.clear();
		m_depthImage.clear();
		m_bodyIndexImage.clear();
		m_depthBuffer = Grid<uint16>();
		m_bodyIndexBuffer = Grid<uint8>();
		m_bodies[0].reset();
		m_bodies[1].reset();
		m_startFlags = 0;
		m_started = false;
	}

	void CKinectV1::update()
	{
		if (!m_started)
			return;
		if ((m_startFlags & AnyColor) && m_colorEvent.signalled.load())
			updateColor();
		if ((m_startFlags & AnyDepth) && m_depthEvent.signalled.load())
			updateDepth();
		// Polled without looking at the event: updateBodies() asks with a timeout of 0 and returns
		// quietly when there is no new skeleton frame. Colour and depth are fetched only after a
		// signal, so a failure there is logged.
		if (m_startFlags & KinectV1Flag::Body)
			updateBodies();
	}

	void CKinectV1::updateColor()
	{
		const NuiSensorFunctions& f = *m_sensor->functions;
		NuiImageFrame frame{};
		if (Failed(f.NuiImageStreamGetNextFrame(m_sensor, m_colorStream, 0, &frame)))
		{
			Log(LogLevel::Fail, u"Fail GetNextFrame RGB");
			return;
		}
		// A frame of another size or layout than the stream's is not read.
		Image& pixels = m_colorScratch;
		pixels.resize(m_colorImage.width(), m_colorImage.height());
		NuiLockedRect rect{};
		// The order of the tests matters: the texture is checked before it is locked, and rect is
		// read only after the lock succeeded. Failure is kept in read instead of returning,
		// because the frame has to go back to the runtime in either case.
		const bool read = frame.resolution == m_colorResolution && frame.texture
			&& !Failed(frame.texture->functions->LockRect(frame.texture, 0, &rect))
			&& sensor::CopyRows(rect.bits, rect.pitch, rect.size, pixels.dataAsUint8(), int64(pixels.width()) * 4, pixels.height());
		if (Failed(f.NuiImageStreamReleaseFrame(m_sensor, m_colorStream, &frame)))
		{
			Log(LogLevel::Fail, u"Fail NuiImageStreamReleaseFrame");
			return;
		}
		if (!read)
			return;
		// The sensor delivers blue first and a fourth byte that is no alpha, so red and blue
		// change places and the pixel is made opaque.
		for (Color& c : pixels)
		{
			std::swap(c.r, c.b);
			c.a = 255;
		}
		// The finished picture is swapped in whole, so a failed read leaves the last good one
		// untouched. The old picture becomes the next scratch buffer, which saves an allocation
		// per frame.
		std::swap(m_colorImage, pixels);
		m_newColor = true;
	}

	void CKinectV1::updateDepth()
	{
		const NuiSensorFunctions& f = *m_sensor->functions;
		NuiImageFrame frame{};
		if (Failed(f.NuiImageStreamGetNextFrame(m_sensor, m_depthStream, 0, &frame)))
		{
			Log(LogLevel::Fail, u"Fail GetNextFrame Depth");
			return;
		}
		NuiLockedRect rect{};
		// The words are copied straight into the depth buffer, 2 bytes each, without a scratch
		// copy as for colour.
		const bool read = frame.resolution == m_depthResolution && frame.texture
			&& !Failed(frame.texture->functions->LockRect(frame.texture, 0, &rect))
			&& sensor::CopyRows(rect.bits, rect.pitch, rect.size, reinterpret_cast<uint8*>(m_depthBuffer.data()),
				int64(m_depthBuffer.width()) * 2, m_depthBuffer.height());
		if (Failed(f.NuiImageStreamReleaseFrame(m_sensor, m_depthStream, &frame)))
		{
			Log(LogLevel::Fail, u"Fail NuiImageStreamReleaseFrame");
			return;
		}
		if (!read)
			return;
		m_newDepth = true;
		if (m_startFlags & KinectV1Flag::BodyIndex)
		{
			const uint16* words = m_depthBuffer.data();
			uint8* index = m_bodyIndexBuffer.data();
			// The low three bits of a depth word are the player index: 16002 is 2000 mm * 8 + 2,
			// so index 2.
			for (std::size_t i = 0; i < m_depthBuffer.num_elements(); ++i)
				index[i] = uint8(words[i] & 7);
			m_newBodyIndex = true;
		}
		if (m_startFlags & KinectV1Flag::Body)
			m_newBody = true;
	}

	void CKinectV1::updateBodies()
	{
		// Bodies change only with a new skeleton frame; between two of them the last ones stay.
		const NuiSensorFunctions& f = *m_sensor->functions;
		if (Failed(f.NuiSkeletonGetNextFrame(m_sensor, 0, &m_skeletonFrame)))
			return;
		m_bodies[0].reset();
		m_bodies[1].reset();
		bool anyone = false;
		for (const NuiSkeletonData& s : m_skeletonFrame.skeletons)
			anyone |= s.trackingState == NUI_SKELETON_TRACKED || s.trackingState == NUI_SKELETON_POSITION_ONLY;
		// With nobody in view the bodies stay empty, as they were reset above. A null parameter
		// block asks the runtime for its default smoothing.
		if (!anyone || Failed(f.NuiTransformSmooth(m_sensor, &m_skeletonFrame, nullptr)))
			return;

		// The two nearest, by the depth of their centres; farther than 4000 mm never counts.
		m_chosenIDs = { 0, 0 };
		int best = -1, second = -1;
		// 32007 is 4000 * 8 + 7, so 4000 mm (32000) still counts and 4001 mm (32008) does not.
		uint32 bestDepth = 32007, secondDepth = 32007;
		for (int i = 0; i < NUI_SKELETON_COUNT; ++i)
		{
			const NuiSkeletonData& s = m_skeletonFrame.skeletons[i];
			if (s.trackingState == NUI_SKELETON_NOT_TRACKED)
				continue;
			// Only the depth is used, and it does not depend on the resolution passed.
			const uint32 d = ProjectToDepth(s.position, 1).depth;
			if (d < bestDepth)
			{
				// The former nearest moves to second place. Depths of 3000, 2000 and 2500 mm in
				// this order end with the second skeleton as best and the third as second.
				second = best;
				secondDepth = bestDepth;
				best = i;
				bestDepth = d;
			}
			else if (d < secondDepth)
			{
				second = i;
				secondDepth = d;
			}
		}
		if (best >= 0) m_chosenIDs[0] = m_skeletonFrame.skeletons[best].trackingID;
		if (second >= 0) m_chosenIDs[1] = m_skeletonFrame.skeletons[second].trackingID;
		f.NuiSkeletonSetTrackedSkeletons(m_sensor, m_chosenIDs.data());

		// Joints are projected to pixels of the open depth stream, so that they line up with its
		// picture; other values fall back to 640 x 480.
		const int32 resolution = (m_depthResolution == 0 || m_depthResolution == 1) ? m_depthResolution : 2;
		for (int i = 0; i < NUI_SKELETON_COUNT; ++i)
		{
			if (i != best && i != second)
				continue;
			const NuiSkeletonData& s = m_skeletonFrame.skeletons[i];
			// Slot 0 holds the nearest body and slot 1 the second nearest, whatever their order in
			// the frame. A person can therefore change slots between frames; trackingID tells them
			// apart.
			KinectV1Body& b = m_bodies[i == second ? 1 : 0].emplace();
			for (int j = 0; j < NUI_SKELETON_POSITION_COUNT; ++j)
			{
				KinectV1Joint& joint = b.joints[std::size_t(j)];
				joint.position = ToVec3(s.joints[j]);
				const DepthProjection p = ProjectToDepth(s.joints[j], resolution);
				joint.depthPosition = Vec2{ double(p.x), double(p.y) };
				joint.trackingState = uint8(s.jointStates[j]);
			}
			b.trackingID = s.trackingID;
			b.position = ToVec3(s.position);
			const DepthProjection p = ProjectToDepth(s.position, resolution);
			b.depthPosition = Vec2{ double(p.x), double(p.y) };
		}
	}

	bool CKinectV1::getColorTexture(DynamicTexture& texture)
	{
		return sensor::PictureTexture(m_colorImage, texture, m_newColor);
	}

	bool CKinectV1::getColorImage(Image& image)
	{
		return sensor::PictureCopy(m_colorImage, image, m_newColor);
	}

	bool CKinectV1::getDepthTexture(DynamicTexture& texture, const DepthColorFunction& color)
	{
		// The 3 corresponds to the player index bits below the distance in each word; the body
		// index getters pass 0 because their bytes hold the plain index.
		return sensor::GridTexture(m_depthBuffer, m_depthImage, texture, color, 3, m_newDepth);
	}

	bool CKinectV1::getDepthImage(Image& image, const DepthColorFunction& color)
	{
		return sensor::GridImage(m_depthBuffer, image, color, 3, m_newDepth);
	}

	bool CKinectV1::getBodyIndexTexture(DynamicTexture& texture, const BodyIndexColorFunction& color)
	{
		return sensor::GridTexture(m_bodyIndexBuffer, m_bodyIndexImage, texture, color, 0, m_newBodyIndex);
	}

	bool CKinectV1::getBodyIndexImage(Image& image, const BodyIndexColorFunction& color)
	{
		return sensor::GridImage(m_bodyIndexBuffer, image, color, 0, m_newBodyIndex);
	}

	// Returns true even when both bodies are empty, so callers have to test each Optional.
	bool CKinectV1::getBodies(Optional<KinectV1Body>& body0, Optional<KinectV1Body>& body1)
	{
		body0 = m_bodies[0];
		body1 = m_bodies[1];
		m_newBody = false;
		return true;
	}

	int32 CKinectV1::getElevationAngle()
	{
		int32 degrees = 0;
		// An angle of 0 can mean a level sensor, a sensor that is not started or a failed read.
		if (!m_started || Failed(m_sensor->functions->NuiCameraElevationGetAngle(m_sensor, &degrees)))
			return 0;
		return degrees;
	}

	void CKinectV1::setElevationAngle(int32 degrees)
	{
		// Requests are limited to the range of the tilt motor: 40 becomes 27. Before start() the
		// call has no effect.
		if (m_started)
			m_sensor->functions->NuiCameraElevationSetAngle(m_sensor, std::clamp(degrees, -27, 27));
	}

	Vec3 CKinectV1::getAccelerometer()
	{
		NuiVector4 reading{};
		// A zero vector stands for no reading; a sensor at rest reports gravity, so its vector is
		// not zero.
		if (!m_started || Failed(m_sensor->functions->NuiAccelerometerGetCurrentReading(m_sensor, &reading)))
			return Vec3{};
		return ToVec3(reading);
	}
}
