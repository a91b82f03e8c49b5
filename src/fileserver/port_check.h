#pragma once

#include <string>

namespace talvesso {

// Binds a listening socket on `port` (0 lets the system choose) on every local address and
// releases it again. Returns the port actually bound, or -1 with a readable `error` when the
// port cannot be bound (taken by another listener, no permission).
int CheckPort(int port, std::string* error = nullptr);

// What the member reads when `port` cannot be bound: the port, in Korean, and the system's
// reason in brackets when there is one.
std::string PortUnavailableText(int port, const std::string& systemText);

}  // namespace talvesso
