/*
 * Builds the server's main window and keeps its buttons, status panels and tabs in step with the
 * account and sharing state it is given. The window exists before any application: until Attach,
 * App_ is null and the listening query answers false, so UpdateSessionView shows a logged-out
 * program. The program plugs sharing in through SetListeningQuery, SetSharingCommand,
 * SetSharingBusy and SetTransferPanel, and the first three redraw the session view. The first
 * showing opens the databases in a queued call, and closeEvent decides whether a close ends the
 * program, hides the window or is refused.
 */
#include "ui/shell/main_window.h"
#include "ui/common/qt_clock.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/app_constants.h"
#include "ui/common/artwork.h"
#include "ui/common/program_place.h"
#include "app/application.h"
#include "app/prompts.h"
#include "app/startup_flow.h"
#include "common/text_format.h"
#include "ui/shell/home_panel.h"
#include "ui/shell/tray_menu.h"
#include "ui/store/settings_dialog.h"
#include "ui/store/share_folder_panel.h"

namespace talvesso {

namespace {

// Panel 4 holds the rate with the upload limit beside it; the others are narrowed to their
// longest texts so all four fit in the window.
constexpr int kStatusWidths[4] = {90, 160, 130, 345};

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// In the tab container the tab names a panel; a title row above its contents would repeat it.
// Floating on its own, a panel gets its title bar back (to be moved and docked again).
void ShowTitleOnlyWhenFloating(QDockWidget* dock) {
  // The empty widget stands in for the title bar; because the dock is its parent, it stays alive
  // while the default bar is shown during floating.
  auto* noTitle = new QWidget(dock);
  dock->setTitleBarWidget(noTitle);
  QObject::connect(dock, &QDockWidget::topLevelChanged, dock, [dock, noTitle](bool floating) {
    // nullptr brings back the dock's own title bar.
    dock->setTitleBarWidget(floating ? nullptr : noTitle);
  });
}

// The transfer panel until the sharing control brings its list: the list frame and the
// clean-up button, both inert.
QWidget* InertTransferPanel(QWidget* parent) {
  // SetTransferPanel deletes this whole panel when the real content arrives.
  auto* panel = new QWidget(parent);
  auto* list = new QTableView(panel);
  list->setObjectName(QStringLiteral("lvSendStatus"));
  list->setEnabled(false);
  list->horizontalHeader()->setVisible(false);
  list->verticalHeader()->setVisible(false);
  auto* refresh = new QPushButton(QStringLiteral("전송완료/에러/취소 목록에서 제거"), panel);
  refresh->setObjectName(QStringLiteral("btnRefresh"));
  refresh->setEnabled(false);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(refresh);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(list, 1);
  layout->addLayout(bar);
  return panel;
}

}  // namespace

TMainWindow::TMainWindow(const TProgramPlace& place, TPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), Place_(place), Prompts_(prompts) {
  setObjectName(QStringLiteral("frmMain"));
  InitArtwork();
  // Listening must be callable before SetListeningQuery, so it starts out answering false.
  ListeningQuery_ = [] { return false; };

  // At construction
  setWindowTitle(Utf8(kMainCaption));
  setWindowIcon(ArtIcon(QStringLiteral("app")));
  setFixedSize(753, 584);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen's free area; rect() is already 753 × 584 here.
    move(screen->availableGeometry().center() - rect().center());
  }

  BuildToolbar();
  BuildPanels();
  BuildStatusBar();

  JvTrayIcon1 = new QSystemTrayIcon(ArtIcon(QStringLiteral("tray")), this);
  JvTrayIcon1->setToolTip(Utf8(kTrayHint));
  connect(JvTrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Single and double clicks on the tray icon restore the window; the context menu
            // covers everything else.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              RestoreFromTray();
            }
          });
  JvTrayIcon1->setContextMenu(new TTrayMenu(*this));
  // Where no notification area exists the icon stays hidden, and HideToTray then minimises
  // instead.
  if (QSystemTrayIcon::isSystemTrayAvailable()) JvTrayIcon1->show();

  // App_ is still null here, so this draws the logged-out state.
  UpdateSessionView();
}

