#pragma once

namespace tvl::platform
{
	// Lets every thread of ordinary priority go first before the calling thread, and before the threads it starts
	// from now on: work beside the frame that should take only what the program leaves over. False when the
	// system refused; the thread then runs as it did.
	bool RunThisThreadInBackground();
}
