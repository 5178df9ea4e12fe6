#include <string>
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
	const auto within = [](std::uint32_t side) { return side >= 1 && side <= VideoDecoder::MaxPictureSide; };
	tvl::fuzz::Require(!decoder.hasVideo() || (within(decoder.width()) && within(decoder.height())), "a picture size that should be refused");
	for (int i = 0; i < 64; ++i)
	{
		const VideoDecoder::Item item = decoder.next();
		if (item == VideoDecoder::Item::Picture)
			tvl::fuzz::Require(within(decoder.picture().width) && within(decoder.picture().height), "a picture beyond the bound");
		else if (item == VideoDecoder::Item::Sound)
			tvl::fuzz::Require(decoder.sound().size() % 2 == 0, "sound without its second channel");
		else
			break;
	}
	return 0;
}
