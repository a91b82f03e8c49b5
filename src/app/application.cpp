/*
 * Builds the program's parts and flows once and tears them down in a fixed order. TParts holds the
 * state and the outside world; TFlows joins each flow to those parts, to the executor and to the
 * front-end's views. The constructor builds the parts, takes the executor, creates the settings
 * editor and the folder registry, then the flows. It then ties folder changes to the sharing
 * command and stored setting changes to ApplySettingsNow. The other methods pass commands and
 * state queries on to the parts and the flows.
 */
#include "app/application.h"

#include "app/backend_client.h"
#include "app/clock.h"
#include "app/executor.h"
#include "app/folder_registry.h"
#include "app/network_check_service.h"
#include "app/port_map.h"
#include "app/registry_values.h"
#include "app/settings_editor.h"
#include "app/settings_row.h"
#include "app/sharing_end.h"
#include "app/sharing_server.h"
#include "app/sharing_session.h"
#include "app/startup_flow.h"
#include "diagnostics/network_check.h"
#include "diagnostics/check_host.h"
#include "fileserver/file_server.h"
#include "portmap/sharing_port_map.h"
#include "store/share_folder_store.h"
#include "store/sqlite_db.h"
#include "webclient/service_api.h"
#include "webclient/service_post.h"

namespace talvesso {

// The program's own state and the outside world as the flows see it.
struct TApplication::TParts {
  // Members are initialized in the order they are declared below, not in the order of this list,
  // so each may only be handed members declared above it: Module gets Settings and DownloadApi,
  // NetworkCheck gets Check, SettingsRow gets Databases, and all of them come earlier.
  // RecordedPortMap's lambda reads PortMap.LastAsked() each time it is called, not once here.
  explicit TParts(const TFrontEnd& f)
      : ProgramFolder(f.ProgramFolder),
        DownloadApi(f.BaseUrl),
        Module(Settings, DownloadApi, f.TransferObserver),
        Check(ReadCheckHost(f.ProgramFolder)),
        Backend(f.BaseUrl),
        Server(Module, f.RegistryFile),
        NetworkCheck(Check),
        PortMap(f.RegistryFile),
        RouterPortMap(PortMap),
        RecordedCheck(NetworkCheck),
        RecordedPortMap(RouterPortMap, [this] { return PortMap.LastAsked(); }),
        SettingsRow(Databases),
        FolderWork(f.ProgramFolder, f.BaseUrl, HttpClient),
        Installer(f.BaseUrl, f.ProgramFolder) {}

