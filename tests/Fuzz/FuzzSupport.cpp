/*
 * Gives fuzz targets a file on disk for an input, and checks that abort with a message. The
 * temporary folder is made by the first WriteInput and removed by a static's destructor at normal
 * exit, so an abort leaves the folder and the last input behind.
 */
#include "FuzzSupport.hpp"
#include <stdlib.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tvl::fuzz
{
	namespace
	{
		struct Folder
		{
			std::string path;

			Folder()
			{
				std::string pattern = (std::filesystem::temp_directory_path() / "tovel-fuzz-XXXXXX").string();
				if (::mkdtemp(pattern.data()))
					path = pattern;
			}
			~Folder()
			{
				std::error_code ec;
				if (!path.empty())
					std::filesystem::remove_all(path, ec);
			}
		};
	}

	String WriteInput(const std::uint8_t* data, const std::size_t size, const char* name)
	{
		static Folder folder;
		Require(!folder.path.empty(), "no temporary folder");
		const std::string path = folder.path + "/" + name;
		std::FILE* file = std::fopen(path.c_str(), "wb");
		Require(file != nullptr, "cannot write the input file");
		// An empty input skips fwrite and still leaves an empty file for the parser to open.
		Require(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write the input file");
		std::fclose(file);
		return Unicode::FromUTF8(path);
	}

	void Require(const bool condition, const char* what)
	{
		if (condition)
			return;
		std::fprintf(stderr, "fuzz check failed: %s\n", what);
		std::abort();
	}

	void CheckImage(const Image& image)
	{
		if (image.isEmpty())
		{
			Require(image.width() == 0 && image.height() == 0, "an empty image with sides");
			return;
		}
		Require(image.width() <= Image::MaxSide && image.height() <= Image::MaxSide, "a side beyond the limit");
		// The cast comes first so that the product is computed in std::size_t.
		Require(image.num_pixels() == std::size_t(image.width()) * image.height(), "pixels and sides disagree");
	}
}
