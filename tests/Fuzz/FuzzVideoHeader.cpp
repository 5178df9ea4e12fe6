/*
 * Writes the input to a file, opens it with the video decoder and pulls items from it, checking
 * their sizes and scaling each picture twice. An input the decoder refuses is a normal outcome and
 * ends the run early.
 */
#include <string>
#include <vector>
#include <Engine/Foundation/String.hpp>
#include <Platform/Media/VideoFiles.hpp>
#include "FuzzFFmpeg.hpp"
#include "FuzzSupport.hpp"

// A video file as the player opens it, then its first pictures and sound.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::fuzz::QuietFFmpeg();
	using tvl::platform::media::VideoDecoder;
	const std::string path = tvl::Unicode::ToUTF8(tvl::fuzz::WriteInput(data, size, "video"));
	VideoDecoder decoder;
	if (!decoder.open(path, 48000))
		return 0;
	tvl::platform::media::PictureScaler scaler;
	std::vector<std::uint8_t> rgba, played(16 * 16 * 4);
	const auto within = [](std::uint32_t side) { return side >= 1 && side <= VideoDecoder::MaxPictureSide; };
	tvl::fuzz::Require(!decoder.hasVideo() || (within(decoder.width()) && within(decoder.height())), "a picture size that should be refused");
	// The cap bounds the work for one input, however many items it yields.
	for (int i = 0; i < 64; ++i)
	{
		const VideoDecoder::Item item = decoder.next();
		if (item == VideoDecoder::Item::Picture)
		{
			const auto& picture = decoder.picture();
			tvl::fuzz::Require(within(picture.width) && within(picture.height), "a picture beyond the bound");
			// Converted as captured, at its own size while that stays small, and as played at another size.
			const bool small = picture.width <= 512 && picture.height <= 512;
			// A 512 x 512 picture is converted at its own size into 1 MiB; one with a longer side
			// goes to 64 x 64, so rgba needs no more than that.
			const std::uint32_t w = small ? picture.width : 64, h = small ? picture.height : 64;
			rgba.resize(std::size_t(w) * h * 4);
			scaler.toRGBA(picture, rgba.data(), w, h, std::size_t(w) * 4);
			scaler.toRGBA(picture, played.data(), 16, 16, 16 * 4);
		}
		else if (item == VideoDecoder::Item::Sound)
			tvl::fuzz::Require(decoder.sound().size() % 2 == 0, "sound without its second channel");
		else
			break;
	}
	return 0;
}
