#include "platform/tray.h"

namespace talvesso::platform {

struct TTrayIcon::TImpl {};

TTrayIcon::TTrayIcon() = default;
TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::Start(const std::string&, std::function<void(int)>, std::function<void()>,
                      std::string* error) {
  if (error) *error = "the notification-area icon is made for Windows only";
  return false;
}

bool TTrayIcon::Shown() const { return false; }

void TTrayIcon::SetMenu(std::vector<TTrayEntry>) {}

// The agent on Linux runs without a display; nothing opens a browser for it.
bool OpenInBrowser(const std::string&) { return false; }

}  // namespace talvesso::platform
