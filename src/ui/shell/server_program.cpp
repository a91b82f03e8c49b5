/*
 * Builds and wires the desktop program. Start takes the single-instance lock, fixes the program
 * folder and backend address, records them in the registry, creates the prompts, dialogs and
 * windows, hands them to a TApplication as its views, and then creates the windows that edit
 * through that application. TMainSharingView adapts the main window and settings dialog to the
 * sharing control, looking each up through the program at call time. WireTransfers joins the
 * application's transfer store to a list model, a panel and the main window. The accessors forward
 * to App_ and hold only after Start returned true.
 */
#include "ui/shell/server_program.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTextStream>

#include "app/application.h"
#include "app/folder_registry.h"
#include "app/settings_editor.h"
#include "common/app_constants.h"
#include "platform/single_instance.h"
#include "ui/catalogue/folder_update_window.h"
#include "ui/common/notice_popup.h"
#include "ui/common/program_folder.h"
#include "ui/common/qt_clock.h"
#include "ui/common/qt_executor.h"
#include "ui/common/qt_registry_values.h"
#include "ui/common/registry.h"
#include "ui/common/widget_prompts.h"
#include "ui/diagnostics/download_window.h"
#include "ui/fileserver/sharing_control.h"
#include "ui/fileserver/transfer_feed.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/fileserver/transfer_panel.h"
#include "ui/fileserver/transfer_snapshot.h"
#include "ui/shell/login_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/store/character_picker.h"
#include "ui/store/folder_dialog.h"
#include "ui/store/settings_dialog.h"
#include "ui/store/share_folder_panel.h"

namespace talvesso {

// The sharing command's view of the main window. The window and the dialogs are made around
// the application, so they are looked up when the command shows something.
class TMainSharingView : public TSharingView {
 public:
  explicit TMainSharingView(TServerProgram& program) : Program_(program) {}
  void ShowTransferPanel() override { Program_.MainWindow().ShowTransferPanel(); }
  void UpdateSessionView() override { Program_.MainWindow().UpdateSessionView(); }
  void SetSharingBusy(bool busy) override { Program_.MainWindow().SetSharingBusy(busy); }
  void ShowShareClock(const std::string& text) override {
    // The share clock text goes into the second status-bar field.
    Program_.MainWindow().stBar[1]->setText(QString::fromStdString(text));
  }
  void ShowPoints() override { Program_.MainWindow().ShowPoints(); }
  // What the dialog accepts is stored, as with the settings button; sharing does not start.
  void EditServerSettings(std::function<void()> closed) override {
    // The dialog's accepted flag is dropped; closed runs whether or not anything was stored.
    talvesso::EditServerSettings(Program_.SettingsDialog(),
                                 [closed = std::move(closed)](bool) { closed(); });
  }
  void TransferRowsChanged() override { Program_.TransferPanel().RowsChanged(); }

