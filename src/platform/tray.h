// The notification-area icon of the Windows agent: an icon with a hint, and a menu the program
// describes. It runs on a thread of its own with a hidden window; Linux has none (the agent
// there is a service without a display).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvesso::platform {

// One line of the menu; an empty label is a separator.
struct TTrayEntry {
  int Id = 0;
  std::string Label;
  bool Enabled = true;
};

class TTrayIcon {
 public:
  TTrayIcon();
  ~TTrayIcon();  // the icon goes, the thread ends
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // Starts the icon's thread and window (a hidden top-level window of the class
  // "TalvessoAgentTray") and shows the icon, or keeps trying until the notification area is
  // there. `chosen` runs on the icon's thread with the Id of the entry the member picked.
  // `sessionEnds` runs on the icon's thread when the member logs off or the system shuts down;
  // the system waits for it (briefly) before it ends the process. false with a readable reason
  // when the window cannot be made (or this system has no such icon).
  bool Start(const std::string& hint, std::function<void(int id)> chosen,
             std::function<void()> sessionEnds, std::string* error);

  // Whether the notification area shows the icon now.
  bool Shown() const;

  // The menu shown at the next click; may be called from any thread.
  void SetMenu(std::vector<TTrayEntry> entries);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

// Opens `url` in the member's default browser. false when it could not be handed over.
bool OpenInBrowser(const std::string& url);

}  // namespace talvesso::platform
