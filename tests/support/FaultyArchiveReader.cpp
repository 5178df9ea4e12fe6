// The engine's archive reader with the file calls of FaultyFiles: TOVEL_FAULTY_READS=<bytes> in its
// environment makes reads of the archive it is handed fail with EIO once that many bytes were read.
#include <cstdlib>
#include <Platform/Archive/ReaderRecords.hpp>
#include "FaultyFiles.hpp"

namespace
{
	const bool g_faultSet = [] {
		const char* bytes = std::getenv("TOVEL_FAULTY_READS");
		if (bytes)
			tvl::test::faulty::FailReadsOfDescriptorAfter(tvl::platform::archiver::reader::ArchiveDescriptor, std::strtoll(bytes, nullptr, 10));
		return bytes != nullptr;
	}();
}
