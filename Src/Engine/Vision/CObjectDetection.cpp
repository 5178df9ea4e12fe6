#include "CObjectDetection.hpp"
#include "StorageText.hpp"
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
		try
		{
			return m_classifiers[index].load(path);
		}
		catch (const cv::Exception&)
		{
			// A file that is not a cascade throws rather than failing.
			m_classifiers[index] = cv::CascadeClassifier();
			return false;
		}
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
		if (m_classifiers[index].empty() && !load(index))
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
		try
		{
			m_classifiers[index].detectMultiScale(m_work, found, 1.1, minNeighbors, cv::CASCADE_SCALE_IMAGE,
				cv::Size(minSize.width, minSize.height), cv::Size(maxSize.width, maxSize.height));
		}
		catch (const cv::Exception& e)
		{
			Log(LogLevel::Fail, u"CObjectDetection::detect() : ", Unicode::FromUTF8(e.what()));
			return {};
		}
		std::vector<Rect> faces;
		faces.reserve(found.size());
		for (const cv::Rect& r : found)
			faces.push_back(Rect{ r.x, r.y, r.width, r.height });
		return faces;
	}
}
