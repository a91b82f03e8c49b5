// The program's per-user registry values: HKEY_CURRENT_USER\software\<key> on Windows; on
// Linux the INI file "<key>.conf" in the user's config folder, in the format the Qt desktop
// program's settings use (values in [General], Qt's quoting and escapes), so either side reads
// what the other wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvesso::platform {

// Where the values of `key` live: the INI file's path on Linux, "software\<key>" under
// HKEY_CURRENT_USER on Windows.
std::string RegistryLocation(const std::string& key);

// Whether anything was ever stored at `location`.
bool RegistryExists(const std::string& location);

// The string value `name` at `location`; nullopt when it is missing.
std::optional<std::string> ReadRegistryString(const std::string& location, const std::string& name);

// Stores the string value `name` = `value` at `location`, keeping every other value. false with
// `error` (a readable reason) when it cannot be written.
bool WriteRegistryString(const std::string& location, const std::string& name,
                         const std::string& value, std::string* error = nullptr);

// The INI text itself (Linux format; public for the tests and for files read elsewhere).
// The value `name` of the [General] section of `text`, unescaped; nullopt when missing.
std::optional<std::string> IniGeneralValue(std::string_view text, std::string_view name);
// `text` with `name` = `value` set in its [General] section (made when missing).
std::string IniWithGeneralValue(std::string_view text, std::string_view name,
                                std::string_view value);

}  // namespace talvesso::platform
