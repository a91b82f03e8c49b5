// The notification-area menu of the Windows agent follows the agent's state; built without a
// display, the same on every system.
#include <gtest/gtest.h>

#include "agent/tray_menu.h"

namespace talvesso {
namespace {

struct TMenuCase {
  const char* What;
  TTrayState State;
  bool OpenEnabled;
  const char* ShareLabel;
  bool ShareEnabled;
};

const TMenuCase kCases[] = {
    {"logged out, page up", {.PageRunning = true}, true, "서버시작", false},
    {"logged in, not sharing", {.PageRunning = true, .LoggedIn = true}, true, "서버시작", true},
    {"sharing", {.PageRunning = true, .LoggedIn = true, .Sharing = true}, true, "서버중지", true},
    {"a start under way",
     {.PageRunning = true, .LoggedIn = true, .Starting = true}, true, "서버시작", false},
    {"a stop under way",
     {.PageRunning = true, .LoggedIn = true, .Sharing = true, .Starting = true}, true, "서버중지",
     false},
    {"no page", {.LoggedIn = true, .Sharing = true}, false, "서버중지", true},
};

TEST(TrayMenu, EntriesFollowTheState) {
  for (const TMenuCase& c : kCases) {
    SCOPED_TRACE(c.What);
    const auto menu = TrayMenu(c.State);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].Id, kTrayOpenPage);
    EXPECT_EQ(menu[0].Label, "열기");
    EXPECT_EQ(menu[0].Enabled, c.OpenEnabled);
    EXPECT_EQ(menu[1].Id, kTrayStartStop);
    EXPECT_EQ(menu[1].Label, c.ShareLabel);
    EXPECT_EQ(menu[1].Enabled, c.ShareEnabled);
    EXPECT_TRUE(menu[2].Label.empty()) << "a separator before the end";
    // Quitting is always possible, whatever runs.
    EXPECT_EQ(menu[3].Id, kTrayEnd);
    EXPECT_EQ(menu[3].Label, "종료");
    EXPECT_TRUE(menu[3].Enabled);
  }
}

TEST(TrayMenu, EveryChoiceHasItsOwnNonZeroId) {
  // The system's menu reports 0 for "nothing chosen"; a choice with Id 0 would be lost.
  const auto menu = TrayMenu({.PageRunning = true, .LoggedIn = true});
  std::vector<int> ids;
  for (const auto& entry : menu) {
    if (entry.Label.empty()) continue;
    EXPECT_NE(entry.Id, 0) << entry.Label;
    for (int id : ids) EXPECT_NE(entry.Id, id) << entry.Label;
    ids.push_back(entry.Id);
  }
}

}  // namespace
}  // namespace talvesso
