/*
 * Finds the per-user folders from the XDG variables and HOME, and finds the executable through
 * /proc/self/exe. UTF-8 paths pass through unchanged, since POSIX paths are byte strings.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace talvesso::platform {

namespace fs = std::filesystem;

std::string UserProgramDataFolder() {
  std::string data;
  // XDG_DATA_HOME counts only when it is absolute; an empty or relative value falls through to
  // HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::string(home) + "/.local/share";
  } else {
    data = "/tmp";
  }
  return data + "/talvesso";
}

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return config;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

std::string UserRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  std::error_code error;
  const fs::path perUser = "/run/user/" + std::to_string(::getuid());
  // /run/user/<uid> is used only when it already is a folder; no folder is created here.
  if (fs::is_directory(perUser, error)) return perUser.string();
  const std::string own = "runtime-" + std::to_string(::getuid());
  return (fs::temp_directory_path(error) / own).string();
}

std::string ExecutablePath() {
  std::error_code error;
  // /proc/self/exe is a link to the running executable; any error reading it gives an empty
  // string.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

fs::path PathFromUtf8(std::string_view utf8) { return fs::path(utf8); }

std::string PathToUtf8(const fs::path& path) { return path.string(); }

}  // namespace talvesso::platform
