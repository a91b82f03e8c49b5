/*
 * Finds the per-user folders from the wide environment and the executable from its module file
 * name. Every value crosses between UTF-8 and UTF-16 through the text_encoding helpers.
 */
#include "platform/paths.h"

#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/text_encoding.h"

namespace talvesso::platform {

namespace fs = std::filesystem;

namespace {

std::string Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? WideToUtf8(value) : std::string();
}

}  // namespace

std::string UserProgramDataFolder() {
  std::string local = Environment(L"LOCALAPPDATA");
  if (local.empty()) {
    std::error_code error;
    // Without LOCALAPPDATA the temporary folder is used; if that lookup fails too, the path is
    // empty and the result is the relative "Talvesso".
    local = PathToUtf8(fs::temp_directory_path(error));
  }
  return PathToUtf8(PathFromUtf8(local) / L"Talvesso");
}

std::string UserConfigFolder() { return Environment(L"APPDATA"); }

std::string UserRuntimeFolder() {
  std::error_code error;
  return PathToUtf8(fs::temp_directory_path(error) / L"talvesso-runtime");
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // GetModuleFileNameW returns the full buffer size when it had to cut the name, so a shorter
    // length means the path fit. Otherwise the buffer doubles, for example from 260 to 520
    // characters, and the call repeats.
    if (length < buffer.size()) {
      buffer.resize(length);
      return WideToUtf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

fs::path PathFromUtf8(std::string_view utf8) { return fs::path(Utf8ToWide(utf8)); }

std::string PathToUtf8(const fs::path& path) { return WideToUtf8(path.wstring()); }

}  // namespace talvesso::platform
