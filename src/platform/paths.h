// The folders the program keeps its files in, per user, and the running executable.
// Paths are UTF-8 strings; on Windows the API gets them as UTF-16.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace talvesso::platform {

// The per-user folder for the program's files when it does not keep them beside itself:
// $XDG_DATA_HOME/talvesso (~/.local/share/talvesso; /tmp/talvesso without a home) on Linux,
// %LOCALAPPDATA%\Talvesso on Windows. Not created.
std::string UserProgramDataFolder();

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config (Linux);
// %APPDATA% (Windows).
std::string UserConfigFolder();

// The user's runtime folder: $XDG_RUNTIME_DIR, else /run/user/<uid> when it exists, else a
// folder of the user's own under the temporary folder.
std::string UserRuntimeFolder();

// The full path of the running executable; empty when it cannot be told.
std::string ExecutablePath();

// A UTF-8 path as the standard library's path (which is UTF-16 on Windows), and back.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace talvesso::platform
