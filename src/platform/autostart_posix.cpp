/*
 * Reports that programs cannot be started with the session here: each call returns false with
 * kNotHere as its reason, and the reader returns nullopt.
 */
#include "platform/autostart.h"

namespace talvesso::platform {

namespace {
// The one text used both as the availability reason and as the error of every failing call.
constexpr const char* kNotHere =
    "starting with the session is for Windows; on Linux the service manager starts the agent "
    "(systemctl --user enable talvesso-agent)";
}

bool SessionAutostartAvailable(std::string* why) {
  if (why) *why = kNotHere;
  return false;
}

bool SetSessionAutostart(const std::string&, const std::string&, std::string* error) {
  if (error) *error = kNotHere;
  return false;
}

bool ClearSessionAutostart(const std::string&, std::string* error) {
  if (error) *error = kNotHere;
  return false;
}

std::optional<std::string> SessionAutostartCommand(const std::string&) { return std::nullopt; }

}  // namespace talvesso::platform
