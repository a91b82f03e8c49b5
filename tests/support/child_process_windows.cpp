// The Windows build of the tests: the stand-ins (devbackend, nettestd, peerget) are Linux
// programs and are not built, so no child is ever started. The tests that need one are named
// in tests/windows/wine_skips.txt.
#include "support/child_process.h"

namespace talvesso::test {

std::string BinPath(const std::string& name) { return std::string(TALVESSO_BIN_DIR) + "/" + name; }

TChildProcess::~TChildProcess() = default;

bool TChildProcess::Start(const std::string&, const std::vector<std::string>&) { return false; }

std::string TChildProcess::ReadLine(std::chrono::milliseconds) { return {}; }

void TChildProcess::Stop() {}

bool TChildProcess::Signal(int) { return false; }

std::optional<int> TChildProcess::WaitExit(std::chrono::milliseconds) { return std::nullopt; }

}  // namespace talvesso::test
