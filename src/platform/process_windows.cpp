/*
 * Provides the Windows versions of starting a program detached, writing to standard error, reading
 * the arguments in UTF-8 and showing UTF-8 on the console. The arguments come from the wide
 * command line when its count matches argc; otherwise argv is used as given.
 */
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"
#include "platform/text_encoding.h"

namespace talvesso::platform {

bool StartDetached(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = PathFromUtf8(path);
  if (!std::filesystem::is_regular_file(file, error)) return false;
  const std::wstring folder = file.parent_path().wstring();
  // ShellExecuteW's result is not checked, so true only means the file exists and a start was
  // tried.
  ShellExecuteW(nullptr, L"open", file.c_str(), L"", folder.empty() ? nullptr : folder.c_str(),
                SW_SHOWNORMAL);
  return true;
}

void WriteStandardError(std::string_view text) {
  const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    // WriteFile may write only part of the text; the loop resumes after the written bytes and
    // stops on a failure or a zero-byte write.
    if (!WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}

std::vector<std::string> ProgramArgumentsUtf8(int argc, char* argv[]) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // A count that differs from argc means the two views of the command line disagree, so argv is
  // kept as it stands.
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

namespace {
UINT gConsoleCodePage = 0;
}  // namespace

void ShowUtf8OnConsole() {
  const UINT previous = GetConsoleOutputCP();
  // Nothing changes when there is no console (code page 0), when it already shows UTF-8, or when
  // the switch fails. The exit handler is registered only after a change, and it puts back the
  // saved page.
  if (previous == 0 || previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  gConsoleCodePage = previous;
  std::atexit([] { SetConsoleOutputCP(gConsoleCodePage); });
}

}  // namespace talvesso::platform
