/*
 * Builds and runs the agent around one application on the Asio loop. The constructor makes the
 * executor and the log. Start takes the single-instance lock, resolves the program folder and
 * builds the clock, registry values and transfer watch, then hands the executor to the
 * application, opens the databases, loads the settings and arms the start-up. Afterwards the
 * program serves as the application's views, turning each question or report into log lines and
 * posted answers. ShownLoggedIn_ and ShownListening_ hold what the log last reported, so only
 * changes are logged.
 */
#include "agent/agent_program.h"

#include <asio/post.hpp>
#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>

#include "agent/asio_clock.h"
#include "agent/asio_executor.h"
#include "agent/log_prompts.h"
#include "app/application.h"
#include "app/registry_values.h"
#include "app/startup_flow.h"
#include "common/app_constants.h"
#include "common/install_kind.h"
#include "common/program_folder.h"
#include "fileserver/file_server_observer.h"
#include "platform/single_instance.h"
#include "portmap/upnp_choice.h"

namespace talvesso {

// The transfer list changes on the senders' threads, block after block: the loop hears of it
// once until it has looked.
class TAgentProgram::TTransferWatch : public TFileServerObserver {
 public:
  TTransferWatch(asio::io_context& loop, TAgentProgram& program) : Loop_(loop), Program_(program) {}
  // Queued handlers hold their own copy of Alive_, so clearing it here makes any that run later
  // skip the call into Program_.
  ~TTransferWatch() override { *Alive_ = false; }
  void RowAdded(const TTransferRowView&) override { Tell(); }
  void RowChanged(const TTransferRowView&) override { Tell(); }

 private:
  void Tell() {
    // The exchange returns the earlier value, so a burst of row events from the senders' threads
    // posts a single handler until the loop has run it.
    if (Pending_->exchange(true)) return;
    asio::post(Loop_, [this, alive = Alive_, pending = Pending_] {
      // Cleared before OnViewChanged runs, so a row change during or after the call posts a fresh
      // handler instead of being lost.
      pending->store(false);
      if (*alive && Program_.OnViewChanged) Program_.OnViewChanged();
    });
  }

