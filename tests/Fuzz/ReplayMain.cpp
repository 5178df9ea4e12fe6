// Runs a fuzz target once on every file of the folders (or files) given, as the fuzzer would
// start from them, so seeds and regression inputs are checked by every build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as for the fuzzer: set-up before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
	namespace fs = std::filesystem;
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);
	std::vector<fs::path> inputs;
	for (int i = 1; i < argc; ++i)
	{
		std::error_code ec;
		if (fs::is_directory(argv[i], ec))
		{
			for (const fs::directory_entry& entry : fs::directory_iterator(argv[i], ec))
				if (entry.is_regular_file())
					inputs.push_back(entry.path());
		}
		else if (fs::is_regular_file(argv[i], ec))
			inputs.push_back(argv[i]);
		else
		{
			std::fprintf(stderr, "no such input: %s\n", argv[i]);
			return 1;
		}
	}
	if (inputs.empty())
	{
		std::fprintf(stderr, "no inputs\n");
		return 1;
	}
	std::sort(inputs.begin(), inputs.end());
	for (const fs::path& path : inputs)
	{
		std::ifstream in(path, std::ios::binary);
		const std::vector<char> bytes{ std::istreambuf_iterator<char>(in), {} };
		std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
		LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
	}
	std::printf("%zu inputs ran\n", inputs.size());
	return 0;
}
