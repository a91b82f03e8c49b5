// The program, assembled once: the settings and their editor, the local databases, the folder
// registry, the file server, the backend client, the router's forwarding, the network check,
// the sharing session and every flow (start-up, login, folder update, the start/stop of
// sharing with its timers, the end for the system). A front-end hands it the loop (executor
// and clock), the prompts and its views, then only shows what the flows tell it and calls the
// commands below. The desktop program and the agent each create exactly one.
//
// What pressing "서버시작" does is read in app/sharing_command.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/account_flow.h"
#include "app/edit_result.h"
#include "app/folder_update_flow.h"
#include "app/self_update.h"
#include "app/self_update_flow.h"
#include "app/share_timers.h"
#include "app/sharing_command.h"
#include "app/status_reports.h"
#include "store/local_databases.h"
#include "store/server_config.h"
#include "store/share_folder.h"

namespace talvesso {

class TClock;
class TExecutor;
class TFileServerObserver;
class TFolderRegistry;
class TPrompts;
class TRegistryValues;
class TSettingsEditor;
class TStartupFlow;
class TSharingEnd;
class TFileServer;
class TTransferStore;
class TSharingSession;

// What a front-end hands the application.
struct TFrontEnd {
  // The loop's executor, which the application keeps: it goes after the flows and before the
  // parts that its workers use.
  std::unique_ptr<TExecutor> Executor;
  TClock& Clock;
  TPrompts& Prompts;
  // The registry values beside the settings row ("upnp", "upload_limit", "web_port").
  TRegistryValues& Registry;
  // Where the router choice is read by the port map (the registry's INI file).
  std::string RegistryFile;
  std::string ProgramFolder;  // ends with a separator
  std::string BaseUrl;        // the backend; empty: none
  // The package manager updates this program: a newer build is only announced.
  bool Installed = false;
  // Hears the file server's transfer rows (the desktop's list); may be null.
  TFileServerObserver* TransferObserver = nullptr;
  // The views; each has no-op defaults, so a front-end implements only what it shows.
  TSharingCommandView& SharingView;
  TShareTimersView& TimersView;
  TAccountView& AccountView;
  TLoginDialog& LoginDialog;
  TFolderUpdateView& FolderUpdateView;
  // What the start-up does with a newer build: either the front-end's own answer, or (with
  // SelfUpdateView) the application downloads and starts the backend's installer while the
  // view shows the download. One of the two is set.
  TSelfUpdate* SelfUpdate = nullptr;
  TSelfUpdateView* SelfUpdateView = nullptr;
  // The installer was started: the front-end closes its window, the program ends.
  std::function<void()> EndProgram;
};

class TApplication {
 public:
  explicit TApplication(TFrontEnd frontEnd);
  // Stops the flows, then the file server (bounded) and the folder update's worker.
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Opens "share.dat" and "fshare.dat" in the program folder, loads the settings and the
  // folder list, and gives the file server the folders in use.
  TOpenResult Open();
  // Opens the databases only (the desktop opens them at the first showing of its window).
  TOpenResult OpenDatabases();
  // Why the opened "share.dat" holds no usable settings (not a database, or without its
  // tables), or empty. The desktop program runs on defaults then; the agent ends.
  std::string UnusableDatabaseReason();
  void LoadSettingsAndFolders();

  // The start-up: armed (it runs on the clock), or never to run (the first showing failed).
  void ArmStartup();
  void DisarmStartup();
  // The start/stop command of sharing; `finished` when this press has ended.
  void PressStartStop(std::function<void()> finished = {});
  // The system ends the program: no questions; bounded; `ended` once on the loop.
  void EndForSystem(std::function<void()> ended);

  // Read-only state for the views and the control surfaces.
  TServerConfig Settings() const;
  const TSharingSession& Session() const;
  TSharingSession& Session();
  bool Listening() const;
  // The port the running listener is bound to; 0 when not sharing.
  int32_t BoundPort() const;
  bool StartStopRunning() const;
  const TFolderList& Folders() const;
  TTransferStore& Transfers();
  // What the last network check and the router's forwarding came to (status surfaces).
  TReachabilityReport LastNetworkCheck() const;
  TForwardingReport PortForwarding() const;

  // Edits: every change of the settings or of the folders goes through these.
  TSettingsEditor& Editor() { return *Editor_; }
  TFolderRegistry& FolderRegistry() { return *Registry_; }

  // The flows, for the front-end's buttons and for tests.
  TAccountFlow& Account();
  TStartupFlow& Startup();
  TFolderUpdateFlow& FolderUpdate();
  TShareTimers& Timers();
  TSharingCommand& Sharing();

  // For the front-end pieces below the flows that need the settings record itself (the
  // notice's close delay) and for the databases' own checks.
  TSettings& SettingsRecord();
  TLocalDatabases& Databases();
  TFileServer& FileServer();
  TExecutor& Executor() { return *Executor_; }

 private:
  struct TParts;
  struct TFlows;
  // A stored setting changed: what takes effect at once while sharing (the upload limit and
  // the automatic mode) does so now; the rest waits for the next start.
  void ApplySettingsNow();

  std::unique_ptr<TParts> Parts_;
  std::unique_ptr<TExecutor> Executor_;
  std::unique_ptr<TSettingsEditor> Editor_;
  std::unique_ptr<TFolderRegistry> Registry_;
  std::unique_ptr<TFlows> Flows_;
};

}  // namespace talvesso
