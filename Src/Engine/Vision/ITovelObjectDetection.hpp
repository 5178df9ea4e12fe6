#pragma once
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"

namespace tvl
{
	class Image;

	enum class CascadeType : int32
	{
		FacePhoto = 0,
		FaceAnime = 1,
	};

	class ITovelObjectDetection
	{
	public:
		static ITovelObjectDetection* Create();

		virtual ~ITovelObjectDetection() = default;
		// The faces found, in the classifier's order. One thread at a time.
		virtual std::vector<Rect> detect(const Image& image, CascadeType type, int32 minNeighbors, const Size& minSize, const Size& maxSize) = 0;
	};
}
