/*
 * Runs a Kinect v2 sensor through a runtime library loaded on demand. init() finds the entry
 * point, start() opens the sensor with one reader per stream, and update() polls the enabled
 * streams, copies what has arrived into member buffers and raises that stream's fresh flag. The
 * get methods hand the stored data on as textures, images or records. A stream's number is at once
 * its bit in the start flags and its index in m_streams, so the calls must come in the order
 * init(), start(), update().
 */
#include "CKinectV2.hpp"
#include "SensorImages.hpp"
#include "../Core/Log.hpp"

namespace tvl
{
	namespace
	{
		constexpr const char* LibraryName = "kinect20.dll";

		// Negative codes alone are failures; a positive code counts as success, as zero does.
		bool Failed(KinectResult r) { return r < 0; }

		// Gives a runtime object back when it goes out of scope.
		template <class Object>
		class Held
		{
		public:
			Held() = default;
			~Held() { if (m_object) m_object->functions->Release(m_object); }
			// Two holders of one pointer would release it twice, so copying is barred.
			Held(const Held&) = delete;
			Held& operator=(const Held&) = delete;
			// For a call that fills in the pointer. Nothing held is released first, so the holder
			// must still be empty.
			Object** out() { return &m_object; }
			Object* get() const { return m_object; }
			explicit operator bool() const { return m_object != nullptr; }

		private:
			Object* m_object = nullptr;
		};

		// Frames larger than any sensor's are not sized for.
		constexpr int32 MaxSide = 8192;

		// The pointer is taken by reference and left null, so a second call on it does nothing.
		template <class Object>
		void Release(Object*& object)
		{
			if (object)
				object->functions->Release(object);
			object = nullptr;
		}
	}

	ITovelKinectV2* ITovelKinectV2::Create()
	{
		return new CKinectV2();
	}

	CKinectV2::~CKinectV2()
	{
		if (m_sensor && m_opened)
			m_sensor->functions->Close(m_sensor);
		// Whatever came from the sensor is given back before the sensor itself. Null pointers are
		// skipped, so an object whose opening stopped halfway can be destroyed too. m_library is a
		// member and outlives this body, which still calls into the runtime.
		for (StreamState& s : m_streams)
			Release(s.reader);
		Release(m_mapper);
		for (KinectBody*& body : m_bodyHandles)
			Release(body);
		Release(m_sensor);
	}

	bool CKinectV2::init()
	{
		if (m_library.open(LibraryName))
		{
			m_getDefaultSensor = m_library.function<GetDefaultKinectSensorFunction>("GetDefaultKinectSensor");
			if (m_getDefaultSensor)
			{
				Log(LogLevel::Info, u"Kinect v2 を使用できます。");
				return true;
			}
			// A library without the entry point is of no use. m_getDefaultSensor stays null, and
			// isAvailable() and open() refuse on that.
			m_library.close();
			Log(LogLevel::Fail, u"Kinect v2: GetDefaultKinectSensor のロードに失敗しました。");
		}
		Log(LogLevel::Info, u"Kinect v2 は使用できません。");
		return false;
	}

	// Until open() has succeeded this tells only whether a sensor object can be had, and keeps
	// that object for open() to use. Afterwards the runtime is asked about the device's present
	// state.
	bool CKinectV2::isAvailable()
	{
		if (!m_getDefaultSensor)
			return false;
		if (!m_opened)
		{
			if (!m_sensor && Failed(m_getDefaultSensor(&m_sensor)))
				m_sensor = nullptr;
			return m_sensor != nullptr;
		}
		uint8_t available = 0;
		return !Failed(m_sensor->functions->get_IsAvailable(m_sensor, &available)) && available;
	}

	// get is the sensor's function for the stream's source. The source serves only to open the
	// reader and is released on return, while the reader stays in m_streams until the destructor.
	// The slot must be empty beforehand, which open() checks, or the old reader would be lost.
	bool CKinectV2::openReader(Stream stream, KinectResult (*get)(KinectSensor*, KinectFrameSource**))
	{
		Held<KinectFrameSource> source;
		if (Failed(get(m_sensor, source.out())) || !source)
			return false;
		KinectFrameReader* reader = nullptr;
		if (Failed(source.get()->functions->OpenReader(source.get(), &reader)) || !reader)
			return false;
		m_streams[stream].reader = reader;
		return true;
	}

