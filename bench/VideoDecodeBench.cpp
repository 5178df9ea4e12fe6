// 720p H.264 clips, 8-bit and 10-bit, decoded to RGBA frames: the engine's video decoder (the one the player
// runs) against a bare FFmpeg loop (read, send, receive, swscale) on the same file with the same codec threads.
// Runs alternate in rounds; medians are reported with their ratio. A file given on the command line is run alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <Platform/Media/VideoFiles.hpp>
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace
{
	constexpr int Rounds = 7;

	double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

	int EngineDecode(const std::string& path)
	{
		tvl::platform::media::VideoDecoder decoder;
		if (!decoder.open(path, 0))
			return -1;
		tvl::platform::media::PictureScaler scaler;
		std::vector<std::uint8_t> rgba(std::size_t(decoder.width()) * decoder.height() * 4);
		int frames = 0;
		for (;;)
		{
			const auto item = decoder.next();
			if (item == tvl::platform::media::VideoDecoder::Item::Picture)
			{
				if (!scaler.toRGBA(decoder.picture(), rgba.data(), decoder.width(), decoder.height(), std::size_t(decoder.width()) * 4))
					return -1;
				++frames;
			}
			else if (item != tvl::platform::media::VideoDecoder::Item::Sound)
				return item == tvl::platform::media::VideoDecoder::Item::End ? frames : -1;
		}
	}

	int BareDecode(const std::string& path)
	{
		AVFormatContext* format = nullptr;
		if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0)
			return -1;
		const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
		const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
		AVCodecContext* ctx = avcodec_alloc_context3(codec);
		avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
		ctx->thread_count = 0;
		avcodec_open2(ctx, codec, nullptr);
		AVPacket* packet = av_packet_alloc();
		AVFrame* frame = av_frame_alloc();
		SwsContext* sws = nullptr;
		std::vector<std::uint8_t> rgba(std::size_t(ctx->width) * ctx->height * 4);
		int frames = 0;
		const auto drain = [&] {
			while (avcodec_receive_frame(ctx, frame) >= 0)
			{
				// The filter FFmpeg itself converts with at a picture's own size, and so does the engine.
				sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
					AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
				std::uint8_t* dst[4] = { rgba.data(), nullptr, nullptr, nullptr };
				const int stride[4] = { frame->width * 4, 0, 0, 0 };
				sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
				av_frame_unref(frame);
				++frames;
			}
		};
		while (av_read_frame(format, packet) >= 0)
		{
			if (packet->stream_index == index)
				avcodec_send_packet(ctx, packet);
			av_packet_unref(packet);
			drain();
		}
		avcodec_send_packet(ctx, nullptr);
		drain();
		sws_freeContext(sws);
		av_frame_free(&frame);
		av_packet_free(&packet);
		avcodec_free_context(&ctx);
		avformat_close_input(&format);
		return frames;
	}

	// Makes the clip when it is not there yet; false when FFmpeg could not.
	bool MakeClip(const std::string& path, const char* pixelFormat)
	{
		if (std::filesystem::exists(path))
			return true;
		const std::string make = std::string("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=1280x720:r=30:d=10 -c:v libx264 -preset veryfast -pix_fmt ")
			+ pixelFormat + " '" + path + "'";
		return std::system(make.c_str()) == 0;
	}

	bool Compare(const std::string& name, const std::string& clip)
	{
		std::vector<double> engine, bare;
		int engineFrames = 0, bareFrames = 0;
		for (int round = 0; round < Rounds; ++round)
		{
			// Alternate which goes first, so neither always meets a warm cache.
			for (int turn = 0; turn < 2; ++turn)
			{
				const bool engineTurn = (round + turn) % 2 == 0;
				const auto start = std::chrono::steady_clock::now();
				const int frames = engineTurn ? EngineDecode(clip) : BareDecode(clip);
				const double s = Seconds(std::chrono::steady_clock::now() - start);
				(engineTurn ? engine : bare).push_back(s);
				(engineTurn ? engineFrames : bareFrames) = frames;
			}
		}
		if (engineFrames <= 0 || engineFrames != bareFrames)
		{
			std::fprintf(stderr, "%s: frame counts differ: engine %d, FFmpeg %d\n", name.c_str(), engineFrames, bareFrames);
			return false;
		}
		const auto median = [](std::vector<double> v) {
			std::sort(v.begin(), v.end());
			return v[v.size() / 2];
		};
		const double e = median(engine), b = median(bare);
		std::printf("%s, %d frames to RGBA, median of %d rounds\n", name.c_str(), engineFrames, Rounds);
		std::printf("  engine decoder  %8.3f s  %7.2f ms/frame\n", e, 1000.0 * e / engineFrames);
		std::printf("  bare FFmpeg     %8.3f s  %7.2f ms/frame\n", b, 1000.0 * b / bareFrames);
		std::printf("  ratio engine/FFmpeg %.3f (target 1.1 or less)\n", e / b);
		return true;
	}
}

int main(int argc, char** argv)
{
	if (argc > 1)
		return Compare(argv[1], argv[1]) ? 0 : 1;
	const std::string folder = (std::filesystem::temp_directory_path() / "tovel-video-bench").string();
	std::filesystem::create_directories(folder);
	// 10-bit pictures take another way through swscale than 8-bit ones.
	const struct
	{
		const char* name;
		const char* file;
		const char* pixelFormat;
	} clips[] = {
		{ "720p H.264", "clip720.mp4", "yuv420p" },
		{ "720p H.264 10-bit", "clip720-10bit.mp4", "yuv420p10le" },
	};
	bool ok = true;
	for (const auto& c : clips)
	{
		const std::string clip = folder + "/" + c.file;
		if (!MakeClip(clip, c.pixelFormat))
		{
			std::fprintf(stderr, "ffmpeg could not make %s\n", c.file);
			return 1;
		}
		ok = Compare(c.name, clip) && ok;
	}
	return ok ? 0 : 1;
}
