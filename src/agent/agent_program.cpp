#include "agent/agent_program.h"

#include <filesystem>
#include <utility>

#include "agent/asio_clock.h"
#include "agent/asio_executor.h"
#include "agent/log_prompts.h"
#include "app/backend_client.h"
#include "app/network_check_service.h"
#include "app/port_map.h"
#include "app/settings_row.h"
#include "app/sharing_end.h"
#include "app/sharing_server.h"
#include "app/sharing_session.h"
#include "app/startup_flow.h"
#include "common/app_constants.h"
#include "common/install_kind.h"
#include "common/program_folder.h"
#include "platform/single_instance.h"
#include "diagnostics/network_check.h"
#include "diagnostics/check_host.h"
#include "fileserver/file_server.h"
#include "portmap/sharing_port_map.h"
#include "portmap/upnp_choice.h"
#include "store/local_databases.h"
#include "store/server_config.h"
#include "store/share_folder_store.h"
#include "store/sqlite_db.h"
#include "webclient/service_api.h"
#include "webclient/service_post.h"

namespace talvesso {

namespace {

// Where the desktop program keeps its registry values ("upnp" among them).
constexpr const char* kRegistryKey = "talvesso";

// Why the stored settings cannot be used, or empty. OpenLocalDatabases takes an existing
// file as it is (the desktop program then runs on defaults); the agent has no member to show
// the settings to, so a file that is not a database, or lacks its tables, ends it.
std::string UnusableReason(TSqliteDb& db) {
  if (!db.IsOpen()) return db.Error().empty() ? "cannot be opened" : db.Error();
  for (const char* table : {"ServerConfig", "ShareFolder"}) {
    TSqliteStatement count(db, std::string("SELECT count(*) AS n FROM ") + table);
    if (count.Ok()) count.Step();
    if (!count.Ok()) return count.Error();
  }
  return {};
}

}  // namespace

// The program folder's databases and the outside world as the flows see it.
struct TAgentProgram::TServices {
  explicit TServices(const std::string& baseUrl, const std::string& programFolder)
      : DownloadApi(baseUrl),
        Module(Settings, DownloadApi, nullptr),
        Check(ReadCheckHost(programFolder)),
        Backend(baseUrl),
        Server(Module),
        NetworkCheck(Check),
        PortMap(RegistryFilePath(kRegistryKey)),
        RouterPortMap(PortMap),
        SettingsRow(Databases),
        FolderWork(programFolder, baseUrl, HttpClient) {}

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
  TDatabaseSettingsRow SettingsRow;
  TCoreFolderUpdateWork FolderWork;
};

// The application layer's flows, joined to the services and to the agent's views.
struct TAgentProgram::TFlows {
  TFlows(TAgentProgram& agent, TServices& s, TExecutor& executor, TPrompts& prompts,
         bool installed)
      : Clock(agent.Loop_),
        FolderUpdate({.Executor = executor,
                      .Clock = Clock,
                      .Prompts = prompts,
                      .Settings = s.Settings,
                      .Session = s.Session,
                      .Folders = s.Folders,
                      .Work = s.FolderWork,
                      .View = agent,
                      .ActiveTransfers = [&s] { return s.Server.ActiveTransferCount(); }}),
        Timers({.Clock = Clock,
                .Executor = executor,
                .Settings = s.Settings,
                .Session = s.Session,
                .Backend = s.Backend,
                .Server = s.Server,
                .Refresh = FolderUpdate,
                .View = agent}),
        Command({.Clock = Clock,
                 .Executor = executor,
                 .Prompts = prompts,
                 .Settings = s.Settings,
                 .Session = s.Session,
                 .Backend = s.Backend,
                 .Server = s.Server,
                 .Check = s.NetworkCheck,
                 .Updates = FolderUpdate,
                 .Timers = Timers,
                 .View = agent,
                 .FoldersInUse =
                     [&s] {
                       std::vector<std::string> roots;
                       for (const TFolderRecord& folder : s.Folders) {
                         if (folder.Use == 1) roots.push_back(folder.Path);
                       }
                       return roots;
                     },
                 .PortMap = &s.RouterPortMap}),
        Account({.Executor = executor,
                 .Prompts = prompts,
                 .Settings = s.Settings,
                 .SettingsRow = s.SettingsRow,
                 .Session = s.Session,
                 .Backend = s.Backend,
                 .Dialog = agent,
                 .View = agent,
                 .Listening = [&s] { return s.Server.Listening(); }}),
        Startup({.Clock = Clock,
                 .Executor = executor,
                 .Prompts = prompts,
                 .Settings = s.Settings,
                 .Backend = s.Backend,
                 .Account = Account,
                 .SelfUpdate = agent,
                 .Installed = installed,
                 .Share =
                     [this](std::function<void()> finished) {
                       Command.PressStartStop(std::move(finished));
                     },
                 // Only an installer ends the program from the start-up; the agent starts none.
                 .EndProgram = {}}),
        End({.Clock = Clock,
             .Executor = executor,
             .Settings = s.Settings,
             .Session = s.Session,
             .Backend = s.Backend,
             .Server = s.Server,
             .Timers = Timers,
             .PortMap = &s.RouterPortMap}) {}