	bool CKinectV2::open()
	{
		if (m_opened)
			return true;
		if (!m_getDefaultSensor)
			return false;
		if (!m_sensor && (Failed(m_getDefaultSensor(&m_sensor)) || !m_sensor))
		{
			m_sensor = nullptr;
			Log(LogLevel::Info, u"Kinect v2 センサーを使用できません。");
			return false;
		}
		Log(LogLevel::Info, u"Kinect v2 センサーを使用できます。");
		const KinectSensorFunctions& f = *m_sensor->functions;
		if (Failed(f.Open(m_sensor)))
		{
			Log(LogLevel::Fail, u"IKinectSensor::Open() に失敗しました。");
			return false;
		}
		// A reader opened by an attempt that failed later is kept for the next one.
		auto reader = [&](Stream s, KinectResult (*get)(KinectSensor*, KinectFrameSource**)) { return m_streams[s].reader || openReader(s, get); };
		if (!reader(Color, f.get_ColorFrameSource) || !reader(Depth, f.get_DepthFrameSource) || !reader(BodyIndex, f.get_BodyIndexFrameSource))
			return false;
		// updateBodies() uses the mapper without a null check, so opening does not succeed without
		// one.
		if (!m_mapper && (Failed(f.get_CoordinateMapper(m_sensor, &m_mapper)) || !m_mapper))
		{
			m_mapper = nullptr;
			return false;
		}
		if (!reader(Body, f.get_BodyFrameSource) || !reader(Infrared, f.get_InfraredFrameSource) || !reader(Audio, f.get_AudioSource))
			return false;
		// Set last: start() and update() take it as proof that the sensor, the mapper and the six
		// readers exist.
		m_opened = true;
		return true;
	}

	// Bit s of the flags stands for stream s: 5, binary 101, turns on Color and BodyIndex and
	// pauses the other four. On an opened sensor the flags are applied again as changes to the
	// present state.
	bool CKinectV2::start(uint32 flags)
	{
		if (m_opened)
		{
			for (int s = 0; s < StreamCount; ++s)
				enable(Stream(s), (flags >> s) & 1);
			return true;
		}
		if (!open())
			return false;
		// A new reader runs from the start although its enabled flag is false. enable(s, false)
		// would see no difference and leave it running, so the unwanted ones are paused directly.
		for (int s = 0; s < StreamCount; ++s)
		{
			if ((flags >> s) & 1)
				m_streams[s].enabled = true;
			else
				m_streams[s].reader->functions->put_IsPaused(m_streams[s].reader, 1);
		}
		return true;
	}

	// Before the sensor is opened there is no reader, and the request is refused rather than
	// remembered.
	bool CKinectV2::enable(Stream stream, bool enabled)
	{
		StreamState& s = m_streams[stream];
		if (!s.reader)
			return false;
		if (enabled != s.enabled)
		{
			if (Failed(s.reader->functions->put_IsPaused(s.reader, enabled ? 0 : 1)))
				return false;
			// Changed only after the runtime has accepted the call, so the flag keeps matching the
			// reader's real pause state.
			s.enabled = enabled;
		}
		return true;
	}

	void CKinectV2::update()
	{
		if (!m_opened || !isAvailable())
			return;
		if (m_streams[Color].enabled) updateColor();
		if (m_streams[Depth].enabled) updateGrid(Depth, m_depthBuffer);
		if (m_streams[BodyIndex].enabled) updateGrid(BodyIndex, m_bodyIndexBuffer);
		if (m_streams[Body].enabled) updateBodies();
		if (m_streams[Infrared].enabled) updateGrid(Infrared, m_infraredBuffer);
		if (m_streams[Audio].enabled) updateAudio();
	}

	namespace
	{
		// The frame's size from its description, within the sides a picture may have.
		bool FrameSize(KinectFrame* frame, int32& width, int32& height)
		{
			Held<KinectFrameDescription> description;
			if (Failed(frame->functions->get_FrameDescription(frame, description.out())) || !description)
				return false;
			const KinectFrameDescriptionFunctions& f = *description.get()->functions;
			// The upper bound also keeps byte counts within 32 bits: 8192 x 8192 pixels of four
			// bytes are 268435456 bytes.
			return !Failed(f.get_Width(description.get(), &width)) && !Failed(f.get_Height(description.get(), &height))
				&& width > 0 && height > 0 && width <= MaxSide && height <= MaxSide;
		}
	}

