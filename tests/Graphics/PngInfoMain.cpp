// Prints a picture's width, height and the number of pixels that are not black, or "unreadable".
#include <cstdio>
#include <Engine/Image/Image.hpp>

int main(int argc, char** argv)
{
	if (argc != 2)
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
	return 0;
}
