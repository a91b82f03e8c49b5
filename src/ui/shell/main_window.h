// The main window: toolbar, the three tabbed panels (home page, shared folders, transfers),
// the four-panel status bar, the tray icon, the first showing and the one-shot start-up.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/account_flow.h"
#include "ui/shell/account.h"
#include "ui/shell/shell_texts.h"

class QAction;
class QDockWidget;
class QLabel;
class QSystemTrayIcon;
class QTimer;

namespace talvesso {

struct TProgramPlace;
class TApplication;
class TPrompts;
class TSettingsDialog;
class TShareFolderPanel;
class THomePanel;

class TMainWindow : public QMainWindow, public TAccountView {
  Q_OBJECT
 public:
  // The window is made before the application (it is the application's account view) and
  // shows a logged-out program until Attach.
  TMainWindow(const TProgramPlace& place, TPrompts& prompts, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // Joins the window to the program's application: the login button, the start-up (armed
  // now), the settings dialog. `sharePanel` becomes the content of the shared-folder panel
  // (the window owns it then). The first showing opens the application's databases in the
  // program folder and loads the settings and the folders from them.
  void Attach(TApplication& app, TSettingsDialog& settingsDialog, TShareFolderPanel* sharePanel);

  bool Listening() const;
  // TAccountView
  void UpdateSessionView() override;
  void ShowSharePanel(bool reload) override;
  void ShowLoggedOutStatus() override;

  void ShowHomePanel(bool load);
  void ShowTransferPanel();
  void HideToTray();
  void RestoreFromTray();
  // The tray menu's "종료": while sharing, first the stop command with its question; the
  // program ends by the close rules once sharing has stopped, and not at all if it goes on.
  void QuitFromTray();
  // Status panel 2 <- "내포인트: " and the balance.
  void ShowPoints();
  // Status panel 4 <- the transfer summary, with the upload limit beside the rate when one is
  // set (kB/s; 0 shows nothing). The banner shown before a summary goes without the limit.
  void SetTransferSummary(const QString& text);
  void ShowUploadLimit(uint32_t kBps);
  TAccountFlow& Account();
  bool FirstShowDone() const { return FirstShowDone_; }

  // Where the program plugs sharing in (the application's): whether the file server listens,
  // the start/stop command of btnSvrStart (the button stays disabled until one is set), and
  // the transfer panel's content.
  void SetListeningQuery(std::function<bool()> listening);
  // The start/stop command; it calls its argument when the press has ended.
  void SetSharingCommand(std::function<void(std::function<void()>)> command);
  // A command that has ended when it returns.
  void SetSharingCommand(std::function<void()> command);
  void SetTransferPanel(QWidget* content);
  void PressStartStop();
  // btnSvrStart is disabled while the start/stop command runs (busy), whatever else happens
  // meanwhile; afterwards it follows the login state again.
  void SetSharingBusy(bool busy);

  // Toolbar
  QAction* btnLogin = nullptr;
  QAction* btnServerCfg = nullptr;
  QAction* btnSvrStart = nullptr;
  QAction* btnShareCfg = nullptr;
  QAction* btnSendStatus = nullptr;
  QAction* btnGoTray = nullptr;
  QAction* btnAbout = nullptr;
  // Panels, status bar, tray, timer
  QDockWidget* pnlHomePage = nullptr;
  QDockWidget* pnlShareFolder = nullptr;
  QDockWidget* pnlSendStatus = nullptr;
  THomePanel* WB = nullptr;
  QLabel* stBar[4] = {};
  QSystemTrayIcon* JvTrayIcon1 = nullptr;
  QTimer* StartTimer = nullptr;  // the start-up's timer (objectName "tmrStart")

 signals:
  // The first showing ended: databases open and settings loaded (ok), or it failed.
  void firstShowFinished(bool ok);
  // The one-shot start-up sequence (update check, automatic login) has run.
  void startupFinished();
  // The transfer panel is about to come to the front (the list refreshes its row count).
  void transferPanelShown();
  // The close rules let the window close: the program ends now. Closing any other window,
  // or hiding this one, never ends it.
  void programEnds();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildToolbar();
  void BuildPanels();
  void BuildStatusBar();
  void OnFirstShow();
  void OpenSettings();
  void dockMainActiveChildChanged(QDockWidget* dock);
  void RaisePanel(QDockWidget* dock);
  void ShowIdleTransferSummary();
  void ShowBanner();

  bool LoggedIn() const;

  const TProgramPlace& Place_;
  TPrompts& Prompts_;
  TApplication* App_ = nullptr;
  TSettingsDialog* SettingsDialog_ = nullptr;
  TShareFolderPanel* SharePanel_ = nullptr;
  std::function<bool()> ListeningQuery_;
  std::function<void(std::function<void()>)> SharingCommand_;
  bool SharingBusy_ = false;
  bool FirstShowDone_ = false;
  bool FirstShowQueued_ = false;
  bool RaisingPanel_ = false;
  QString Summary_;  // status panel 4's summary without the limit; empty while the banner shows
  uint32_t UploadLimitKBps_ = 0;
};

}  // namespace talvesso
