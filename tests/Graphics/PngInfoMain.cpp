// Prints a picture's width, height and the number of pixels that are not black, or "unreadable"; then, for
// each X Y pair given, a line with that pixel's red, green and blue ("outside" when it is not in the picture).
#include <cstdio>
#include <cstdlib>
#include <Engine/Image/Image.hpp>

int main(int argc, char** argv)
{
	if (argc < 2 || argc % 2 != 0)
		return 2;
	const tvl::Image image(tvl::Unicode::FromUTF8(argv[1]));
	if (image.isEmpty())
	{
		std::printf("unreadable\n");
		return 1;
	}
	std::size_t lit = 0;
	for (const tvl::Color& c : image)
		lit += (c.r | c.g | c.b) != 0;
	std::printf("%u %u %zu\n", image.width(), image.height(), lit);
	for (int i = 2; i + 1 < argc; i += 2)
	{
		const long x = std::strtol(argv[i], nullptr, 10), y = std::strtol(argv[i + 1], nullptr, 10);
		if (x < 0 || y < 0 || x >= long(image.width()) || y >= long(image.height()))
		{
			std::printf("outside\n");
			continue;
		}
		const tvl::Color c = image[std::size_t(y)][std::size_t(x)];
		std::printf("%d %d %d\n", c.r, c.g, c.b);
	}
	return 0;
}
