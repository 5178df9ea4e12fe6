/*
 * Decides with local checks alone whether a header line or host may go into a request and whether
 * the machine has a network. The validators look only at the string given, while IsOnline asks the
 * environment first and then the system's interface list. CurlRequest::send runs IsValidHost
 * before it pastes the host into a URL.
 */
#include "Http.hpp"
#include <ifaddrs.h>
#include <net/if.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

// What needs no HTTP library: built into the engine and into the HTTP module.
namespace tvl::platform::http
{
	namespace
	{
		bool IsTokenChar(unsigned char c)
		{
			return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
		}
	}

	bool IsValidHeaderLine(const std::string& line)
	{
		const std::size_t colon = line.find(':');
		if (colon == 0 || colon == std::string::npos)
			return false;
		for (std::size_t i = 0; i < colon; ++i)
			if (!IsTokenChar(static_cast<unsigned char>(line[i])))
				return false;
		// The search can start at the colon because the loop has already refused line breaks in
		// the name.
		return line.find_first_of("\r\n", colon) == std::string::npos;
	}

	bool IsValidHost(const std::string& host)
	{
		if (host.empty())
			return false;
		const auto unreserved = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; };
		if (host.front() == '[')
		{
			// An IPv6 literal, with a zone after "%" at most.
			if (host.size() < 3 || host.back() != ']')
				return false;
			// Without a "%" this is npos, so the address rule covers the whole literal. In
			// "[fe80::1%eth0]" it is 8: hex digits, colons and dots before it, unreserved
			// characters after it, so a second "%" is refused.
			const std::size_t zone = host.find('%');
			for (std::size_t i = 1; i + 1 < host.size(); ++i)
			{
				const unsigned char c = static_cast<unsigned char>(host[i]);
				const bool ok = i < zone ? std::isxdigit(c) || c == ':' || c == '.' : i == zone || unreserved(c);
				if (!ok)
					return false;
			}
			return true;
		}
		// A name or an IPv4 address; bytes above ASCII belong to international names.
		for (const char c : host)
			if (!unreserved(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
				return false;
		return true;
	}

	bool IsOnline()
	{
		if (const char* forced = std::getenv("TOVEL_ONLINE"); forced && *forced)
			return std::strcmp(forced, "0") != 0;
		ifaddrs* list = nullptr;
		if (getifaddrs(&list) != 0)
			return false;
		bool online = false;
		for (const ifaddrs* i = list; i && !online; i = i->ifa_next)
		{
			const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) && !(i->ifa_flags & IFF_LOOPBACK);
			// The list has an entry per address, and ifa_addr may be null, so it is tested before
			// its family is read.
			online = up && i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6);
		}
		freeifaddrs(list);
		return online;
	}
}
