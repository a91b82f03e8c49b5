// Sharing on and off: the start/stop command of btnSvrStart (network pre-check, catalogue
// refresh, port check, listener, cost query, status reports), the one-second share timer
// (share clock, points, list clean-up, heartbeat) and the timer of the hourly quiet refresh.
// The command, the timers and the end for the system are the application layer's
// (TSharingCommand, TShareTimers, TSharingEnd); this object wires them to the window. Runs on
// the UI thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/backend_client.h"
#include "app/folder_updates.h"
#include "app/network_check_service.h"
#include "app/port_map.h"
#include "app/sharing_command.h"
#include "app/sharing_end.h"
#include "app/share_timers.h"
#include "app/sharing_server.h"
#include "app/folder_records.h"
#include "ui/common/qt_clock.h"

class QTimer;

namespace talvesso {

class TPrompts;
class TSettings;
class TSharingSession;
class TFileServer;
class TNetworkCheck;
class TTransferPanel;
class TQtExecutor;
class TSharingPortMap;

// What the sharing command needs from the main window.
class TSharingView {
 public:
  virtual ~TSharingView() = default;
  virtual void ShowTransferPanel() = 0;
  virtual void UpdateSessionView() = 0;
  // btnSvrStart stays disabled while the command runs.
  virtual void SetSharingBusy(bool busy) = 0;
  // Status panel 1.
  virtual void ShowShareClock(const std::string& text) = 0;
  // Status panel 2 from the settings' UserPoint.
  virtual void ShowPoints() = 0;
  // The settings dialog (when the server name or the port is missing); `closed` when it went.
  virtual void EditServerSettings(std::function<void()> closed) = 0;
};

// "1시간 5초", "2분 0초", "59초".
std::string ShareClockText(int32_t seconds);

class TSharingControl : public QObject, private TShareTimersView, private TSharingCommandView {
  Q_OBJECT
 public:
  // `clock` is the program's (the folder update reads the same one). `folders` is the
  // program's folder list (the file server serves those in use); `baseUrl` the backend's.
  TSharingControl(TSettings& settings, TSharingSession& session, const TFolderList& folders,
                  const std::string& baseUrl, TPrompts& prompts, TSharingView& view,
                  TFileServer& module, TNetworkCheck& check, TFolderUpdates& folderUpdates,
                  TTransferPanel& panel, TQtClock& clock, QObject* parent = nullptr);
  ~TSharingControl() override;

  // The start/stop command (the button, and the start-up when sharing starts by itself). It
  // returns at once; commandFinished() tells when it has ended.
  void PressStartStop(std::function<void()> finished = {}) {
    Command_->PressStartStop(std::move(finished));
  }

  // Timer handlers, public so tests can tick them by hand.
  void OnShareTick() { Timers_->OnShareTick(); }
  void OnIdleCheck() { Timers_->OnIdleCheck(); }

  // The folders the file server may serve: the registered folders in use.
  void UpdateSharedRoots() { Command_->UpdateSharedRoots(); }

  // The system ends the program: see TSharingEnd.
  void EndForSystem(std::function<void()> ended) { End_->EndForSystem(std::move(ended)); }

  // Milliseconds of a monotonic clock (the hourly refresh and ShareStartTime use it).
  void SetClock(std::function<uint32_t()> clock) { Clock_.SetNow(std::move(clock)); }
  uint32_t Now() const { return Clock_.NowMs(); }

  int32_t ShareSeconds() const { return Timers_->ShareSeconds(); }
  bool Busy() const { return Command_->Busy(); }
  // The quiet hourly refresh runs.
  bool Refreshing() const { return Timers_->Refreshing(); }
  QTimer* tmrShare = nullptr;
  QTimer* Chk_Timer = nullptr;

 signals:
  // A start or stop command has ended (whatever its outcome).
  void commandFinished();
  // A heartbeat was handed to the backend (value: the rate sent).
  void heartbeatSent(int32_t serverBps);

 private:
  // What the share timers show and touch.
  void ShowShareClock(int32_t seconds) override;
  void ShowPoints() override;
  // What the start/stop command shows and asks.
  void ShowTransferPanel() override;
  void UpdateSessionView() override;
  void SetSharingBusy(bool busy) override;
  void EditServerSettings(std::function<void()> closed) override;
  // Both the command and the timers tell this: the list shows the file server's rows again.
  void TransferRowsChanged() override;

  const TFolderList& Folders_;
  TPrompts& Prompts_;
  TSharingView& View_;
  TTransferPanel& Panel_;
  TQtClock& Clock_;
  // Destroyed in reverse: the command, the end and the timers first, then the executor
  // (which waits for the workers that use the backend), then the backend.
  TServiceBackend Backend_;
  TLocalSharingServer Server_;
  TNetworkCheckRunner NetworkCheck_;
  std::unique_ptr<TSharingPortMap> PortMap_;  // the sharing port on the home router
  std::unique_ptr<TRouterPortMap> RouterPortMap_;
  std::unique_ptr<TQtExecutor> Executor_;
  std::unique_ptr<TShareTimers> Timers_;
  std::unique_ptr<TSharingEnd> End_;
  std::unique_ptr<TSharingCommand> Command_;
};

}  // namespace talvesso
