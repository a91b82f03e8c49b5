#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/text_encoding.h"

namespace talvesso::platform {

bool StartDetached(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = PathFromUtf8(path);
  if (!std::filesystem::is_regular_file(file, error)) return false;
  const std::wstring folder = file.parent_path().wstring();
  ShellExecuteW(nullptr, L"open", file.c_str(), L"", folder.empty() ? nullptr : folder.c_str(),
                SW_SHOWNORMAL);
  return true;
}

void WriteStandardError(std::string_view text) {
  const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}

}  // namespace talvesso::platform
