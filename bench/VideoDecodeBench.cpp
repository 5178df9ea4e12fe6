// A 720p H.264 clip decoded to RGBA frames: the engine's video decoder (the one the player runs) against a
// bare FFmpeg loop (read, send, receive, swscale) on the same file with the same codec threads. Runs
// alternate in rounds; medians are reported with their ratio.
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
				sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
					AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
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
}

int main(int argc, char** argv)
{
	const std::string folder = (std::filesystem::temp_directory_path() / "tovel-video-bench").string();
	std::filesystem::create_directories(folder);
	const std::string clip = argc > 1 ? argv[1] : folder + "/clip720.mp4";
	if (!std::filesystem::exists(clip))
	{
		const std::string make = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=1280x720:r=30:d=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + clip + "'";
		if (std::system(make.c_str()) != 0)
		{
			std::fprintf(stderr, "ffmpeg could not make the clip\n");
			return 1;
		}
	}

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
		std::fprintf(stderr, "frame counts differ: engine %d, FFmpeg %d\n", engineFrames, bareFrames);
		return 1;
	}
	const auto median = [](std::vector<double> v) {
		std::sort(v.begin(), v.end());
		return v[v.size() / 2];
	};
	const double e = median(engine), b = median(bare);
	std::printf("720p H.264, %d frames to RGBA, median of %d rounds\n", engineFrames, Rounds);
	std::printf("  engine decoder  %8.3f s  %7.2f ms/frame\n", e, 1000.0 * e / engineFrames);
	std::printf("  bare FFmpeg     %8.3f s  %7.2f ms/frame\n", b, 1000.0 * b / bareFrames);
	std::printf("  ratio engine/FFmpeg %.3f (target 1.1 or less)\n", e / b);
	return 0;
}
