#include "portmap/upnp_choice.h"

#include "platform/registry.h"

namespace talvesso {

std::string RegistryFilePath(const std::string& key) { return platform::RegistryLocation(key); }

bool ReadUpnpAllowed(const std::string& registryFile) {
  return platform::ReadRegistryString(registryFile, kUpnpValueName).value_or("1") != "0";
}

}  // namespace talvesso
