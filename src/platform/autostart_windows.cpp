/*
 * Keeps a program's logon command as a string value, named after it, under the current user's Run
 * key. Setting creates the key when it is missing and overwrites the value. Clearing treats a
 * missing key or a missing value as already cleared. Reading asks for the size first and then the
 * text. Failures set a message from Reason that names the key and the Win32 error code.
 */
#include "platform/autostart.h"

#include <windows.h>

#include "platform/text_encoding.h"

namespace talvesso::platform {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string Reason(const char* what, LONG code) {
  return std::string(what) + " HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run (error " +
         std::to_string(code) + ")";
}

}  // namespace

bool SessionAutostartAvailable(std::string*) { return true; }

bool SetSessionAutostart(const std::string& name, const std::string& commandLine,
                         std::string* error) {
  const std::wstring wideName = Utf8ToWide(name);
  const std::wstring wideValue = Utf8ToWide(commandLine);
  HKEY key = nullptr;
  // Only KEY_SET_VALUE is requested, and the key is made when it is absent.
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
  if (result == ERROR_SUCCESS) {
    // REG_SZ sizes are in bytes and include the terminating null: "a b" takes (3 + 1) * 2 = 8
    // bytes.
    result = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wideValue.c_str()),
                            static_cast<DWORD>((wideValue.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS && error) *error = Reason("cannot write to", result);
  return result == ERROR_SUCCESS;
}

bool ClearSessionAutostart(const std::string& name, std::string* error) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  // With no Run key there is nothing to remove, so this counts as success.
  if (result == ERROR_FILE_NOT_FOUND) return true;
  if (result == ERROR_SUCCESS) {
    result = RegDeleteValueW(key, Utf8ToWide(name).c_str());
    RegCloseKey(key);
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  }
  if (result != ERROR_SUCCESS && error) *error = Reason("cannot remove from", result);
  return result == ERROR_SUCCESS;
}

std::optional<std::string> SessionAutostartCommand(const std::string& name) {
  const std::wstring wideName = Utf8ToWide(name);
  DWORD bytes = 0;
  // The first call, with no buffer, only reports the size in bytes; RRF_RT_REG_SZ makes a value of
  // any other type fail, which gives nullopt.
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, wideName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // One extra character leaves room for a terminator, and wcsnlen below cuts the text at its first
  // null.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, wideName.c_str(), RRF_RT_REG_SZ, nullptr,
                   text.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return WideToUtf8(text);
}

}  // namespace talvesso::platform
