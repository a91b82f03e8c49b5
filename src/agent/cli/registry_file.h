// The desktop program's registry values outside Windows: an INI file (Qt's native format)
// whose [General] section holds "upnp", "dir", "server_ver" and the like. This reads and
// writes single values without Qt, keeping every other line as it was.
#pragma once

#include <optional>
#include <string>

namespace talvesso {

std::optional<std::string> ReadRegistryValue(const std::string& file, const std::string& name);
// Creates the file (and its folder) when missing. false when it cannot be written.
bool WriteRegistryValue(const std::string& file, const std::string& name,
                        const std::string& value);

}  // namespace talvesso
