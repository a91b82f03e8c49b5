#include "ui/shell/server_program.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTextStream>

#include "ui/catalogue/frupdatefolder.h"
#include "common/app_constants.h"
#include "ui/common/frmsgdlg.h"
#include "ui/common/program_folder.h"
#include "ui/common/qt_clock.h"
#include "ui/common/registry.h"
#include "platform/single_instance.h"
#include "ui/common/widget_prompts.h"
#include "diagnostics/TCPChk.h"
#include "fileserver/prSvrModule.h"
#include "fileserver/transfer_store.h"
#include "ui/fileserver/sharing_control.h"
#include "ui/fileserver/transfer_feed.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/fileserver/transfer_panel.h"
#include "ui/fileserver/transfer_snapshot.h"
#include "ui/shell/frlogin.h"
#include "ui/shell/frmain.h"
#include "ui/store/charbox.h"
#include "ui/store/frsetupfolder.h"
#include "ui/store/frsvrconfig.h"
#include "ui/store/share_folder_panel.h"
#include "webclient/service_api.h"
#include "webclient/service_post.h"

namespace talvesso {

// The sharing command's view of the main window.
class TMainSharingView : public TSharingView {
 public:
  TMainSharingView(TfrmMain& main, TfrmSvrConfig& svrConfig, TSettings& settings,
                   TLocalDatabases& databases)
      : Main_(main), SvrConfig_(svrConfig), Settings_(settings), Databases_(databases) {}
  void ShowTransferPanel() override { Main_.ShowTransferPanel(); }
  void UpdateSessionView() override { Main_.UpdateSessionView(); }
  void SetSharingBusy(bool busy) override { Main_.SetSharingBusy(busy); }
  void ShowShareClock(const std::string& text) override {
    Main_.stBar[1]->setText(QString::fromStdString(text));
  }
  void ShowPoints() override { Main_.ShowPoints(); }
  // What the dialog accepts is stored, as with the settings button; sharing does not start.
  void EditServerSettings(std::function<void()> closed) override {
    talvesso::EditServerSettings(SvrConfig_, Settings_, Databases_,
                                 [closed = std::move(closed)](bool) { closed(); });
  }

 private:
  TfrmMain& Main_;
  TfrmSvrConfig& SvrConfig_;
  TSettings& Settings_;
  TLocalDatabases& Databases_;
};

TServerProgram::TServerProgram(TPrompts* prompts) : Prompts_(prompts) {}

TServerProgram::~TServerProgram() {
  // The sharing control and the windows go before the file server, the pieces they share and
  // the lock; the file server stops its listener and threads before its feed goes.
  Sharing_.reset();
  MainWindow_.reset();
  TransferModel_.reset();
  SvrModule_.reset();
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

  HttpClient_ = std::make_unique<TSharedHttpClient>();
  Clock_ = std::make_unique<TQtClock>();
  DownloadApi_ = std::make_unique<TServiceApi>(Place_.BaseUrl);
  TransferFeed_ = std::make_unique<TTransferFeed>();
  SvrModule_ = std::make_unique<TSvrModule>(Settings_, *DownloadApi_, TransferFeed_.get());
  NetCheck_ = std::make_unique<TTCPChk>(ReadCheckHost(Place_.Folder));
  MsgDialog_ = std::make_unique<TfrmMsgDialog>();
  if (WidgetPrompts_) {
    WidgetPrompts_ = std::make_unique<TWidgetPrompts>(
        MsgDialog_.get(), [this] { return Settings_.Snapshot().PopupClose; });
    Prompts_ = WidgetPrompts_.get();
  }
  CharBox_ = std::make_unique<TfrmCharBox>();
  SetupFolder_ = std::make_unique<TfrmSetupFolder>(*Prompts_, *CharBox_);
  UpdateFolder_ = std::make_unique<TfrmUpdateFolder>();
  FolderUpdate_ = std::make_unique<TDesktopFolderUpdate>(TDesktopFolderUpdate::TParts{
      *Clock_, *Prompts_, Settings_, Session_, FolderList_, Place_.Folder, Place_.BaseUrl,
      *HttpClient_, *UpdateFolder_,
      // The question about running transfers looks at the file server's rows.
      [module = SvrModule_.get()] { return CountActiveTransfers(module->StatusRecords()); }});
  SvrConfig_ = std::make_unique<TfrmSvrConfig>(*Prompts_, *CharBox_);
  Login_ = std::make_unique<TfrmLogin>(*Prompts_);
  SharePanel_ = new TShareFolderPanel(FolderList_, Databases_, *Prompts_, *SetupFolder_);
  QObject::connect(SharePanel_, &TShareFolderPanel::updateFoldersClicked, SharePanel_,
                   [update = FolderUpdate_.get()] { update->Flow().btnUpdateFolderClick(); });
  QObject::connect(UpdateFolder_.get(), &TfrmUpdateFolder::folderSizesChanged, SharePanel_,
                   [panel = SharePanel_] { panel->FolderSizesMeasured(); });
  MainWindow_ = std::make_unique<TfrmMain>(Place_, Settings_, Databases_, Session_, *Prompts_,
                                           *Login_, *SvrConfig_, SharePanel_);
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
  TTransferStore& rows = SvrModule_->StatusRecords();
  TransferModel_ = std::make_unique<TTransferListModel>(rows);
  TransferFeed_->Attach(TransferModel_.get());
  TransferPanel_ = new TTransferPanel(rows, *TransferModel_);
  MainWindow_->SetTransferPanel(TransferPanel_);

  SharingView_ =
      std::make_unique<TMainSharingView>(*MainWindow_, *SvrConfig_, Settings_, Databases_);
  Sharing_ = std::make_unique<TSharingControl>(
      Settings_, Session_, FolderList_, Place_.BaseUrl, *Prompts_, *SharingView_, *SvrModule_,
      *NetCheck_, FolderUpdate_->Flow(), *TransferPanel_, *Clock_);

  TfrmMain* main = MainWindow_.get();
  QObject::connect(TransferFeed_.get(), &TTransferFeed::summaryChanged, main,
                   [main](const QString& text) { main->SetTransferSummary(text); });
  QObject::connect(main, &TfrmMain::transferPanelShown, TransferModel_.get(),
                   [model = TransferModel_.get()] { model->Sync(); });
  // The file server serves the registered folders in use, and follows every change.
  QObject::connect(SharePanel_, &TShareFolderPanel::foldersChanged, Sharing_.get(),
                   [sharing = Sharing_.get()] { sharing->UpdateSharedRoots(); });

  TSvrModule* module = SvrModule_.get();
  main->SetListeningQuery([module] { return module->Listening(); });
  main->SetSharingCommand([sharing = Sharing_.get()](std::function<void()> finished) {
    sharing->btnSvrStartClick(std::move(finished));
  });

  const QString snapshot = qEnvironmentVariable(kTransferSnapshotEnv);
  if (!snapshot.isEmpty()) new TTransferSnapshot(*main, *TransferModel_, snapshot, main);
}

void KeepRunningUntilProgramEnds(QCoreApplication& app, TServerProgram& program) {
  if (auto* gui = qobject_cast<QGuiApplication*>(&app)) gui->setQuitOnLastWindowClosed(false);
  QObject::connect(&program.MainWindow(), &TfrmMain::programEnds, &app,
                   [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace talvesso
