// The start/stop command of sharing (btnSvrStart, and the start-up when sharing starts by
// itself), as a chain of steps on the loop: the network pre-check on a worker, its refusals,
// the folder update, the port check, the listener, the cost query and the status-1 report
// (or the stop question, the listener's stop and the status-0 report). The router forwards the
// sharing port from before the check until sharing is off again. While the chain runs
// the command is busy (its button disabled, the timers leave sharing alone); a second press
// meanwhile does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/executor.h"

namespace talvesso {

class TBackendClient;
class TClock;
class TFolderUpdates;
class TNetworkCheckService;
class TPortMap;
class TPrompts;
class TSettings;
class TShareTimers;
class TSharingServer;
class TSharingSession;

// What the command tells the front-end; it implements what it shows.
class TSharingCommandView {
 public:
  virtual ~TSharingCommandView() = default;
  virtual void ShowTransferPanel() {}
  // The login or sharing state changed.
  virtual void UpdateSessionView() {}
  // The start/stop button is disabled while the command runs (the settings stay editable:
  // a change applies at the next start).
  virtual void SetSharingBusy(bool) {}
  // The file server's transfer rows changed as a whole (cleared at a start).
  virtual void TransferRowsChanged() {}
  // The settings dialog (the server name or the port is missing); `closed` when it went.
  virtual void EditServerSettings(std::function<void()> closed) = 0;
};

class TSharingCommand {
 public:
  struct TServices {
    TClock& Clock;
    TExecutor& Executor;
    TPrompts& Prompts;
    TSettings& Settings;
    TSharingSession& Session;
    TBackendClient& Backend;
    TSharingServer& Server;
    TNetworkCheckService& Check;
    TFolderUpdates& Updates;
    TShareTimers& Timers;
    TSharingCommandView& View;
    // The registered folders in use (the file server serves only these).
    std::function<std::vector<std::string>()> FoldersInUse;
    // The router's forwarding of the sharing port; none when null.
    TPortMap* PortMap = nullptr;
  };
  explicit TSharingCommand(TServices services) : S_(std::move(services)) {}

  // `finished` runs when this press has ended (at once when the command was already busy).
  // A press reads the settings once: the router's forwarding, the network check, the listener
  // and both status reports use that port, or the one bound instead when it was taken. A
  // change stored meanwhile applies at the next start.
  void PressStartStop(std::function<void()> finished = {});
  bool Busy() const { return Busy_; }

  // The folders the file server may serve, from the folder list as it is now.
  void UpdateSharedRoots();

  // Told when a start or stop command has ended (whatever its outcome).
  std::function<void()> OnFinished;

 private:
  void RunPreCheck(std::function<void(bool)> done);
  void ShowCheckErrors(std::vector<std::string> errors, std::function<void()> then);
  void ToggleSharing(std::function<void()> done);
  void StartSharing(std::function<void()> done);
  void ListenOnBoundPort(std::function<void()> done);
  void ListenAndReport(std::function<void()> done);
  void StartServer();
  void StopSharing(std::function<void()> done);
  void ConfirmServerStop(std::function<void()> done);
  void Finish();
  void EndPress();

  // The settings as this press read them.
  struct TPressSettings {
    std::string Name;
    int32_t Port = 0;
    int32_t MaxConn = 0;
  };

  TServices S_;
  TPressSettings Press_;
  int32_t Bound_ = 0;  // the port the listener of this press was started on
  bool Busy_ = false;
  std::function<void()> Finished_;  // of the press under way
  TAliveToken Alive_;
};

}  // namespace talvesso
