#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <Engine/Foundation/Types.hpp>

namespace tvl::test
{
	inline bool RunTool(const std::string& command)
	{
		return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
	}

	// What a tool prints on its standard output; empty when it failed.
	inline std::string ToolOutput(const std::string& command)
	{
		std::string out;
		FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
		if (!pipe)
			return out;
		char buffer[4096];
		for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
			out.append(buffer, n);
		return ::pclose(pipe) == 0 ? out : std::string();
	}

	// The file's length in seconds as FFprobe reads it; -1 when it cannot.
	inline double VideoDuration(const std::string& path)
	{
		const std::string text = ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
		double seconds = -1.0;
		return std::sscanf(text.c_str(), "%lf", &seconds) == 1 ? seconds : -1.0;
	}

	// A clip of one colour with a 440 Hz tone, made by FFmpeg's own sources.
	inline bool MakeColourClip(const std::string& path, const std::string& colour, int width, int height, double seconds, bool sound = true)
	{
		const std::string size = std::to_string(width) + "x" + std::to_string(height);
		const std::string length = std::to_string(seconds);
		std::string command = "ffmpeg -nostdin -y -f lavfi -i color=c=" + colour + ":s=" + size + ":r=25:d=" + length;
		if (sound)
			command += " -f lavfi -i sine=f=440:r=44100:d=" + length + " -c:a aac";
		command += " -c:v libx264 -pix_fmt yuv420p '" + path + "'";
		return RunTool(command);
	}

	// Every picture of a video file as FFmpeg decodes it: RGBA frames of the stream's own size.
	struct DecodedVideo
	{
		int width = 0, height = 0;
		std::vector<std::vector<uint8>> frames;
	};

	inline DecodedVideo DecodeWithFFmpeg(const std::string& path, const std::string& scratch)
	{
		DecodedVideo out;
		const std::string size = ToolOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x '" + path + "'");
		if (std::sscanf(size.c_str(), "%dx%d", &out.width, &out.height) != 2)
			out.width = out.height = 0;
		const std::string raw = scratch + ".rgba";
		if (out.width <= 0 || !RunTool("ffmpeg -nostdin -y -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgba '" + raw + "'"))
			return out;
		FILE* f = std::fopen(raw.c_str(), "rb");
		if (!f)
			return out;
		std::vector<uint8> frame(std::size_t(out.width) * out.height * 4);
		while (std::fread(frame.data(), 1, frame.size(), f) == frame.size())
			out.frames.push_back(frame);
		std::fclose(f);
		return out;
	}
}
