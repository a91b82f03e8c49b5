/*
 * Builds the tray icon's menu from the main window: open, a start/stop entry that mirrors the main
 * window's start action, an autostart toggle and quit. The start/stop entry copies text, icon and
 * enabled state from btnSvrStart whenever that action changes. The autostart check is read again
 * from TAutostart each time the menu opens.
 */
#include "ui/shell/tray_menu.h"

#include <QAction>

#include "ui/shell/autostart.h"
#include "ui/shell/main_window.h"

namespace talvesso {

// Parented to the main window, so the menu is deleted with it.
TTrayMenu::TTrayMenu(TMainWindow& main) : QMenu(&main) {
  setObjectName(QStringLiteral("mnuTray"));
  mnuOpen = addAction(QStringLiteral("열기"), &main, &TMainWindow::RestoreFromTray);
  mnuOpen->setObjectName(QStringLiteral("mnuOpen"));

  mnuSvrStart = addAction(main.btnSvrStart->icon(), main.btnSvrStart->text(), &main,
                          &TMainWindow::PressStartStop);
  mnuSvrStart->setObjectName(QStringLiteral("mnuSvrStart"));
  mnuSvrStart->setEnabled(main.btnSvrStart->isEnabled());
  connect(main.btnSvrStart, &QAction::changed, mnuSvrStart, [this, &main] {
    mnuSvrStart->setText(main.btnSvrStart->text());
    mnuSvrStart->setIcon(main.btnSvrStart->icon());
    mnuSvrStart->setEnabled(main.btnSvrStart->isEnabled());
  });

  mnuAutostart = addAction(QStringLiteral("로그인할 때 자동 실행"));
  mnuAutostart->setObjectName(QStringLiteral("mnuAutostart"));
  mnuAutostart->setCheckable(true);
  // Read each time the menu opens: the entry may have been removed by hand meanwhile.
  connect(this, &QMenu::aboutToShow, this,
          [this] { mnuAutostart->setChecked(TAutostart().Enabled()); });
  mnuAutostart->setChecked(TAutostart().Enabled());
  connect(mnuAutostart, &QAction::toggled, this, [this](bool on) {
    TAutostart autostart;
    // Comparing first skips a write when the state already matches, as when setChecked from
    // aboutToShow emits toggled; a failed write puts the check back to what TAutostart reports.
    if (autostart.Enabled() != on && !autostart.SetEnabled(on)) {
      mnuAutostart->setChecked(autostart.Enabled());
    }
  });

  addSeparator();
  mnuQuit = addAction(QStringLiteral("종료"), &main, &TMainWindow::QuitFromTray);
  mnuQuit->setObjectName(QStringLiteral("mnuQuit"));
}

}  // namespace talvesso
