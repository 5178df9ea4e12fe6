#pragma once
#include <functional>
#include <string>

namespace tvl::platform
{
	// Only "http://" and "https://" URLs (case as written) are handed to the browser.
	bool IsWebURL(const std::string& url);

	// Opens a web URL in the desktop's browser through xdg-open, with the URL as its one argument and
	// no shell. Waits up to waitMs for the opener: false when it cannot start or reports a failure.
	bool OpenInBrowser(const std::string& url, int waitMs);

	// Replaces the opener (tests); an empty function restores xdg-open.
	void SetBrowserOpenerForTesting(std::function<bool(const std::string& url)> opener);
}
