#include "Background.hpp"
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvl::platform
{
	bool RunThisThreadInBackground()
	{
		// Linux keeps a nice value per thread, and a new thread takes its creator's.
		return setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19) == 0;
	}
}
