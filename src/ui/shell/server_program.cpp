#include "ui/shell/server_program.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTextStream>

#include "app/folder_registry.h"
#include "app/settings_editor.h"
#include "app/settings_row.h"
#include "ui/catalogue/folder_update_window.h"
#include "ui/common/qt_registry_values.h"
#include "common/app_constants.h"
#include "ui/common/notice_popup.h"
#include "ui/common/program_folder.h"
#include "ui/common/qt_clock.h"
#include "ui/common/registry.h"
#include "platform/single_instance.h"
#include "ui/common/widget_prompts.h"
#include "diagnostics/network_check.h"
#include "fileserver/file_server.h"
#include "fileserver/transfer_store.h"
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
#include "webclient/service_api.h"
#include "webclient/service_post.h"

namespace talvesso {

// The sharing command's view of the main window.
class TMainSharingView : public TSharingView {
 public:
  TMainSharingView(TMainWindow& main, TSettingsDialog& settingsDialog)
      : Main_(main), SettingsDialog_(settingsDialog) {}
  void ShowTransferPanel() override { Main_.ShowTransferPanel(); }
  void UpdateSessionView() override { Main_.UpdateSessionView(); }
  void SetSharingBusy(bool busy) override { Main_.SetSharingBusy(busy); }
  void ShowShareClock(const std::string& text) override {
    Main_.stBar[1]->setText(QString::fromStdString(text));
  }
  void ShowPoints() override { Main_.ShowPoints(); }
  // What the dialog accepts is stored, as with the settings button; sharing does not start.
  void EditServerSettings(std::function<void()> closed) override {
    talvesso::EditServerSettings(SettingsDialog_, [closed = std::move(closed)](bool) { closed(); });
  }