// The program's application goes before its views.
TMainWindow::~TMainWindow() = default;

void TMainWindow::Attach(TApplication& app, TSettingsDialog& settingsDialog,
                         TShareFolderPanel* sharePanel) {
  App_ = &app;
  SettingsDialog_ = &settingsDialog;
  SharePanel_ = sharePanel;
  // setWidget reparents the panel to the dock.
  if (sharePanel) pnlShareFolder->setWidget(sharePanel);
  app.Startup().OnFinished = [this] { emit startupFinished(); };
  // Precondition: the start-up's timer is a TQtTimer, whose native Qt timer is kept here and
  // named.
  StartTimer = static_cast<TQtTimer&>(app.Startup().StartTimer()).Native();
  StartTimer->setObjectName(QStringLiteral("tmrStart"));
  UpdateSessionView();
  // Arming comes last, after the finished callback and the view are in place.
  app.ArmStartup();
}

// Requires Attach first, because App_ is dereferenced without a check.
TAccountFlow& TMainWindow::Account() { return App_->Account(); }

bool TMainWindow::LoggedIn() const { return App_ && App_->Account().LoggedIn(); }

void TMainWindow::BuildToolbar() {
  auto* toolbar = new QToolBar(QStringLiteral("toolbar"), this);
  toolbar->setObjectName(QStringLiteral("barMain"));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->setIconSize(QSize(32, 32));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar->setStyleSheet(QStringLiteral("QToolButton { min-width: 62px; padding: 3px 4px; }"));
  addToolBar(Qt::TopToolBarArea, toolbar);

  // Object names are Latin-1 identifiers; captions are UTF-8 text.
  auto add = [&](const char* name, const char* caption, const char* icon) {
    QAction* action = toolbar->addAction(ArtIcon(QString::fromLatin1(icon)), Utf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  btnLogin = add("btnLogin", "로 그 인", "login");
  toolbar->addSeparator();
  btnServerCfg = add("btnServerCfg", "환경설정", "settings");
  toolbar->addSeparator();
  btnSvrStart = add("btnSvrStart", "서버시작", "start");
  toolbar->addSeparator();
  btnShareCfg = add("btnShareCfg", "공유설정", "share");
  btnSendStatus = add("btnSendStatus", "전송상태", "transfer");
  toolbar->addSeparator();
  btnGoTray = add("btnGoTray", "트레이로", "totray");
  toolbar->addSeparator();
  btnAbout = add("btnAbout", "홈페이지", "home");

  connect(btnLogin, &QAction::triggered, this, [this] {
    // Before Attach the login button does nothing.
    if (App_) App_->Account().PressLogin();
  });
  connect(btnServerCfg, &QAction::triggered, this, &TMainWindow::OpenSettings);
  connect(btnSvrStart, &QAction::triggered, this, &TMainWindow::PressStartStop);
  // The share button brings its panel forward without reloading the list, while the home button
  // reloads the page on every press.
  connect(btnShareCfg, &QAction::triggered, this, [this] { ShowSharePanel(false); });
  connect(btnSendStatus, &QAction::triggered, this, &TMainWindow::ShowTransferPanel);
  connect(btnGoTray, &QAction::triggered, this, &TMainWindow::HideToTray);
  connect(btnAbout, &QAction::triggered, this, [this] { ShowHomePanel(true); });
}

void TMainWindow::BuildPanels() {
  // The panels fill the window; there is no central widget.
  setDockNestingEnabled(false);
  // Tabs sit above the panels in every dock area.
  setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
  setDocumentMode(false);

  WB = new THomePanel(this);
  WB->setObjectName(QStringLiteral("WB"));
  pnlHomePage = new QDockWidget(QStringLiteral("  홈페이지"), this);
  pnlHomePage->setObjectName(QStringLiteral("pnlHomePage"));
  pnlHomePage->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  pnlHomePage->setWidget(WB);

  pnlShareFolder = new QDockWidget(QStringLiteral("   서버 디렉토리 공유설정"), this);
  pnlShareFolder->setObjectName(QStringLiteral("pnlShareFolder"));
  pnlShareFolder->setFeatures(QDockWidget::DockWidgetMovable);
  // The share panel can move but not float, and only within the left area.
  pnlShareFolder->setAllowedAreas(Qt::LeftDockWidgetArea);

  pnlSendStatus = new QDockWidget(QStringLiteral("   파일 전송상태"), this);
  pnlSendStatus->setObjectName(QStringLiteral("pnlSendStatus"));
  pnlSendStatus->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  pnlSendStatus->setWidget(InertTransferPanel(pnlSendStatus));

  for (QDockWidget* dock : {pnlHomePage, pnlShareFolder, pnlSendStatus}) {
    addDockWidget(Qt::LeftDockWidgetArea, dock);
  }
  // Tabifying in this order puts all three panels in one tab group: home, shares, transfers.
  tabifyDockWidget(pnlHomePage, pnlShareFolder);
  tabifyDockWidget(pnlShareFolder, pnlSendStatus);
  for (QDockWidget* dock : {pnlHomePage, pnlShareFolder, pnlSendStatus}) {
    ShowTitleOnlyWhenFloating(dock);
  }
  // The home page is the front tab at start.
  pnlHomePage->raise();
  connect(this, &QMainWindow::tabifiedDockWidgetActivated, this,
          &TMainWindow::dockMainActiveChildChanged);
}

void TMainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("stBar"));
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 4; ++i) {
    stBar[i] = new QLabel(bar);
    stBar[i]->setObjectName(QStringLiteral("stBar%1").arg(i));
    stBar[i]->setAlignment(Qt::AlignCenter);
    // The widths add up to 90 + 160 + 130 + 345 = 725 px inside the 753-px window.
    stBar[i]->setFixedWidth(kStatusWidths[i]);
    stBar[i]->setFrameShape(QFrame::Panel);
    stBar[i]->setFrameShadow(QFrame::Sunken);
    bar->addWidget(stBar[i]);
  }
}

