// The member's choice whether the router may be asked to forward the sharing port: the
// registry value "upnp" ("1" or "0"; missing means 1). The registry is an INI file written by
// the desktop program (Qt's native format); this reader needs no Qt, so the headless agent
// reads the same choice.
#pragma once

#include <string>

namespace talvesso {

inline constexpr const char* kUpnpValueName = "upnp";

// "<XDG_CONFIG_HOME or ~/.config>/<key>.conf", where the registry values of `key` live.
std::string RegistryFilePath(const std::string& key);

// The "upnp" value of the file's [General] section: false only for "0"; a missing file or
// value, or anything else, leaves the default (allowed).
bool ReadUpnpAllowed(const std::string& registryFile);

}  // namespace talvesso
