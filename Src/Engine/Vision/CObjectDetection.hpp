#pragma once
#include <array>
#include <memory>
#include <opencv2/core.hpp>
#include "ITovelObjectDetection.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class ICascadeClassifier;

	class CObjectDetection final : public ITovelObjectDetection
	{
	public:
		CObjectDetection();
		~CObjectDetection() override;
		std::vector<Rect> detect(const Image& image, CascadeType type, int32 minNeighbors, const Size& minSize, const Size& maxSize) override;

		// The cascade files by type (tests point them elsewhere).
		static std::array<String, 2> CascadePaths;

	private:
		bool load(std::size_t index);

		// Made by the vision module with the first detection of each type.
		std::array<std::unique_ptr<ICascadeClassifier>, 2> m_classifiers;
		std::array<bool, 2> m_loadFailed{};
		cv::Mat m_work;
	};
}