	void CKinectV2::updateColor()
	{
		KinectFrameReader* reader = m_streams[Color].reader;
		Held<KinectFrame> frame;
		int32 width = 0, height = 0;
		// Acquiring fails when no frame has come since the last call, which is ordinary when
		// update() runs faster than the sensor. The holder gives the frame back on return; the
		// runtime delivers no further ones while it is kept.
		if (Failed(reader->functions->AcquireLatestFrame(reader, frame.out())) || !frame || !FrameSize(frame.get(), width, height))
			return;
		// Into a picture of its own first: a failed copy leaves the last frame as it was.
		Image& next = m_colorScratch;
		next.resize(uint32(width), uint32(height));
		if (next.isEmpty())
			return;
		if (Failed(frame.get()->functions->CopyConvertedFrameDataToArray(frame.get(), uint32(next.size_bytes()), next.dataAsUint8(), KINECT_COLOR_IMAGE_FORMAT_RGBA)))
			return;
		// The scratch picture now holds the previous frame, which the next update overwrites.
		std::swap(m_colorImage, next);
		m_streams[Color].fresh = true;
	}

	// Serves depth and infrared with 16-bit cells and body index with 8-bit ones. Unlike colour,
	// the copy goes straight into the buffer that callers read.
	template <class Cell>
	void CKinectV2::updateGrid(Stream stream, Grid<Cell>& grid)
	{
		KinectFrameReader* reader = m_streams[stream].reader;
		Held<KinectFrame> frame;
		int32 width = 0, height = 0;
		if (Failed(reader->functions->AcquireLatestFrame(reader, frame.out())) || !frame || !FrameSize(frame.get(), width, height))
			return;
		if (grid.width() != uint32(width) || grid.height() != uint32(height))
			grid = Grid<Cell>(uint32(width), uint32(height));
		// The capacity is counted in cells, not bytes as for colour: a 512 x 424 frame passes
		// 217088 whatever the cell type.
		if (Failed(frame.get()->functions->CopyFrameDataToArray(frame.get(), uint32(grid.num_elements()), grid.data())))
			return;
		m_streams[stream].fresh = true;
	}

	void CKinectV2::updateBodies()
	{
		KinectFrameReader* reader = m_streams[Body].reader;
		Held<KinectFrame> frame;
		if (Failed(reader->functions->AcquireLatestFrame(reader, frame.out())) || !frame)
			return;
		// The runtime makes a body object in a null slot and refreshes one that is already there,
		// so the handles are kept from frame to frame and released in the destructor.
		if (Failed(frame.get()->functions->GetAndRefreshBodyData(frame.get(), KINECT_BODY_COUNT, m_bodyHandles.data())))
			return;
		// Cleared only after the refresh has succeeded: a failed one leaves the last bodies
		// readable, and a person who has left does not linger.
		for (auto& body : m_bodies)
			body.reset();
		for (std::size_t i = 0; i < m_bodyHandles.size(); ++i)
		{
			KinectBody* handle = m_bodyHandles[i];
			uint8_t tracked = 0;
			if (!handle || Failed(handle->functions->get_IsTracked(handle, &tracked)) || !tracked)
				continue;
			const KinectBodyFunctions& f = *handle->functions;
			KinectJoint joints[KINECT_JOINT_COUNT]{};
			if (Failed(f.GetJoints(handle, KINECT_JOINT_COUNT, joints)))
				continue;
			// A body keeps the runtime's slot. With handles 0 and 3 tracked, m_bodies[0] and
			// m_bodies[3] are filled and the slots between stay empty.
			KinectV2Body& body = m_bodies[i].emplace();
			for (std::size_t j = 0; j < KINECT_JOINT_COUNT; ++j)
			{
				const KinectCameraSpacePoint& p = joints[j].position;
				KinectV2Joint& joint = body.joints[j];
				joint.position = Vec3{ p.X, p.Y, p.Z };
				joint.trackingState = joints[j].trackingState;
				KinectPoint2F mapped{};
				if (!Failed(m_mapper->functions->MapCameraPointToColorSpace(m_mapper, p, &mapped)))
					joint.colorPosition = Vec2{ mapped.X, mapped.Y };
				mapped = KinectPoint2F{};
				if (!Failed(m_mapper->functions->MapCameraPointToDepthSpace(m_mapper, p, &mapped)))
					joint.depthPosition = Vec2{ mapped.X, mapped.Y };
			}
			int32_t confidence = 0;
			f.get_HandLeftState(handle, &body.leftHandState);
			// The runtime reports 0 for low and 1 for high confidence.
			if (!Failed(f.get_HandLeftConfidence(handle, &confidence)))
				body.leftHandHighConfidence = confidence == 1;
			f.get_HandRightState(handle, &body.rightHandState);
			confidence = 0;
			if (!Failed(f.get_HandRightConfidence(handle, &confidence)))
				body.rightHandHighConfidence = confidence == 1;
			KinectPoint2F lean{};
			if (!Failed(f.get_Lean(handle, &lean)))
				body.lean = Vec2{ lean.X, lean.Y };
		}
		// Raised even when nobody is tracked, since an empty scene is news as well.
		m_streams[Body].fresh = true;
	}

