// The tray icon's menu: open the window, start or stop sharing (the toolbar's own command,
// with its questions), start with the desktop session, and end the program.
#pragma once

#include <QMenu>

class QAction;

namespace talvesso {

class TMainWindow;

class TTrayMenu : public QMenu {
  Q_OBJECT
 public:
  explicit TTrayMenu(TMainWindow& main);

  QAction* mnuOpen = nullptr;
  QAction* mnuSvrStart = nullptr;  // follows btnSvrStart: caption, icon, enabled
  QAction* mnuAutostart = nullptr;
  QAction* mnuQuit = nullptr;
};

}  // namespace talvesso