  asio::io_context& Loop_;
  TAgentProgram& Program_;
  // Both outlive the watch in a handler still queued on the loop.
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  std::shared_ptr<std::atomic<bool>> Pending_ = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// Where the desktop program keeps its registry values ("upnp" among them).
constexpr const char* kRegistryKey = "talvesso";

}  // namespace

TAgentProgram::TAgentProgram(asio::io_context& loop, std::function<void(std::string_view)> write)
    : Loop_(loop), OwnExecutor_(std::make_unique<TAsioExecutor>(loop)) {
  Executor_ = OwnExecutor_.get();
  Prompts_ = std::make_unique<TLogPrompts>(*Executor_, std::move(write));
}

TAgentProgram::~TAgentProgram() {
  // The application goes first: its flows, then the executor it was handed (it waits for the
  // work under way), then its parts.
  App_.reset();
  // Holds an executor only if Start never reached the application (lock refused); otherwise it is
  // already empty.
  OwnExecutor_.reset();
  Lock_.reset();
}

int TAgentProgram::Start(const TAgentOptions& options) {
  Lock_ = std::make_unique<platform::TSingleInstanceLock>(platform::kInstanceMutexName, options.LockFolder);
  // On refusal the application is never built, so App_ stays null and EndForSystem takes its early
  // path.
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
  // The trailing slash lets later code append file names directly, as the database message does
  // with kShareDbFile.
  if (ProgramFolder_.back() != '/') ProgramFolder_ += '/';
  const std::string baseUrl = ReadBaseUrl(ProgramFolder_);
  Prompts_->Log("build " + std::to_string(kBuildNumber) + ", program folder " + ProgramFolder_ +
                ", backend " + (baseUrl.empty() ? "(none)" : baseUrl));

  const std::string registryFile = RegistryFilePath(kRegistryKey);
  Clock_ = std::make_unique<TAsioClock>(Loop_);
  Registry_ = std::make_unique<TIniRegistryValues>(registryFile);
  // Made before the application because its pointer goes into TFrontEnd; App_ is reset first in
  // the destructor, so the watch outlives every user of it.
  TransferWatch_ = std::make_unique<TTransferWatch>(Loop_, *this);
  App_ = std::make_unique<TApplication>(TFrontEnd{
      .Executor = std::move(OwnExecutor_),
      .Clock = *Clock_,
      .Prompts = *Prompts_,
      .Registry = *Registry_,
      .RegistryFile = registryFile,
      .ProgramFolder = ProgramFolder_,
      .BaseUrl = baseUrl,
      .Installed = DetectInstallKind(executableFolder) == TInstallKind::Installed,
      .TransferObserver = TransferWatch_.get(),
      .SharingView = *this,
      .TimersView = *this,
      .AccountView = *this,
      .LoginDialog = *this,
      .FolderUpdateView = *this,
      .SelfUpdate = this,
      // Only an installer ends the program from the start-up; the agent starts none.
      .EndProgram = {}});

  // Both failure returns leave App_ built; the destructor still tears it down in order.
  if (App_->OpenDatabases() != TOpenResult::Ok) {
    Prompts_->Log("the databases in " + ProgramFolder_ + " cannot be created; the agent ends");
    return kExitDatabase;
  }
  // The desktop program runs on defaults over an unusable file; the agent has no member to
  // show the settings to, so it ends.
  if (const std::string reason = App_->UnusableDatabaseReason(); !reason.empty()) {
    Prompts_->Log(ProgramFolder_ + kShareDbFile + " holds no usable settings (" + reason +
                  "); the agent ends. Move it away to start with fresh settings.");
    return kExitDatabase;
  }
  App_->LoadSettingsAndFolders();
  // Set before ArmStartup so the callback is in place whenever the start-up finishes.
  App_->Startup().OnFinished = [this] { StartupEnded(); };
  const TServerConfig config = App_->Settings();
  // Only logged: the agent still runs and follows the settings as they are.
  if (config.AutoLogin != 1 || config.AutoShare != 1) {
    Prompts_->Log("automatic login and sharing are not both set: the agent logs in and shares "
                  "only as the settings say");
  }
  App_->ArmStartup();
  return kExitOk;
}

void TAgentProgram::StartupEnded() {
  const TServerConfig config = App_->Settings();
  int status = kExitOk;
  // A refused stored login is checked first; the sharing check applies only when both automatic
  // flags are 1 and the login was not refused.
  if (config.AutoLogin == 1 && App_->Account().LoginRefused()) {
    Prompts_->Log("the stored ID or password was refused; store them again with the desktop "
                  "program");
    status = kExitLoginRefused;
  } else if (config.AutoLogin == 1 && config.AutoShare == 1 && !App_->Listening()) {
    Prompts_->Log("sharing did not start by itself");
    status = kExitSharingNotStarted;
  }
  if (OnStartupEnded) OnStartupEnded(status);
}

void TAgentProgram::EndForSystem(std::function<void()> ended) {
  // Without an application (Start failed before building it) the callback is still posted, so it
  // always runs on the loop and never inside this call.
  if (!App_) {
    Executor_->Post(std::move(ended));
    return;
  }
  App_->EndForSystem(std::move(ended));
}

// Dereferences App_, so this needs a Start that got as far as building the application.
TAgentParts TAgentProgram::Parts() { return {.App = *App_, .Prompts = *Prompts_}; }

void TAgentProgram::EditServerSettings(std::function<void()> closed) {
  Prompts_->Log("the server name or the port is not set: set them in the desktop program's "
                "settings");
  // Posted rather than called, so the flow waiting on the dialog resumes only after this call
  // returns.
  Executor_->Post(std::move(closed));
}

void TAgentProgram::UpdateSessionView() {
  if (!App_) return;
  const TServerConfig config = App_->Settings();
  const bool loggedIn = App_->Account().LoggedIn();
  // ShownLoggedIn_ starts false, so the first call logs only a logged-in state; a logged-out start
  // stays silent.
  if (loggedIn != ShownLoggedIn_) {
    ShownLoggedIn_ = loggedIn;
    Prompts_->Log(loggedIn ? "logged in as " + config.UserID : std::string("logged out"));
  }
  const bool listening = App_->Listening();
  if (listening != ShownListening_) {
    ShownListening_ = listening;
    Prompts_->Log(listening ? "sharing on port " + std::to_string(App_->BoundPort())
                            : std::string("sharing stopped"));
  }
  if (OnViewChanged) OnViewChanged();
}

void TAgentProgram::Ask(const std::string&, const std::string&, TAnswered answered) {
  Prompts_->Log("a login needs the ID and password typed in: closed without logging in");
  // Answers as a closed dialog would, with empty ID and password, posted on the loop like a real
  // dialog's reply.
  Executor_->Post([answered = std::move(answered)] { answered(0, {}, {}); });
}

void TAgentProgram::BeginProgress(bool visible) {
  // A hidden run is the hourly refresh, and the log line says so.
  Prompts_->Log(visible ? "folder update: begins" : "folder update (hourly refresh): begins");
}

void TAgentProgram::EndProgress() {
  Prompts_->Log("folder update: ended");
  if (OnViewChanged) OnViewChanged();
}

void TAgentProgram::Offer(int32_t newest, std::function<void(bool)> done) {
  Prompts_->Log("a newer build is out: " + std::to_string(newest) + " (this is " +
                std::to_string(kBuildNumber) + "); the agent does not install it");
  // Always declines the offer, posted so the update flow continues asynchronously.
  Executor_->Post([done = std::move(done)] { done(false); });
}

}  // namespace talvesso