bool TMainWindow::Listening() const { return ListeningQuery_(); }

void TMainWindow::SetListeningQuery(std::function<bool()> listening) {
  ListeningQuery_ = std::move(listening);
  UpdateSessionView();
}

void TMainWindow::SetSharingCommand(std::function<void(std::function<void()>)> command) {
  SharingCommand_ = std::move(command);
  UpdateSessionView();
}

void TMainWindow::SetSharingCommand(std::function<void()> command) {
  // An empty command must clear SharingCommand_ instead of being wrapped; otherwise the button
  // would count as wired, and calling the empty function would throw std::bad_function_call.
  if (!command) {
    SetSharingCommand(std::function<void(std::function<void()>)>());
    return;
  }
  SetSharingCommand([command = std::move(command)](std::function<void()> finished) {
    // A plain command has ended when it returns, so finished runs right after it.
    command();
    if (finished) finished();
  });
}

void TMainWindow::SetTransferPanel(QWidget* content) {
  QWidget* old = pnlSendStatus->widget();
  pnlSendStatus->setWidget(content);
  // The previous content (the inert panel the first time) is deleted once it has been replaced.
  delete old;
}

void TMainWindow::PressStartStop() {
  // A toolbar press waits for nothing, so the finished callback is empty; the wrapper and the
  // command must allow that.
  if (SharingCommand_) SharingCommand_({});
}

void TMainWindow::SetSharingBusy(bool busy) {
  SharingBusy_ = busy;
  UpdateSessionView();
}

