// The start with the member's session: on Windows a value of the Run key, read back here
// straight from the registry; Linux sends the member to the service manager instead.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

#include "platform/autostart.h"

namespace talvesso::platform {
namespace {

#ifdef _WIN32

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value as the session's start reads it; nullopt when missing, with the value's type.
std::optional<std::wstring> RunValue(const std::wstring& name, DWORD* type = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  wchar_t buffer[1024] = {};
  DWORD bytes = sizeof buffer - sizeof(wchar_t);
  DWORD kind = 0;
  const LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &kind,
                                       reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  if (type) *type = kind;
  return std::wstring(buffer, bytes / sizeof(wchar_t)).c_str();
}

class SessionAutostartWindows : public ::testing::Test {
 protected:
  // A name of the test's own: the member's real value is never touched.
  std::string Name = "TalvessoTest" + std::to_string(GetCurrentProcessId());
  std::wstring WideName = L"TalvessoTest" + std::to_wstring(GetCurrentProcessId());
  void TearDown() override { ClearSessionAutostart(Name); }
};

TEST_F(SessionAutostartWindows, WritesReplacesAndRemovesTheRunValue) {
  ASSERT_TRUE(SessionAutostartAvailable());
  ASSERT_FALSE(RunValue(WideName));
  EXPECT_FALSE(SessionAutostartCommand(Name));

  const std::string first = "\"C:\\Talvesso\\talvesso-agent.exe\" --tray --folder \"C:\\Talvesso\"";
  std::string error;
  ASSERT_TRUE(SetSessionAutostart(Name, first, &error)) << error;
  DWORD type = 0;
  EXPECT_EQ(RunValue(WideName, &type),
            L"\"C:\\Talvesso\\talvesso-agent.exe\" --tray --folder \"C:\\Talvesso\"");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(SessionAutostartCommand(Name), first);

  // Stored again with a new folder (a Korean one): replaced, UTF-16 in the registry.
  const std::string second =
      "\"C:\\Talvesso\\talvesso-agent.exe\" --tray --folder \"D:\\\xED\x95\x9C\xEA\xB8\x80\"";
  ASSERT_TRUE(SetSessionAutostart(Name, second, &error)) << error;
  EXPECT_EQ(RunValue(WideName),
            L"\"C:\\Talvesso\\talvesso-agent.exe\" --tray --folder \"D:\\\xD55C\xAE00\"");
  EXPECT_EQ(SessionAutostartCommand(Name), second);

  ASSERT_TRUE(ClearSessionAutostart(Name, &error)) << error;
  EXPECT_FALSE(RunValue(WideName));
  EXPECT_FALSE(SessionAutostartCommand(Name));
  // Removing what is not there is no failure (autostart off twice).
  EXPECT_TRUE(ClearSessionAutostart(Name, &error)) << error;
}

TEST_F(SessionAutostartWindows, OtherRunValuesStay) {
  const std::wstring other = WideName + L"Other";
  const std::wstring command = L"other.exe";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, other.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  ASSERT_TRUE(SetSessionAutostart(Name, "x.exe"));
  ASSERT_TRUE(ClearSessionAutostart(Name));
  EXPECT_EQ(RunValue(other), command);
  RegDeleteValueW(key, other.c_str());
  RegCloseKey(key);
}

#else

TEST(SessionAutostart, LinuxPointsToTheServiceManager) {
  std::string why;
  EXPECT_FALSE(SessionAutostartAvailable(&why));
  EXPECT_NE(why.find("systemctl --user enable talvesso-agent"), std::string::npos) << why;
  std::string error;
  EXPECT_FALSE(SetSessionAutostart("Talvesso", "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(SessionAutostartCommand("Talvesso"));
}

#endif

}  // namespace
}  // namespace talvesso::platform
