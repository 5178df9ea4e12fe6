#include "CObjectDetection.hpp"
#include "StorageText.hpp"
#include "VisionModule.hpp"
#include "../Core/Log.hpp"
#include "../Image/Image.hpp"
#include "../../Platform/File/Path.hpp"

namespace tvl
{
	std::array<String, 2> CObjectDetection::CascadePaths = { u"engine/objdetect/facePhoto.xml", u"engine/objdetect/faceAnime.xml" };

	ITovelObjectDetection* ITovelObjectDetection::Create()
	{
		return new CObjectDetection();
	}

	CObjectDetection::CObjectDetection() = default;
	CObjectDetection::~CObjectDetection() = default;

	bool CObjectDetection::load(std::size_t index)
	{
		const std::string path = platform::ResolvePath(CascadePaths[index].narrow());
		// A missing file is not handed to the library, which would print its own complaint.
		if (!platform::IsFile(path))
			return false;
		// The largest cascade the vision library ships is 2.7 MB of text: 8 MiB takes any of them
		// and still bounds what a hostile file makes the parse allocate.
		constexpr std::size_t CascadeLimit = 8 << 20;
		if (!IsPlainStorageText(path, CascadeLimit))
			return false;
		// Without the vision module no cascade can be read: the same refusal as a file that is not one.
		const VisionModule* module = LoadVisionModule();
		std::unique_ptr<ICascadeClassifier> classifier(module ? module->createCascadeClassifier() : nullptr);
		if (!classifier || !classifier->load(path))
			return false;
		m_classifiers[index] = std::move(classifier);
		return true;
	}

	std::vector<Rect> CObjectDetection::detect(const Image& image, CascadeType type, int32 minNeighbors, const Size& minSize, const Size& maxSize)
	{
		const auto index = static_cast<std::size_t>(type);
		if (image.isEmpty() || index >= m_classifiers.size())
			return {};
		const int rows = int(image.height()), cols = int(image.width());
		if (m_work.rows != rows || m_work.cols != cols || m_work.type() != CV_8UC3)
			m_work.create(rows, cols, CV_8UC3);
		// R, G, B in that order: the classifier's grey weights are applied to it as they are.
		for (int y = 0; y < rows; ++y)
		{
			const Color* src = image[std::size_t(y)];
			uint8* dst = m_work.ptr<uint8>(y);
			for (int x = 0; x < cols; ++x, dst += 3)
			{
				dst[0] = src[x].r;
				dst[1] = src[x].g;
				dst[2] = src[x].b;
			}
		}

		if (m_loadFailed[index])
			return {};
		if (!m_classifiers[index] && !load(index))
		{
			LogMessage(LogLevel::Fail, 50, CascadePaths[index]);
			m_loadFailed[index] = true;
			return {};
		}

		// The library still tries its nearest scale when no window size fits between the bounds,
		// and would report faces bigger than the image.
		if (minSize.width > cols || minSize.height > rows)
			return {};
		const bool bounded = maxSize.width > 0 || maxSize.height > 0;
		if (bounded && (maxSize.width < minSize.width || maxSize.height < minSize.height))
			return {};

		std::vector<cv::Rect> found;
		std::string error;
		if (!m_classifiers[index]->detect(m_work, minNeighbors, cv::Size(minSize.width, minSize.height), cv::Size(maxSize.width, maxSize.height), found, error))
		{
			Log(LogLevel::Fail, u"CObjectDetection::detect() : ", Unicode::FromUTF8(error));
			return {};
		}
		std::vector<Rect> faces;
		faces.reserve(found.size());
		for (const cv::Rect& r : found)
			faces.push_back(Rect{ r.x, r.y, r.width, r.height });
		return faces;
	}
}
