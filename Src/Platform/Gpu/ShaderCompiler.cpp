#include "ShaderCompiler.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include "../File/File.hpp"
#include "../File/Path.hpp"
#include "../Library/SharedLibrary.hpp"

// The engine's side of the shader compiler: loading the module and checking what a cached program was made from.
namespace tvl::platform::shader
{
	bool ShaderModuleInstalled()
	{
		const std::string file = LibraryFile(ShaderModuleName);
		// A bare soname is up to the loader's search path: only loading tells.
		return !file.empty() && (file.find('/') == std::string::npos || IsFile(file));
	}

	LoadState LoadShaderModule(const ShaderModule*& module)
	{
		module = nullptr;
		auto library = std::make_unique<SharedLibrary>();
		if (!library->open(ShaderModuleName))
			return LoadState::Missing;
		const auto entry = library->function<const ShaderModule* (*)()>("TovelShaderModule");
		const ShaderModule* table = entry ? entry() : nullptr;
		if (!table || table->version != ShaderModuleVersion || !table->compile)
			return LoadState::NoEntry;

		// One handle is kept for each module ever loaded; another open of the same file only counts up its handle.
		static std::mutex mutex;
		static auto& kept = *new std::vector<std::unique_ptr<SharedLibrary>>;
		static auto& tables = *new std::vector<const ShaderModule*>;
		std::lock_guard lock(mutex);
		bool known = false;
		for (const ShaderModule* t : tables)
			known = known || t == table;
		if (!known)
		{
			tables.push_back(table);
			kept.push_back(std::move(library));
		}
		module = table;
		return LoadState::Loaded;
	}

	bool IncludesUnchanged(const std::vector<IncludedFile>& files)
	{
		for (const IncludedFile& file : files)
		{
			const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
			if (fd < 0)
				return false;
			struct stat info{};
			bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) == file.size;
			if (same)
			{
				std::string bytes(std::size_t(file.size), '\0');
				bool failed = false;
				same = ReadFile(fd, bytes.data(), std::int64_t(bytes.size()), failed) == std::int64_t(bytes.size()) && ContentHash(bytes) == file.hash;
			}
			::close(fd);
			if (!same)
				return false;
		}
		return true;
	}
}
