// Tells the service manager how the agent stands (systemd's notify protocol); nothing happens
// when the agent was not started by one, or was built without libsystemd.
#pragma once

#include <string>

namespace talvesso {

void NotifyReady(const std::string& status);
void NotifyStatus(const std::string& status);
void NotifyReloading();
void NotifyReloaded(const std::string& status);
void NotifyStopping();

}  // namespace talvesso