 private:
  TMainWindow& Main_;
  TSettingsDialog& SettingsDialog_;
};

TServerProgram::TServerProgram(TPrompts* prompts) : Prompts_(prompts) {}

TServerProgram::~TServerProgram() {
  // The sharing control and the windows go before the file server, the pieces they share and
  // the lock; the file server stops its listener and threads before its feed goes.
  Sharing_.reset();
  MainWindow_.reset();
  TransferModel_.reset();
  FileServer_.reset();
}

bool TServerProgram::Start(const TStartOptions& options) {
  if (!Prompts_) {
    WidgetPrompts_ = std::make_unique<TWidgetPrompts>(
        nullptr, [this] { return Settings_.Snapshot().PopupClose; });
    Prompts_ = WidgetPrompts_.get();
  }

  Lock_ = std::make_unique<platform::TSingleInstanceLock>(platform::kInstanceMutexName,
                                                options.LockFolder.toStdString());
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
  Place_.Folder =
      folder.endsWith(QLatin1Char('/')) ? folder.toStdString() : folder.toStdString() + "/";
  const QString key = QString::fromLatin1(kRegistryKey);
  QString registryError;
  if (!RegisterProgramFolder(key, QString::fromStdString(Place_.Folder), &registryError) ||
      !WriteRegString(key, QStringLiteral("server_ver"), QString::number(kBuildNumber),
                      &registryError)) {
    // Only a record for the installer; the program works without it.
    QTextStream(stderr) << registryError << Qt::endl;
  }
  Place_.BaseUrl = ReadBaseUrl(QString::fromStdString(Place_.Folder));

  RegistryValues_ = std::make_unique<TQtRegistryValues>(key);
  SettingsRow_ = std::make_unique<TDatabaseSettingsRow>(Databases_);
  Editor_ = std::make_unique<TSettingsEditor>(Settings_, *SettingsRow_, *RegistryValues_);
  FolderRegistry_ = std::make_unique<TFolderRegistry>(FolderList_, Databases_);

  HttpClient_ = std::make_unique<TSharedHttpClient>();
  Clock_ = std::make_unique<TQtClock>();
  DownloadApi_ = std::make_unique<TServiceApi>(Place_.BaseUrl);
  TransferFeed_ = std::make_unique<TTransferFeed>();
  FileServer_ = std::make_unique<TFileServer>(Settings_, *DownloadApi_, TransferFeed_.get());
  NetCheck_ = std::make_unique<TNetworkCheck>(ReadCheckHost(Place_.Folder));
  NoticePopup_ = std::make_unique<TNoticePopup>();
  if (WidgetPrompts_) {
    WidgetPrompts_ = std::make_unique<TWidgetPrompts>(
        NoticePopup_.get(), [this] { return Settings_.Snapshot().PopupClose; });
    Prompts_ = WidgetPrompts_.get();
  }
  CharacterPicker_ = std::make_unique<TCharacterPicker>();
  FolderDialog_ = std::make_unique<TFolderDialog>(*Prompts_, *CharacterPicker_);
  FolderUpdateWindow_ = std::make_unique<TFolderUpdateWindow>();
  FolderUpdate_ = std::make_unique<TDesktopFolderUpdate>(TDesktopFolderUpdate::TParts{
      *Clock_, *Prompts_, Settings_, Session_, FolderList_, Place_.Folder, Place_.BaseUrl,
      *HttpClient_, *FolderUpdateWindow_,
      // The question about running transfers looks at the file server's rows.
      [module = FileServer_.get()] { return CountActiveTransfers(module->StatusRecords()); }});
  SettingsDialog_ = std::make_unique<TSettingsDialog>(*Editor_, *Prompts_, *CharacterPicker_);
  Login_ = std::make_unique<TQtLoginDialog>(*Prompts_);
  SharePanel_ = new TShareFolderPanel(*FolderRegistry_, *Prompts_, *FolderDialog_);
  QObject::connect(SharePanel_, &TShareFolderPanel::updateFoldersClicked, SharePanel_,
                   [update = FolderUpdate_.get()] { update->Flow().PressUpdateFolders(); });
  QObject::connect(FolderUpdateWindow_.get(), &TFolderUpdateWindow::folderSizesChanged, SharePanel_,
                   [panel = SharePanel_] { panel->FolderSizesMeasured(); });
  MainWindow_ = std::make_unique<TMainWindow>(Place_, *Clock_, Settings_, Databases_, Session_, *Prompts_,
                                           *Login_, *SettingsDialog_, SharePanel_);
  const TInstallKind kind =
      options.InstallKind.value_or(
          DetectInstallKind(QCoreApplication::applicationDirPath().toStdString()));
  MainWindow_->SetInstalled(kind == TInstallKind::Installed);
  WireSharing();
  return true;
}

TFolderUpdateFlow& TServerProgram::FolderUpdate() { return FolderUpdate_->Flow(); }

void TServerProgram::EndForSystem(std::function<void()> ended) {
  if (EndingForSystem_) return;
  EndingForSystem_ = true;
  Sharing_->EndForSystem(std::move(ended));
}

void TServerProgram::WireSharing() {
  TTransferStore& rows = FileServer_->StatusRecords();
  TransferModel_ = std::make_unique<TTransferListModel>(rows);
  TransferFeed_->Attach(TransferModel_.get());
  TransferPanel_ = new TTransferPanel(rows, *TransferModel_);
  MainWindow_->SetTransferPanel(TransferPanel_);

  SharingView_ =
      std::make_unique<TMainSharingView>(*MainWindow_, *SettingsDialog_);
  Sharing_ = std::make_unique<TSharingControl>(
      Settings_, Session_, FolderList_, Place_.BaseUrl, *Prompts_, *SharingView_, *FileServer_,
      *NetCheck_, FolderUpdate_->Flow(), *TransferPanel_, *Clock_);

  TMainWindow* main = MainWindow_.get();
  QObject::connect(TransferFeed_.get(), &TTransferFeed::summaryChanged, main,
                   [main](const QString& text) { main->SetTransferSummary(text); });
  QObject::connect(main, &TMainWindow::transferPanelShown, TransferModel_.get(),
                   [model = TransferModel_.get()] { model->Sync(); });
  // The file server serves the registered folders in use, and follows every change.
  QObject::connect(SharePanel_, &TShareFolderPanel::foldersChanged, Sharing_.get(),
                   [sharing = Sharing_.get()] { sharing->UpdateSharedRoots(); });

  TFileServer* module = FileServer_.get();
  main->SetListeningQuery([module] { return module->Listening(); });
  main->SetSharingCommand([sharing = Sharing_.get()](std::function<void()> finished) {
    sharing->PressStartStop(std::move(finished));
  });

  const QString snapshot = qEnvironmentVariable(kTransferSnapshotEnv);
  if (!snapshot.isEmpty()) new TTransferSnapshot(*main, *TransferModel_, snapshot, main);
}

void KeepRunningUntilProgramEnds(QCoreApplication& app, TServerProgram& program) {
  if (auto* gui = qobject_cast<QGuiApplication*>(&app)) gui->setQuitOnLastWindowClosed(false);
  QObject::connect(&program.MainWindow(), &TMainWindow::programEnds, &app,
                   [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace talvesso