void TMainWindow::UpdateSessionView() {
  const bool loggedIn = LoggedIn();
  if (loggedIn) {
    btnLogin->setIcon(ArtIcon(QStringLiteral("logout")));
    btnLogin->setText(QStringLiteral("로그아웃"));
  } else {
    btnLogin->setIcon(ArtIcon(QStringLiteral("login")));
    btnLogin->setText(QStringLiteral("로 그 인"));
    // While logged out, stBar[0] asks for a login, and the start button keeps its last icon and
    // text but is disabled below.
    stBar[0]->setText(Utf8(kLoginRequired));
  }
  btnServerCfg->setEnabled(loggedIn);
  if (SharePanel_) SharePanel_->SetLoggedIn(loggedIn);

  // Sharing itself is not wired yet when no command is set: the button stays disabled.
  btnSvrStart->setEnabled(loggedIn && SharingCommand_ != nullptr && !SharingBusy_);
  // For example, logged in with a command set, not busy and listening gives an enabled 서버중지 button
  // and the started text in stBar[0].
  if (loggedIn) {
    if (Listening()) {
      btnSvrStart->setIcon(ArtIcon(QStringLiteral("stop")));
      btnSvrStart->setText(QStringLiteral("서버중지"));
      stBar[0]->setText(Utf8(kServerStarted));
    } else {
      btnSvrStart->setIcon(ArtIcon(QStringLiteral("start")));
      btnSvrStart->setText(QStringLiteral("서버시작"));
      stBar[0]->setText(Utf8(kServerStopped));
    }
  }
}

void TMainWindow::ShowLoggedOutStatus() {
  // Clears stBar[1] and stBar[2], then puts the banner back in stBar[3].
  stBar[1]->clear();
  stBar[2]->clear();
  ShowBanner();
}

void TMainWindow::ShowBanner() {
  // An empty Summary_ marks the banner as shown, so ShowUploadLimit leaves it alone.
  Summary_.clear();
  stBar[3]->setText(Utf8(kProductBanner));
}

void TMainWindow::ShowPoints() {
  // Before Attach the balance shown is 0.
  stBar[2]->setText(QString::fromStdString(PointsText(App_ ? App_->Settings().UserPoint : 0)));
}

void TMainWindow::SetTransferSummary(const QString& text) {
  // Summary_ keeps the text without the limit, so a later limit change rebuilds from it instead of
  // appending a second suffix.
  Summary_ = text;
  QString shown = text;
  // For example, a limit of 1500 appends " · 제한 ", FormatThousands("1500") and " KB/s"; a limit of
  // 0 appends nothing.
  if (UploadLimitKBps_ > 0) {
    shown += QStringLiteral(" · 제한 ") +
             QString::fromStdString(FormatThousands(std::to_string(UploadLimitKBps_))) +
             QStringLiteral(" KB/s");
  }
  stBar[3]->setText(shown);
}

void TMainWindow::ShowUploadLimit(uint32_t kBps) {
  UploadLimitKBps_ = kBps;
  // While the banner shows, a new limit only appears with the next summary.
  if (!Summary_.isEmpty()) SetTransferSummary(Summary_);
}

void TMainWindow::ShowIdleTransferSummary() {
  // No sessions and no transfers yet: a zero speed and no connections.
  const int maxConn = App_ ? App_->Settings().MaxConn : 0;
  // With MaxConn 10 this reads 전송상태: , then FormatByteSize(0), then /Sec (0/10).
  SetTransferSummary(QStringLiteral("전송상태: ") + QString::fromStdString(FormatByteSize(0)) +
                     QStringLiteral("/Sec (0/") + QString::number(maxConn) + QStringLiteral(")"));
}

void TMainWindow::RaisePanel(QDockWidget* dock) {
  // Bringing a tab forward from the code must not run the tab-change handler again.
  RaisingPanel_ = true;
  // The flag is set only while raise runs, so tab changes the member makes later reach the handler
  // again.
  dock->raise();
  RaisingPanel_ = false;
}

void TMainWindow::ShowHomePanel(bool load) {
  RaisePanel(pnlHomePage);
  // Loading navigates to the root of the backend's host every time it is asked.
  if (load) WB->Navigate(HomePageUrl(Place_.BaseUrl));
}

