// The member's choice whether the router may be asked to forward the sharing port: the
// registry value "upnp" ("1" or "0"; missing means 1), read through the platform's registry
// (the INI file the desktop program writes on Linux), so the headless agent reads the same
// choice.
#pragma once

#include <string>

namespace talvesso {

inline constexpr const char* kUpnpValueName = "upnp";

// Where the registry values of `key` live: "<XDG_CONFIG_HOME or ~/.config>/<key>.conf" on
// Linux, "software\<key>" under HKEY_CURRENT_USER on Windows.
std::string RegistryFilePath(const std::string& key);

// The "upnp" value at that place: false only for "0"; a missing file or value, or anything
// else, leaves the default (allowed).
bool ReadUpnpAllowed(const std::string& registryFile);

}  // namespace talvesso
