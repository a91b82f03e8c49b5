// The page's sign-in as the command line reaches it: the one-time link comes from the running
// agent's web server, the password is stored with the page's own rules. Until the page is
// built into the agent, both answer that it is not available.
#pragma once

#include <string>

#include "agent/control/agent_control.h"

namespace talvesso {

// Stores the page's password for the program folder (no agent running).
TControlResult StorePagePassword(const std::string& programFolder, const std::string& password);

}  // namespace talvesso
