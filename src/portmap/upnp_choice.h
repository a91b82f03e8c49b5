// The member's choice whether the router may be asked to forward the sharing port: the
// registry value "upnp" ("1" or "0"; missing means 1). The registry is an INI file written by
// the desktop program (Qt's native format); this reader needs no Qt, so the headless agent
// reads the same choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talvesso {

inline constexpr const char* kUpnpValueName = "upnp";

// What sharing may take from the member's uplink, beside "upnp": "upload_limit" in kB/s (0 or
// missing: no limit), "upload_auto" ("1" turns the automatic mode on; it is off otherwise:
// with few peers it does not yet fill the line) and "upload_target_ms", the queueing delay the
// automatic mode allows the household's line.
struct TUploadChoice {
  int64_t LimitKBps = 0;
  bool Automatic = false;
  int64_t TargetDelayMs = 8;
};

// "<XDG_CONFIG_HOME or ~/.config>/<key>.conf", where the registry values of `key` live.
std::string RegistryFilePath(const std::string& key);

// The "upnp" value of the file's [General] section: false only for "0"; a missing file or
// value, or anything else, leaves the default (allowed).
bool ReadUpnpAllowed(const std::string& registryFile);

// The upload values; a missing file, a missing value or one that is not a number (or is out
// of range) leaves that value's default.
TUploadChoice ReadUploadChoice(const std::string& registryFile);

// The raw text of value `name` in the file's [General] section (quotes removed).
std::optional<std::string> ReadRegistryValue(const std::string& registryFile, const std::string& name);

}  // namespace talvesso
