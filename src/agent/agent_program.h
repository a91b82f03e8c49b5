// The agent: the single-instance lock, the program folder, the log, and the one application
// (app/application.h) on an Asio loop. It shows what the flows tell it as log lines and
// answers what they ask as a member who is away would. main() owns one.
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/account_flow.h"
#include "app/folder_update_flow.h"
#include "app/self_update.h"
#include "app/share_timers.h"
#include "app/sharing_command.h"

namespace talvesso {

class TApplication;
class TAsioClock;
class TAsioExecutor;
class TIniRegistryValues;
namespace platform {
class TSingleInstanceLock;
}
class TLogPrompts;
class TSettings;
class TSettingsRow;
class TFileServer;
struct TLocalDatabases;
struct TSharingSession;

// What the control surfaces steer (agent/cli/agent_control_adapter.cpp), valid after a
// successful Start.
struct TAgentParts {
  TApplication& App;
  TLogPrompts& Prompts;
};

struct TAgentOptions {
  std::string ProgramFolder;  // empty: resolved as the desktop program does
  std::string LockFolder;     // empty: the user's runtime folder
  bool Tray = false;          // Windows: an icon in the notification area, no console window
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAnotherCopy = 3;
inline constexpr int kExitDatabase = 4;
// The member set sharing to start by itself and it did not (no backend, a refused check):
// the service manager starts the agent again a little later.
inline constexpr int kExitSharingNotStarted = 5;
// The backend refused the stored ID or password: starting again would not help.
inline constexpr int kExitLoginRefused = 6;

class TAgentProgram : private TSharingCommandView,
                      private TShareTimersView,
                      private TAccountView,
                      private TLoginDialog,
                      private TFolderUpdateView,
                      private TSelfUpdate {
 public:
  // `write` takes every log line whole (stderr in the program, a buffer in tests).
  TAgentProgram(asio::io_context& loop, std::function<void(std::string_view)> write);
  ~TAgentProgram() override;
  TAgentProgram(const TAgentProgram&) = delete;
  TAgentProgram& operator=(const TAgentProgram&) = delete;

  // Takes the lock, opens the program folder's databases, loads the settings and arms the
  // start-up. kExitOk when the agent runs on; else the status to end with (logged).
  int Start(const TAgentOptions& options);

  // The system ends the agent: no questions; while sharing, the listener closes, the status-0
  // report and the router's closing go out, bounded. `ended` runs once on the loop.
  void EndForSystem(std::function<void()> ended);

  // The start-up has run; `ended` gets kExitOk, kExitLoginRefused when the stored login was
  // refused, or kExitSharingNotStarted when automatic sharing was set and did not start.
  std::function<void(int status)> OnStartupEnded;

  // Something the status shows changed (login, sharing, a folder update ended).
  std::function<void()> OnViewChanged;

  TAgentParts Parts();

  TLogPrompts& Log() { return *Prompts_; }
  const std::string& ProgramFolder() const { return ProgramFolder_; }
  // The application, once Start has succeeded (the control surfaces read and steer it).
  TApplication* Application() { return App_.get(); }

 private:
  // The log tells each change of the login and of sharing (the window's toolbar would).
  void UpdateSessionView() override;
  void EditServerSettings(std::function<void()> closed) override;
  // TLoginDialog: nobody types an ID here.
  void Ask(const std::string& id, const std::string& password, TAnswered answered) override;
  // TFolderUpdateView: the log tells when a run begins and ends.
  void BeginProgress(bool visible) override;
  void EndProgress() override;
  // TSelfUpdate: a newer build is told, never installed.
  void Offer(int32_t newest, std::function<void(bool)> done) override;

  void StartupEnded();

  asio::io_context& Loop_;
  std::unique_ptr<platform::TSingleInstanceLock> Lock_;
  // The executor is the agent's until Start hands it to the application; the log uses it.
  std::unique_ptr<TAsioExecutor> OwnExecutor_;
  TAsioExecutor* Executor_ = nullptr;
  std::unique_ptr<TLogPrompts> Prompts_;
  std::unique_ptr<TAsioClock> Clock_;
  std::unique_ptr<TIniRegistryValues> Registry_;
  std::string ProgramFolder_;
  bool ShownLoggedIn_ = false;
  bool ShownListening_ = false;
  // Hears the file server's rows on its threads and tells the loop (OnViewChanged), once per
  // burst; made before the application, which hands it to the file server.
  class TTransferWatch;
  std::unique_ptr<TTransferWatch> TransferWatch_;
  std::unique_ptr<TApplication> App_;
};

}  // namespace talvesso
