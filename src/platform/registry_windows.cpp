/*
 * Keeps the same named string values in the Windows registry under HKEY_CURRENT_USER, one subkey
 * per key. UTF-8 names and values are converted to UTF-16 at each call.
 */
#include <windows.h>

#include "platform/registry.h"
#include "platform/text_encoding.h"

namespace talvesso::platform {

std::string RegistryLocation(const std::string& key) { return "software\\" + key; }

bool RegistryExists(const std::string& location) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(location).c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(handle);
  return true;
}

std::optional<std::string> ReadRegistryString(const std::string& location, const std::string& name) {
  const std::wstring key = Utf8ToWide(location);
  const std::wstring value = Utf8ToWide(name);
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // The first call gave the size in bytes with the terminator included. One spare character is
  // added, so 12 bytes give 7 wide characters.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   text.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // Cuts at the first null, which drops both the terminator and the spare character.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return WideToUtf8(text);
}

bool WriteRegistryString(const std::string& location, const std::string& name,
                         const std::string& value, std::string* error) {
  const std::wstring key = Utf8ToWide(location);
  const std::wstring wideName = Utf8ToWide(name);
  const std::wstring wideValue = Utf8ToWide(value);
  HKEY handle = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &handle, nullptr);
  if (result == ERROR_SUCCESS) {
    result = RegSetValueExW(handle, wideName.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wideValue.c_str()),
                            static_cast<DWORD>((wideValue.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }
  // On failure the caller gets the full key path, hive included.
  if (result != ERROR_SUCCESS && error) *error = "HKEY_CURRENT_USER\\" + location;
  return result == ERROR_SUCCESS;
}

}  // namespace talvesso::platform
