// The notification-area icon's window on Windows, without a display: it is made whether or not
// a notification area is there, it answers the session's end by waiting for the program, and
// it goes with its owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/tray.h"

namespace talvesso::platform {
namespace {

using namespace std::chrono_literals;

HWND IconWindow() { return FindWindowW(L"TalvessoAgentTray", nullptr); }

TEST(TrayIconWindows, SessionEndWaitsForTheProgramsEnd) {
  std::atomic<bool> ended{false};
  std::atomic<DWORD> sessionThread{0};
  {
    TTrayIcon icon;
    std::string error;
    ASSERT_TRUE(icon.Start("벨토마르 P2P 서버", [](int) {},
                           [&] {
                             sessionThread = GetCurrentThreadId();
                             std::this_thread::sleep_for(300ms);  // the program's end
                             ended = true;
                           },
                           &error))
        << error;
    icon.SetMenu({{1, "열기", true}, {0, "", true}, {3, "종료", true}});
    const HWND window = IconWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window)) << "the icon's window is never shown";
    EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, 0)) << "the session may end";
    EXPECT_FALSE(ended);
    // The system ends the process once this message returns: the end must be done by then.
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(ended);
    EXPECT_NE(sessionThread.load(), GetCurrentThreadId()) << "runs on the icon's own thread";
    // A session end that was called off ends nothing.
    ended = false;
    SendMessageW(window, WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(ended);
  }
  EXPECT_EQ(IconWindow(), nullptr) << "the window goes with the icon";
}

TEST(TrayIconWindows, ShownOnlyWhereANotificationAreaIs) {
  TTrayIcon icon;
  std::string error;
  ASSERT_TRUE(icon.Start("벨토마르 P2P 서버", [](int) {}, [] {}, &error)) << error;
  // Wine without a display has no taskbar: the icon waits for one instead of failing.
  const bool taskbar = FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
  for (int i = 0; i < 30 && taskbar && !icon.Shown(); ++i) std::this_thread::sleep_for(100ms);
  std::cout << "notification area: " << (taskbar ? "yes" : "no")
            << ", icon shown: " << (icon.Shown() ? "yes" : "no") << "\n";
  EXPECT_EQ(icon.Shown(), taskbar);
}

// Needs a notification area (Wine's desktop under xvfb-run: wine explorer /desktop=shell);
// skipped without one. A click on the icon opens the system's menu with the entries as given
// (a greyed entry stays greyed); closing it unchosen reports nothing.
TEST(TrayIconWindows, AClickOpensTheMenuAsDescribed) {
  if (!FindWindowW(L"Shell_TrayWnd", nullptr)) GTEST_SKIP() << "no notification area here";
  std::atomic<int> chosen{0};
  TTrayIcon icon;
  std::string error;
  ASSERT_TRUE(icon.Start("벨토마르 P2P 서버", [&](int id) { chosen = id; }, [] {}, &error)) << error;
  icon.SetMenu({{1, "열기", false}, {2, "서버시작", true}, {0, "", true}, {3, "종료", true}});
  const HWND window = IconWindow();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_APP + 1, 1, WM_RBUTTONUP);
  // The menu's window belongs to the icon's thread (the desktop has menus of its own).
  const DWORD iconThread = GetWindowThreadProcessId(window, nullptr);
  HWND menu = nullptr;
  for (int i = 0; i < 50 && !menu; ++i) {
    EnumThreadWindows(
        iconThread,
        [](HWND candidate, LPARAM found) -> BOOL {
          wchar_t name[16] = {};
          GetClassNameW(candidate, name, 16);
          if (std::wstring(name) != L"#32768" || !IsWindowVisible(candidate)) return TRUE;
          *reinterpret_cast<HWND*>(found) = candidate;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&menu));
    if (!menu) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(menu, nullptr) << "no menu opened";
  // Down from the top: the greyed first entry is passed over.
  const auto items = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(GetMenuItemCount(items), 4);
  wchar_t label[32] = {};
  GetMenuStringW(items, 0, label, 32, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(label), L"열기");
  EXPECT_TRUE(GetMenuState(items, 0, MF_BYPOSITION) & MF_GRAYED);
  GetMenuStringW(items, 1, label, 32, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(label), L"서버시작");
  EXPECT_FALSE(GetMenuState(items, 1, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(items, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EndMenu();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(chosen.load(), 0);
}

}  // namespace
}  // namespace talvesso::platform