  // A copy kept for OpenDatabases, which opens the database files inside this folder.
  std::string ProgramFolder;
  TSettings Settings;
  TLocalDatabases Databases;
  TFolderList Folders;
  TSharingSession Session;
  TSharedHttpClient HttpClient;
  TServiceApi DownloadApi;
  TFileServer Module;  // stops its listener and threads when it goes
  TNetworkCheck Check;
  TServiceBackend Backend;
  TLocalSharingServer Server;
  TNetworkCheckRunner NetworkCheck;
  TSharingPortMap PortMap;
  TRouterPortMap RouterPortMap;
  // What the flows see of the two: they keep the latest outcomes for the status queries.
  TRecordedNetworkCheck RecordedCheck;
  TRecordedPortMap RecordedPortMap;
  TDatabaseSettingsRow SettingsRow;
  TCoreFolderUpdateWork FolderWork;
  TBackendInstaller Installer;
};

// The flows, joined to the parts and to the front-end's views.
struct TApplication::TFlows {
  // Initialization follows declaration order. NoDownloadView is declared before SelfUpdate, so it
  // exists when SelfUpdate binds to it. FolderUpdate comes before Timers and Command, which take
  // it by reference. Timers comes before Command and End, and Account before Startup. The
  // ActiveTransfers and Listening lambdas ask the server at each call.
  TFlows(const TFrontEnd& f, TExecutor& executor, TParts& p)
      : SelfUpdate(executor, p.Installer, f.SelfUpdateView ? *f.SelfUpdateView : NoDownloadView),
        FolderUpdate({.Executor = executor,
                      .Clock = f.Clock,
                      .Prompts = f.Prompts,
                      .Settings = p.Settings,
                      .Session = p.Session,
                      .Folders = p.Folders,
                      .Work = p.FolderWork,
                      .View = f.FolderUpdateView,
                      .ActiveTransfers = [&p] { return p.Server.ActiveTransferCount(); }}),
        Timers({.Clock = f.Clock,
                .Executor = executor,
                .Settings = p.Settings,
                .Session = p.Session,
                .Backend = p.Backend,
                .Server = p.Server,
                .Refresh = FolderUpdate,
                .View = f.TimersView}),
        Command({.Clock = f.Clock,
                 .Executor = executor,
                 .Prompts = f.Prompts,
                 .Settings = p.Settings,
                 .Session = p.Session,
                 .Backend = p.Backend,
                 .Server = p.Server,
                 .Check = p.RecordedCheck,
                 .Updates = FolderUpdate,
                 .Timers = Timers,
                 .View = f.SharingView,
                 .FoldersInUse =
                     [&p] {
                       // Built afresh at each call from the current list, keeping list order: with
                       // three folders whose Use is 1, 0, 1, the first and third paths are
                       // returned.
                       std::vector<std::string> roots;
                       for (const auto& folder : p.Folders) {
                         if (folder.Use == 1) roots.push_back(folder.Path);
                       }
                       return roots;
                     },
                 .PortMap = &p.RecordedPortMap}),
        Account({.Executor = executor,
                 .Prompts = f.Prompts,
                 .Settings = p.Settings,
                 .SettingsRow = p.SettingsRow,
                 .Session = p.Session,
                 .Backend = p.Backend,
                 .Dialog = f.LoginDialog,
                 .View = f.AccountView,
                 .Listening = [&p] { return p.Server.Listening(); }}),
        Startup({.Clock = f.Clock,
                 .Executor = executor,
                 .Prompts = f.Prompts,
                 .Settings = p.Settings,
                 .Backend = p.Backend,
                 .Account = Account,
                 .SelfUpdate = f.SelfUpdate ? *f.SelfUpdate : SelfUpdate,
                 .Installed = f.Installed,
                 .Share =
                     [this](std::function<void()> finished) {
                       // The start-up's automatic sharing goes through the same command as the
                       // start/stop button. `this` is read only when the start-up calls it, by
                       // which time Command exists.
                       Command.PressStartStop(std::move(finished));
                     },
                 .EndProgram = f.EndProgram}),
        End({.Clock = f.Clock,
             .Executor = executor,
             .Settings = p.Settings,
             .Session = p.Session,
             .Backend = p.Backend,
             .Server = p.Server,
             .Timers = Timers,
             .PortMap = &p.RecordedPortMap}) {}

