// Starting a program with the member's session: on Windows a value of
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run (the command line the
// session runs at logon). Linux has no such list here: the agent is started by the service
// manager there (systemctl --user enable talvesso-agent).
#pragma once

#include <optional>
#include <string>

namespace talvesso::platform {

// Whether this system starts programs with the session through these calls; `why` tells
// what to do instead when not.
bool SessionAutostartAvailable(std::string* why = nullptr);

// Stores `commandLine` under `name`, replacing an earlier one. false with a readable reason.
bool SetSessionAutostart(const std::string& name, const std::string& commandLine,
                         std::string* error = nullptr);

// Removes `name`; true also when it was not there.
bool ClearSessionAutostart(const std::string& name, std::string* error = nullptr);

// The command line stored under `name`; nullopt when none.
std::optional<std::string> SessionAutostartCommand(const std::string& name);

}  // namespace talvesso::platform
