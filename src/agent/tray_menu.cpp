#include "agent/tray_menu.h"

namespace talvesso {

std::vector<platform::TTrayEntry> TrayMenu(const TTrayState& state) {
  return {
      {kTrayOpenPage, kTrayOpen, state.PageRunning},
      // As the toolbar button: usable only when logged in, and not while a start or stop runs.
      {kTrayStartStop, state.Sharing ? kTrayStopSharing : kTrayStartSharing,
       state.LoggedIn && !state.Starting},
      {0, "", true},
      {kTrayEnd, kTrayQuit, true},
  };
}

}  // namespace talvesso
