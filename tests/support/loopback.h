// Probes of the loopback interface for tests of whole programs.
#pragma once

namespace talvesso::test {

// Whether something accepts TCP connections on the loopback port.
bool Accepts(int port);

}  // namespace talvesso::test