  TAsioClock Clock;
  TFolderUpdateFlow FolderUpdate;
  TShareTimers Timers;
  TSharingCommand Command;
  TAccountFlow Account;
  TStartupFlow Startup;
  TSharingEnd End;
};

TAgentProgram::TAgentProgram(asio::io_context& loop, std::function<void(std::string_view)> write)
    : Loop_(loop),
      Executor_(std::make_unique<TAsioExecutor>(loop)),
      Prompts_(std::make_unique<TLogPrompts>(*Executor_, std::move(write))) {}

TAgentProgram::~TAgentProgram() {
  Flows_.reset();
  Executor_.reset();
  Services_.reset();
  Lock_.reset();
}

int TAgentProgram::Start(const TAgentOptions& options) {
  Lock_ = std::make_unique<platform::TSingleInstanceLock>(platform::kInstanceMutexName, options.LockFolder);
  if (!Lock_->Acquired()) {
    Prompts_->Log("another copy of the program runs (" + Lock_->LockPath() +
                  "); this one ends");
    Lock_.reset();
    return kExitAnotherCopy;
  }

  const std::string executableFolder = ExecutableFolder();
  // A folder given on the command line counts from where the agent was started, and the log
  // names it whole.
  ProgramFolder_ =
      options.ProgramFolder.empty()
          ? ResolveProgramFolder(executableFolder)
          : std::filesystem::absolute(options.ProgramFolder).lexically_normal().string();
  if (ProgramFolder_.back() != '/') ProgramFolder_ += '/';
  const std::string baseUrl = ReadBaseUrl(ProgramFolder_);
  Prompts_->Log("build " + std::to_string(kBuildNumber) + ", program folder " + ProgramFolder_ +
                ", backend " + (baseUrl.empty() ? "(none)" : baseUrl));

  Services_ = std::make_unique<TServices>(baseUrl, ProgramFolder_);
  TServices& s = *Services_;
  if (OpenLocalDatabases(ProgramFolder_, s.Databases) != TOpenResult::Ok) {
    Prompts_->Log("the databases in " + ProgramFolder_ + " cannot be created; the agent ends");
    return kExitDatabase;
  }
  if (const std::string reason = UnusableReason(s.Databases.DB); !reason.empty()) {
    Prompts_->Log(ProgramFolder_ + kShareDbFile + " holds no usable settings (" + reason +
                  "); the agent ends. Move it away to start with fresh settings.");
    return kExitDatabase;
  }
  s.Settings.Replace(s.SettingsRow.Load());
  s.Folders = LoadFolderRows(s.Databases.DB);

  const bool installed = DetectInstallKind(executableFolder) == TInstallKind::Installed;
  Flows_ = std::make_unique<TFlows>(*this, s, *Executor_, *Prompts_, installed);
  Flows_->Command.UpdateSharedRoots();
  Flows_->Startup.OnFinished = [this] { StartupEnded(); };
  const TServerConfig config = s.Settings.Snapshot();
  if (config.AutoLogin != 1 || config.AutoShare != 1) {
    Prompts_->Log("automatic login and sharing are not both set: the agent logs in and shares "
                  "only as the settings say");
  }
  Flows_->Startup.Arm();
  return kExitOk;
}

void TAgentProgram::StartupEnded() {
  const TServerConfig config = Services_->Settings.Snapshot();
  int status = kExitOk;
  if (config.AutoLogin == 1 && Flows_->Account.LoginRefused()) {
    Prompts_->Log("the stored ID or password was refused; store them again with the desktop "
                  "program");
    status = kExitLoginRefused;
  } else if (config.AutoLogin == 1 && config.AutoShare == 1 && !Services_->Server.Listening()) {
    Prompts_->Log("sharing did not start by itself");
    status = kExitSharingNotStarted;
  }
  if (OnStartupEnded) OnStartupEnded(status);
}

void TAgentProgram::EndForSystem(std::function<void()> ended) {
  if (!Flows_) {
    Executor_->Post(std::move(ended));
    return;
  }
  Flows_->Startup.Disarm();
  Flows_->End.EndForSystem(std::move(ended));
}

void TAgentProgram::EditServerSettings(std::function<void()> closed) {
  Prompts_->Log("the server name or the port is not set: set them in the desktop program's "
                "settings");
  Executor_->Post(std::move(closed));
}

void TAgentProgram::UpdateSessionView() {
  if (!Flows_) return;
  const TServerConfig config = Services_->Settings.Snapshot();
  const bool loggedIn = Flows_->Account.LoggedIn();
  if (loggedIn != ShownLoggedIn_) {
    ShownLoggedIn_ = loggedIn;
    Prompts_->Log(loggedIn ? "logged in as " + config.UserID : std::string("logged out"));
  }
  const bool listening = Services_->Server.Listening();
  if (listening != ShownListening_) {
    ShownListening_ = listening;
    Prompts_->Log(listening ? "sharing on port " + std::to_string(config.Port)
                            : std::string("sharing stopped"));
  }
}

void TAgentProgram::ClearTransferRows() { Services_->Module.StatusRecords().Clear(); }

int TAgentProgram::TransferRowCount() const {
  return static_cast<int>(Services_->Module.StatusRecords().Count());
}

void TAgentProgram::ClearFinishedTransfers() { Services_->Module.StatusRecords().RemoveFinished(); }

void TAgentProgram::Ask(const std::string&, const std::string&, TAnswered answered) {
  Prompts_->Log("a login needs the ID and password typed in: closed without logging in");
  Executor_->Post([answered = std::move(answered)] { answered(0, {}, {}); });
}

void TAgentProgram::BeginProgress(bool visible) {
  Prompts_->Log(visible ? "folder update: begins" : "folder update (hourly refresh): begins");
}

void TAgentProgram::EndProgress() { Prompts_->Log("folder update: ended"); }

void TAgentProgram::Offer(int32_t newest, std::function<void(bool)> done) {
  Prompts_->Log("a newer build is out: " + std::to_string(newest) + " (this is " +
                std::to_string(kBuildNumber) + "); the agent does not install it");
  Executor_->Post([done = std::move(done)] { done(false); });
}

}  // namespace talvesso