void TMainWindow::ShowSharePanel(bool reload) {
  RaisePanel(pnlShareFolder);
  if (!SharePanel_) return;
  // While logged out, the list is emptied whatever reload says; while logged in without reload,
  // the panel only comes forward.
  if (!LoggedIn()) {
    SharePanel_->EmptyListView();
  } else if (reload) {
    SharePanel_->ClearFolderList();
    SharePanel_->LoadFolderList();
  }
}

void TMainWindow::ShowTransferPanel() {
  // The signal goes out before the raise, so the list refreshes its rows before it shows.
  emit transferPanelShown();
  RaisePanel(pnlSendStatus);
}

void TMainWindow::dockMainActiveChildChanged(QDockWidget* dock) {
  // A tab the member switches to shows its panel without reloading the page or the folder list.
  if (RaisingPanel_) return;
  if (dock == pnlHomePage) {
    ShowHomePanel(false);
  } else if (dock == pnlShareFolder) {
    ShowSharePanel(false);
  } else if (dock == pnlSendStatus) {
    ShowTransferPanel();
  }
}

void TMainWindow::HideToTray() {
  // Without a notification area there is nothing to restore from: minimise instead.
  if (QSystemTrayIcon::isSystemTrayAvailable() && JvTrayIcon1->isVisible()) {
    // hide() leaves only the tray icon to bring the window back.
    hide();
  } else {
    showMinimized();
  }
}

void TMainWindow::QuitFromTray() {
  // When not sharing, close() runs closeEvent, where the logout can still refuse.
  if (!Listening()) {
    close();
    return;
  }
  // When sharing with no command set, nothing happens.
  if (!SharingCommand_) return;
  // The stop question and the stop go on after this returns: the window closes when the
  // command has ended with sharing off, and stays when the member keeps sharing.
  SharingCommand_([window = QPointer<TMainWindow>(this)] {
    // QPointer becomes null if the window was destroyed in the meantime; close runs the same
    // closeEvent checks again.
    if (window && !window->Listening()) window->close();
  });
}

void TMainWindow::RestoreFromTray() {
  // showNormal undoes both hide and minimise before the window is raised and focused.
  showNormal();
  raise();
  activateWindow();
}

void TMainWindow::OpenSettings() {
  // Does nothing before Attach.
  if (SettingsDialog_) EditServerSettings(*SettingsDialog_);
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first showing's work runs right after the window is on screen.
  if (!FirstShowDone_ && !FirstShowQueued_) {
    FirstShowQueued_ = true;
    QMetaObject::invokeMethod(this, &TMainWindow::OnFirstShow, Qt::QueuedConnection);
  }
}

void TMainWindow::OnFirstShow() {
  FirstShowQueued_ = false;
  // Without App_ nothing is marked done, so a showing after Attach runs this again.
  if (FirstShowDone_ || !App_) return;
  // The build number is appended directly to the caption.
  setWindowTitle(Utf8(kMainCaption) + QString::number(kBuildNumber));
  stBar[1]->clear();
  stBar[2]->clear();
  ShowBanner();

  // On failure FirstShowDone_ stays false and nothing else is loaded.
  if (App_->OpenDatabases() != TOpenResult::Ok) {
    App_->DisarmStartup();  // the program ends; nothing else is started
    Prompts_.ShowNotice(kNoticeInfo, kDatabaseFailed, "");
    emit firstShowFinished(false);
    // The close is queued, so it runs only after this call has returned to the event loop.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  // An unusable "share.dat" (not a database, or without its tables) is run on defaults.
  App_->LoadSettingsAndFolders();
  ShowHomePanel(true);
  ShowIdleTransferSummary();
  // Set only after every step has succeeded; the signal then reports true.
  FirstShowDone_ = true;
  emit firstShowFinished(true);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // While the server listens, a close becomes a hide: the window goes to the tray or is minimised,
  // and the program keeps running.
  if (Listening()) {
    HideToTray();
    event->ignore();
    return;
  }
  // A logout that returns false keeps the window and the program running.
  if (App_ && !App_->Account().LogOut()) {
    event->ignore();
    return;
  }
  event->accept();
  // Only an accepted close ends the program through this signal.
  emit programEnds();
}

}  // namespace talvesso
