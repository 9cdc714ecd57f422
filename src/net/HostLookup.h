// Looking up the address of a host name within a time of our own: the system's resolver takes as long as
// its name servers make it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velisara {

// A blocking look-up: the numeric addresses of a host name (UTF-8), best first; none when it has none.
using HostResolver = std::function<std::vector<std::string>(const std::string& host)>;

// The system's resolver (getaddrinfo), for TCP.
std::vector<std::string> SystemResolve(const std::string& host);

// The first address of host, or nothing when it has none or the look-up takes longer than timeout. A look-up
// that takes longer goes on on a thread of its own, and its answer is dropped. An address text is given back
// as it is, without a look-up; with no time at all (a timeout of 0), no look-up is made.
std::optional<std::string> LookUpHost(const std::string& host, std::chrono::milliseconds timeout,
                                      const HostResolver& resolver = SystemResolve);

} // namespace velisara
