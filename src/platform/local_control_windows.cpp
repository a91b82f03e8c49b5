#include "platform/local_control.h"

namespace talvesso::platform {

// The control channel of the Windows agent is its tray menu and its local page; the command
// line does not reach a running agent there yet.
bool MakePrivateFolder(const std::string&, std::string* error) {
  if (error) *error = "no control socket on Windows";
  return false;
}

bool PeerIsThisUser(TSocketHandle) { return false; }

std::optional<std::string> AskLocalSocket(const std::string&, const std::string&, int) {
  return std::nullopt;
}

}  // namespace talvesso::platform
