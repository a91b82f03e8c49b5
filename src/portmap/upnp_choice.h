// The member's choice whether the router may be asked to forward the sharing port: the
// registry value "upnp" ("1" or "0"; missing means 1), read through the platform's registry
// (the INI file the desktop program writes on Linux), so the headless agent reads the same
// choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talvesso {

inline constexpr const char* kUpnpValueName = "upnp";

inline constexpr const char* kUploadAutoValueName = "upload_auto";

// What sharing may take from the member's uplink, beside "upnp": "upload_limit" in kB/s (0 or
// missing: no limit), "upload_auto" (the automatic mode: on unless "0") and
// "upload_target_ms", the queueing delay the automatic mode allows the household's line.
struct TUploadChoice {
  int64_t LimitKBps = 0;
  bool Automatic = true;
  int64_t TargetDelayMs = 8;
};

// Where the registry values of `key` live: "<XDG_CONFIG_HOME or ~/.config>/<key>.conf" on
// Linux, "software\<key>" under HKEY_CURRENT_USER on Windows.
std::string RegistryFilePath(const std::string& key);

// The "upnp" value at that place: false only for "0"; a missing file or value, or anything
// else, leaves the default (allowed).
bool ReadUpnpAllowed(const std::string& registryFile);

// The upload values; a missing file, a missing value or one that is not a number (or is out
// of range) leaves that value's default.
TUploadChoice ReadUploadChoice(const std::string& registryFile);

// A switch stored as "0" / "1" that is on unless it says "0" (a missing value included).
inline bool SwitchOnUnlessOff(const std::optional<std::string>& value) {
  return value.value_or("1") != "0";
}

// The text of value `name` at that place; nullopt when it is missing.
std::optional<std::string> ReadRegistryValue(const std::string& registryFile, const std::string& name);

}  // namespace talvesso