	void CKinectV2::updateAudio()
	{
		KinectFrameReader* reader = m_streams[Audio].reader;
		Held<KinectAudioBeamFrameList> list;
		Held<KinectAudioBeamFrame> beam;
		Held<KinectAudioBeamSubFrame> sub;
		float angle = 0.0f, confidence = 0.0f;
		// Walks from the list to its first beam and that beam's first sub-frame; a failure at any
		// step keeps the previous reading. The holders are destroyed in reverse order, so the
		// sub-frame goes back before the beam and the beam before the list.
		if (Failed(reader->functions->AcquireLatestBeamFrames(reader, list.out())) || !list
			|| Failed(list.get()->functions->OpenAudioBeamFrame(list.get(), 0, beam.out())) || !beam
			|| Failed(beam.get()->functions->GetSubFrame(beam.get(), 0, sub.out())) || !sub
			|| Failed(sub.get()->functions->get_BeamAngle(sub.get(), &angle))
			|| Failed(sub.get()->functions->get_BeamAngleConfidence(sub.get(), &confidence)))
			return;
		// Stored only once both reads have succeeded, so angle and confidence belong to the same
		// sub-frame.
		m_audioBeamAngle = angle;
		m_audioBeamConfidence = confidence;
		m_streams[Audio].fresh = true;
	}

	bool CKinectV2::getColorTexture(DynamicTexture& texture)
	{
		return sensor::PictureTexture(m_colorImage, texture, m_streams[Color].fresh);
	}

	bool CKinectV2::getColorImage(Image& image)
	{
		return sensor::PictureCopy(m_colorImage, image, m_streams[Color].fresh);
	}

	bool CKinectV2::getDepthTexture(DynamicTexture& texture, const DepthColorFunction& color)
	{
		// The texture getters pass a member picture along with the grid, while the image getters
		// colour into the caller's image.
		return sensor::GridTexture(m_depthBuffer, m_depthImage, texture, color, 0, m_streams[Depth].fresh);
	}

	bool CKinectV2::getDepthImage(Image& image, const DepthColorFunction& color)
	{
		return sensor::GridImage(m_depthBuffer, image, color, 0, m_streams[Depth].fresh);
	}

	bool CKinectV2::getBodyIndexTexture(DynamicTexture& texture, const BodyIndexColorFunction& color)
	{
		return sensor::GridTexture(m_bodyIndexBuffer, m_bodyIndexImage, texture, color, 0, m_streams[BodyIndex].fresh);
	}

	bool CKinectV2::getBodyIndexImage(Image& image, const BodyIndexColorFunction& color)
	{
		return sensor::GridImage(m_bodyIndexBuffer, image, color, 0, m_streams[BodyIndex].fresh);
	}

	bool CKinectV2::getInfraredTexture(DynamicTexture& texture, const DepthColorFunction& color)
	{
		return sensor::GridTexture(m_infraredBuffer, m_infraredImage, texture, color, 0, m_streams[Infrared].fresh);
	}

	bool CKinectV2::getInfraredImage(Image& image, const DepthColorFunction& color)
	{
		return sensor::GridImage(m_infraredBuffer, image, color, 0, m_streams[Infrared].fresh);
	}

	// Copies the slots and marks the frame as taken. It returns true even before the first frame,
	// with the slots empty.
	bool CKinectV2::getBodies(std::array<Optional<KinectV2Body>, 6>& bodies)
	{
		bodies = m_bodies;
		m_streams[Body].fresh = false;
		return true;
	}

	// The angle, in radians, comes first and the confidence second; both are 0 until a first
	// reading.
	std::pair<double, double> CKinectV2::getAudioBeam()
	{
		m_streams[Audio].fresh = false;
		return { m_audioBeamAngle, m_audioBeamConfidence };
	}
}