 private:
  TServerProgram& Program_;
};

// A null prompts is filled in by Start with widget-based prompts.
TServerProgram::TServerProgram(TPrompts* prompts) : Prompts_(prompts) {}

TServerProgram::~TServerProgram() {
  // The application goes first: its flows (and the closures they hold of the views), its
  // executor (waiting for the work under way), then the file server, whose last reports still
  // reach the transfer list. The views and the windows go after it.
  App_.reset();
  // The main window goes before the model because the transfer panel it owns was built on that
  // model; the other members then go in reverse declaration order.
  MainWindow_.reset();
  TransferModel_.reset();
}

bool TServerProgram::Start(const TStartOptions& options) {
  if (!Prompts_) {
    // Temporary prompts without a notice popup, so the second-copy message can be shown before any
    // window exists; they are replaced once NoticePopup_ is made.
    WidgetPrompts_ =
        std::make_unique<TWidgetPrompts>(nullptr, [] { return TServerConfig{}.PopupClose; });
    Prompts_ = WidgetPrompts_.get();
  }

  Lock_ = std::make_unique<platform::TSingleInstanceLock>(platform::kInstanceMutexName,
                                                          options.LockFolder.toStdString());
  // On failure nothing else is created: the lock object is dropped and false is returned before
  // any window or application exists.
  if (!Lock_->Acquired()) {
    Prompts_->ShowMessage(TMessageKind::Error, kSecondCopyCaption, kSecondCopyText,
                          [told = options.SecondCopyTold] {
                            if (told) told();
                          });
    Lock_.reset();
    return false;
  }

  const QString folder =
      options.ProgramFolder.isEmpty() ? ResolveProgramFolder() : options.ProgramFolder;
  // The folder always ends in '/': "/opt/p" becomes "/opt/p/", and "/opt/p/" is kept as it is.
  Place_.Folder =
      folder.endsWith(QLatin1Char('/')) ? folder.toStdString() : folder.toStdString() + "/";
  const QString key = QString::fromLatin1(kRegistryKey);
  QString registryError;
  // If registering the folder fails, server_ver is not written; either error is only printed to
  // stderr.
  if (!RegisterProgramFolder(key, QString::fromStdString(Place_.Folder), &registryError) ||
      !WriteRegString(key, QStringLiteral("server_ver"), QString::number(kBuildNumber),
                      &registryError)) {
    // Only a record for the installer; the program works without it.
    QTextStream(stderr) << registryError << Qt::endl;
  }
  Place_.BaseUrl = ReadBaseUrl(QString::fromStdString(Place_.Folder));
  RegistryValues_ = std::make_unique<TQtRegistryValues>(key);
  Clock_ = std::make_unique<TQtClock>();

  // The prompts, the dialogs and the windows the application shows its flows on.
  TransferFeed_ = std::make_unique<TTransferFeed>();
  NoticePopup_ = std::make_unique<TNoticePopup>();
  // Only prompts this object made are replaced; prompts passed in by the caller are kept.
  if (WidgetPrompts_) {
    WidgetPrompts_ = std::make_unique<TWidgetPrompts>(
        NoticePopup_.get(),
        [this] { return App_ ? App_->Settings().PopupClose : TServerConfig{}.PopupClose; });
    Prompts_ = WidgetPrompts_.get();
  }
  CharacterPicker_ = std::make_unique<TCharacterPicker>();
  Login_ = std::make_unique<TQtLoginDialog>(*Prompts_);
  FolderUpdateWindow_ = std::make_unique<TFolderUpdateWindow>();
  MainWindow_ = std::make_unique<TMainWindow>(Place_, *Prompts_);
  SelfUpdateView_ = std::make_unique<TDesktopSelfUpdate>(MainWindow_.get());
  SharingView_ = std::make_unique<TMainSharingView>(*this);
  Sharing_ = std::make_unique<TSharingControl>(*SharingView_, *Clock_);

  // An install kind given in the options wins; otherwise it is judged from the executable's
  // folder.
  const TInstallKind kind = options.InstallKind.value_or(
      DetectInstallKind(QCoreApplication::applicationDirPath().toStdString()));
  // TFrontEnd refers to the objects made above, which is why they are created first and destroyed
  // after App_.
  App_ = std::make_unique<TApplication>(TFrontEnd{
      .Executor = std::make_unique<TQtExecutor>(),
      .Clock = *Clock_,
      .Prompts = *Prompts_,
      .Registry = *RegistryValues_,
      .RegistryFile = RegistryValues_->Location(),
      .ProgramFolder = Place_.Folder,
      .BaseUrl = Place_.BaseUrl,
      .Installed = kind == TInstallKind::Installed,
      .TransferObserver = TransferFeed_.get(),
      .SharingView = *Sharing_,
      .TimersView = *Sharing_,
      .AccountView = *MainWindow_,
      .LoginDialog = *Login_,
      .FolderUpdateView = *FolderUpdateWindow_,
      .SelfUpdate = nullptr,
      .SelfUpdateView = SelfUpdateView_.get(),
      // The installer was started: the window closes and the program ends.
      .EndProgram = [main = MainWindow_.get()] { main->close(); }});

  // The windows that edit through the application.
  FolderDialog_ = std::make_unique<TFolderDialog>(*Prompts_, *CharacterPicker_);
  // Needs App_->Editor(), so it can only be made once the application exists.
  SettingsDialog_ =
      std::make_unique<TSettingsDialog>(App_->Editor(), *Prompts_, *CharacterPicker_);
  // Kept as a raw pointer; Attach below gives the panel to the main window.
  SharePanel_ = new TShareFolderPanel(App_->FolderRegistry(), *Prompts_, *FolderDialog_);
  TFolderUpdateFlow& update = App_->FolderUpdate();
  // Each connection uses the panel or the window as context, so it goes away with that object.
  QObject::connect(SharePanel_, &TShareFolderPanel::updateFoldersClicked, SharePanel_,
                   [&update] { update.PressUpdateFolders(); });
  QObject::connect(FolderUpdateWindow_.get(), &TFolderUpdateWindow::stopRequested,
                   FolderUpdateWindow_.get(), [&update] { update.RequestStop(); });
  QObject::connect(FolderUpdateWindow_.get(), &TFolderUpdateWindow::folderSizesChanged,
                   SharePanel_, [panel = SharePanel_] { panel->FolderSizesMeasured(); });

  MainWindow_->Attach(*App_, *SettingsDialog_, SharePanel_);
  // The status bar shows the upload limit in force (the application applies it at once).
  TApplication* app = App_.get();
  TMainWindow* main = MainWindow_.get();
  // Shown once now, then again on every settings change; the listener ignores which key changed.
  main->ShowUploadLimit(app->Editor().UploadLimitKBps());
  app->Editor().AddChangeListener(
      [app, main](const std::string&) { main->ShowUploadLimit(app->Editor().UploadLimitKBps()); });
  Sharing_->Attach(*App_);
  WireTransfers();
  return true;
}

TSettings& TServerProgram::Settings() { return App_->SettingsRecord(); }
TLocalDatabases& TServerProgram::Databases() { return App_->Databases(); }
const TFolderList& TServerProgram::FolderList() { return App_->Folders(); }
TSettingsEditor& TServerProgram::Editor() { return App_->Editor(); }
TFolderRegistry& TServerProgram::FolderRegistry() { return App_->FolderRegistry(); }
TSharingSession& TServerProgram::Session() { return App_->Session(); }
TFolderUpdateFlow& TServerProgram::FolderUpdate() { return App_->FolderUpdate(); }
TFileServer& TServerProgram::FileServer() { return App_->FileServer(); }

// Later calls return at once, so the application is asked to end, and ended is passed on, only
// once.
void TServerProgram::EndForSystem(std::function<void()> ended) {
  if (EndingForSystem_) return;
  EndingForSystem_ = true;
  App_->EndForSystem(std::move(ended));
}

void TServerProgram::WireTransfers() {
  TTransferStore& rows = App_->Transfers();
  TransferModel_ = std::make_unique<TTransferListModel>(rows);
  // The feed was given to the application as its transfer observer before the model existed;
  // attaching now sends its reports into the model.
  TransferFeed_->Attach(TransferModel_.get());
  TransferPanel_ = new TTransferPanel(rows, *TransferModel_);
  MainWindow_->SetTransferPanel(TransferPanel_);

  TMainWindow* main = MainWindow_.get();
  QObject::connect(TransferFeed_.get(), &TTransferFeed::summaryChanged, main,
                   [main](const QString& text) { main->SetTransferSummary(text); });
  // The model is synced only when the transfer panel is shown.
  QObject::connect(main, &TMainWindow::transferPanelShown, TransferModel_.get(),
                   [model = TransferModel_.get()] { model->Sync(); });

  TApplication* app = App_.get();
  main->SetListeningQuery([app] { return app->Listening(); });
  main->SetSharingCommand([app](std::function<void()> finished) {
    app->PressStartStop(std::move(finished));
  });

  const QString snapshot = qEnvironmentVariable(kTransferSnapshotEnv);
  // The snapshot object is parented to the main window, which owns and deletes it.
  if (!snapshot.isEmpty()) new TTransferSnapshot(*main, *TransferModel_, snapshot, main);
}

void KeepRunningUntilProgramEnds(QCoreApplication& app, TServerProgram& program) {
  // A plain QCoreApplication has no such setting and the cast yields null; the quit is queued so
  // the programEnds handler finishes first.
  if (auto* gui = qobject_cast<QGuiApplication*>(&app)) gui->setQuitOnLastWindowClosed(false);
  QObject::connect(&program.MainWindow(), &TMainWindow::programEnds, &app,
                   [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace talvesso
