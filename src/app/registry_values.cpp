#include "app/registry_values.h"

#include "platform/registry.h"

namespace talvesso {

// The platform keeps the values where the system keeps a user's settings: the INI file of
// Qt's format on Linux, HKEY_CURRENT_USER on Windows, so the desktop program reads them too.
std::optional<std::string> TIniRegistryValues::Read(const std::string& name) const {
  return platform::ReadRegistryString(File_, name);
}

bool TIniRegistryValues::Write(const std::string& name, const std::string& value) {
  return platform::WriteRegistryString(File_, name, value);
}

}  // namespace talvesso
