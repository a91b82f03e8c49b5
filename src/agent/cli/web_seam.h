// The page's password as the command line stores it when no agent runs, with the page's own
// rules (argon2id in the program folder). Without the page built in, it says so.
#pragma once

#include <string>

#include "agent/control/agent_control.h"

namespace talvesso {

// Stores the page's password for the program folder (no agent running).
TControlResult StorePagePassword(const std::string& programFolder, const std::string& password);

}  // namespace talvesso
