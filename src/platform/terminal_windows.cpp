/*
 * Reads one console line with echo off through the console's own input and output devices. It also
 * detaches the process from a console that only this process uses.
 */
#include <windows.h>

#include "platform/terminal.h"

namespace talvesso::platform {

std::optional<std::string> ReadHiddenLine(const std::string& prompt, std::string* error) {
  // CONIN$ and CONOUT$ reach the console even when the standard handles are redirected.
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    if (error) *error = "no terminal";
    return std::nullopt;
  }
  DWORD mode = 0;
  // GetConsoleMode fails on a handle that is not a console, and then the mode is left untouched.
  const bool console = ::GetConsoleMode(input, &mode) != 0;
  if (console) ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  DWORD written = 0;
  ::WriteFile(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  std::wstring typed;
  wchar_t c = 0;
  DWORD read = 0;
  // Reading stops at a line feed, at a failed read or when no character came; the carriage return
  // of Enter is dropped.
  while (::ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1 && c != L'\n') {
    if (c != L'\r') typed += c;
  }
  if (console) ::SetConsoleMode(input, mode);
  ::WriteFile(output, "\r\n", 2, &written, nullptr);
  ::CloseHandle(input);
  ::CloseHandle(output);
  if (typed.empty()) {
    if (error) *error = "nothing typed";
    return std::nullopt;
  }
  // The first call measures and the second fills; for example, three typed Hangul syllables become
  // 9 bytes.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string line(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), line.data(),
                        size, nullptr, nullptr);
  return line;
}

bool ReleaseOwnConsole() {
  DWORD processes[2];
  // A count of exactly one means no shell shares the console. Two or more, or a failure, leave it
  // attached.
  if (::GetConsoleProcessList(processes, 2) != 1) return false;
  return ::FreeConsole() != 0;
}

}  // namespace talvesso::platform