  // The flow needs a view; a front-end that answers a newer build itself (the agent) has none,
  // and its flow is never run.
  struct TNoDownloadView : TSelfUpdateView {
    void OpenDownload() override {}
    void ShowProgress(const TDownloadProgressView&) override {}
    void CloseDownload() override {}
  } NoDownloadView;
  TSelfUpdateFlow SelfUpdate;
  TFolderUpdateFlow FolderUpdate;
  TShareTimers Timers;
  TSharingCommand Command;
  TAccountFlow Account;
  TStartupFlow Startup;
  TSharingEnd End;
};

// Parts_ is declared first, so it is built from frontEnd before Executor_ takes the executor out
// of it.
TApplication::TApplication(TFrontEnd frontEnd)
    : Parts_(std::make_unique<TParts>(frontEnd)), Executor_(std::move(frontEnd.Executor)) {
  frontEnd.Executor = nullptr;
  TParts& p = *Parts_;
  Editor_ = std::make_unique<TSettingsEditor>(p.Settings, p.SettingsRow, frontEnd.Registry);
  // The running listener's port is the program's own, not taken by another.
  Editor_->SetListeningPort([&p] { return p.Module.Listening() ? p.Module.LocalPort() : 0; });
  Registry_ = std::make_unique<TFolderRegistry>(p.Folders, p.Databases);
  // The flows come after the editor and the registry. The two listeners below capture this and
  // reach Flows_ and Editor_ only when they fire, so they are added once both exist.
  Flows_ = std::make_unique<TFlows>(frontEnd, *Executor_, p);
  // The file server serves the registered folders in use, and follows every change.
  Registry_->AddChangeListener([this] { Flows_->Command.UpdateSharedRoots(); });
  // What takes effect at once while sharing does so at every stored change of the settings.
  Editor_->AddChangeListener([this](const std::string&) { ApplySettingsNow(); });
}

TApplication::~TApplication() {
  // The flows go first (their timers and callbacks), then the executor (it waits for the work
  // under way, which uses the parts), then the editors and the parts: the file server stops
  // its listener, the folder update's worker is stopped and waited for.
  Flows_.reset();
  Executor_.reset();
  // The registry holds references to the parts' folder list and databases, so it goes before
  // Parts_.
  Registry_.reset();
  Editor_.reset();
  Parts_.reset();
}

TOpenResult TApplication::OpenDatabases() {
  return OpenLocalDatabases(Parts_->ProgramFolder, Parts_->Databases);
}

// Reports a closed database by its open error, or by a fixed text when there is none. Otherwise it
// counts the rows of each of the two tables and returns the first error. For example, if
// ShareFolder is missing, its statement fails and that error is returned. Empty means both queries
// ran.
std::string TApplication::UnusableDatabaseReason() {
  TSqliteDb& db = Parts_->Databases.DB;
  if (!db.IsOpen()) return db.Error().empty() ? "cannot be opened" : db.Error();
  for (const char* table : {"ServerConfig", "ShareFolder"}) {
    TSqliteStatement count(db, std::string("SELECT count(*) AS n FROM ") + table);
    // The statement is stepped only when it was prepared; the check after it catches a failure of
    // either.
    if (count.Ok()) count.Step();
    if (!count.Ok()) return count.Error();
  }
  return {};
}

// Settings are loaded before folders. The registry's Load notifies its listeners, and that reaches
// Command.UpdateSharedRoots, so the file server gets the folders in use.
void TApplication::LoadSettingsAndFolders() {
  Parts_->Settings.Replace(Parts_->SettingsRow.Load());
  Registry_->Load();
}

TOpenResult TApplication::Open() {
  const TOpenResult opened = OpenDatabases();
  // On any result but Ok nothing is loaded and that result is returned.
  if (opened != TOpenResult::Ok) return opened;
  LoadSettingsAndFolders();
  return opened;
}

void TApplication::ArmStartup() { Flows_->Startup.Arm(); }
void TApplication::DisarmStartup() { Flows_->Startup.Disarm(); }

void TApplication::PressStartStop(std::function<void()> finished) {
  Flows_->Command.PressStartStop(std::move(finished));
}

void TApplication::EndForSystem(std::function<void()> ended) {
  // The start-up is disarmed first, so it does not start sharing or a login while the end runs.
  Flows_->Startup.Disarm();
  Flows_->End.EndForSystem(std::move(ended));
}

TServerConfig TApplication::Settings() const { return Parts_->Settings.Snapshot(); }
const TSharingSession& TApplication::Session() const { return Parts_->Session; }
TSharingSession& TApplication::Session() { return Parts_->Session; }
bool TApplication::Listening() const { return Parts_->Module.Listening(); }
int32_t TApplication::BoundPort() const {
  // Same rule as the editor's port callback: 0 whenever nothing listens.
  return Parts_->Module.Listening() ? Parts_->Module.LocalPort() : 0;
}
bool TApplication::StartStopRunning() const { return Flows_->Command.Busy(); }
const TFolderList& TApplication::Folders() const { return Parts_->Folders; }
TTransferStore& TApplication::Transfers() { return Parts_->Module.StatusRecords(); }
TReachabilityReport TApplication::LastNetworkCheck() const { return Parts_->RecordedCheck.Report(); }
TForwardingReport TApplication::PortForwarding() const { return Parts_->RecordedPortMap.Report(); }

TAccountFlow& TApplication::Account() { return Flows_->Account; }
TStartupFlow& TApplication::Startup() { return Flows_->Startup; }
TFolderUpdateFlow& TApplication::FolderUpdate() { return Flows_->FolderUpdate; }
TShareTimers& TApplication::Timers() { return Flows_->Timers; }
TSharingCommand& TApplication::Sharing() { return Flows_->Command; }

TSettings& TApplication::SettingsRecord() { return Parts_->Settings; }
TLocalDatabases& TApplication::Databases() { return Parts_->Databases; }
TFileServer& TApplication::FileServer() { return Parts_->Module; }

void TApplication::ApplySettingsNow() {
  // The kB/s value is widened to 64 bits before the multiplication, so a large limit cannot
  // overflow. A limit of 5000 gives 5,000,000.
  Parts_->Module.SetUploadLimit(static_cast<int64_t>(Editor_->UploadLimitKBps()) * 1000);
  // The pacer's current target delay is passed back unchanged, so only the automatic switch
  // changes here.
  Parts_->Module.SetAutomaticPacing(Editor_->UploadAutomatic(),
                                    Parts_->Module.Pacer().TargetDelayUs());
}

}  // namespace talvesso
