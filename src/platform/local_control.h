// The pieces of a local control channel that only the same user may use: a private folder
// for the socket file, the connecting peer's user, and a one-line request from a client.
#pragma once

#include <optional>
#include <string>

#include "platform/sockets.h"

namespace talvesso::platform {

// Makes `folder` (and its parents) and leaves it to this user alone (mode 0700); false with
// `error` when it cannot be made so, or belongs to someone else.
bool MakePrivateFolder(const std::string& folder, std::string* error);

// Whether the peer of the connected local socket runs as this process's user.
bool PeerIsThisUser(TSocketHandle socket);

// Connects to the local socket at `path`, sends `line` and waits up to `timeoutSeconds` for one
// line back. Nothing when nobody listens there; otherwise the answer (without its line end),
// or an empty text when the other side closed or did not answer in time.
std::optional<std::string> AskLocalSocket(const std::string& path, const std::string& line,
                                          int timeoutSeconds);

}  // namespace talvesso::platform
