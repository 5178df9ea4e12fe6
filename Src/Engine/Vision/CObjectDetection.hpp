#pragma once
#include <array>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include "ITovelObjectDetection.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class CObjectDetection final : public ITovelObjectDetection
	{
	public:
		std::vector<Rect> detect(const Image& image, CascadeType type, int32 minNeighbors, const Size& minSize, const Size& maxSize) override;

		// The cascade files by type (tests point them elsewhere).
		static std::array<String, 2> CascadePaths;

	private:
		bool load(std::size_t index);

		std::array<cv::CascadeClassifier, 2> m_classifiers;
		std::array<bool, 2> m_loadFailed{};
		cv::Mat m_work;
	};
}
