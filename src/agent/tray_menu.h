// The Windows agent's notification-area menu, from the agent's state: open the page (a fresh
// one-time sign-in link), start or stop sharing (the caption of the desktop program's toolbar
// button), and quit. Kept apart from the icon so that it is the same on every system.
#pragma once

#include <string>
#include <vector>

#include "platform/tray.h"

namespace talvesso {

inline constexpr const char* kTrayHint = "벨토마르 P2P 서버";
inline constexpr const char* kTrayOpen = "열기";
inline constexpr const char* kTrayStartSharing = "서버시작";
inline constexpr const char* kTrayStopSharing = "서버중지";
inline constexpr const char* kTrayQuit = "종료";

enum TTrayCommand : int { kTrayOpenPage = 1, kTrayStartStop = 2, kTrayEnd = 3 };

struct TTrayState {
  bool PageRunning = false;
  bool LoggedIn = false;
  bool Sharing = false;
  bool Starting = false;  // a start or stop is under way
};

std::vector<platform::TTrayEntry> TrayMenu(const TTrayState& state);

}  // namespace talvesso
