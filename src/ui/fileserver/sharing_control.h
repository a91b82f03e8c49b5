// Sharing on and off as the window shows it: the start/stop command of btnSvrStart (network
// pre-check, catalogue refresh, port check, listener, cost query, status reports), the
// one-second share timer (share clock, points, list clean-up, heartbeat) and the timer of the
// hourly quiet refresh. The command, the timers and the end for the system are the
// application's (TSharingCommand, TShareTimers, TSharingEnd); this object is their view and
// hands the window's presses to them. Runs on the UI thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "app/share_timers.h"
#include "app/sharing_command.h"

class QTimer;

namespace talvesso {

class TApplication;
class TQtClock;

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
  // The transfer list shows the file server's rows again.
  virtual void TransferRowsChanged() = 0;
};

// "1시간 5초", "2분 0초", "59초".
std::string ShareClockText(int32_t seconds);

class TSharingControl : public QObject, public TShareTimersView, public TSharingCommandView {
  Q_OBJECT
 public:
  // `clock` is the program's, which the application's timers run on.
  TSharingControl(TSharingView& view, TQtClock& clock, QObject* parent = nullptr);
  ~TSharingControl() override;

  // Joins the control to the application's command and timers (once, after the application
  // was made with this object as its view).
  void Attach(TApplication& app);

  // The start/stop command (the button, and the start-up when sharing starts by itself). It
  // returns at once; commandFinished() tells when it has ended.
  void PressStartStop(std::function<void()> finished = {});

  // Timer handlers, public so tests can tick them by hand.
  void OnShareTick();
  void OnIdleCheck();

  // Milliseconds of a monotonic clock (the hourly refresh and ShareStartTime use it).
  void SetClock(std::function<uint32_t()> clock);
  uint32_t Now() const;

  int32_t ShareSeconds() const;
  bool Busy() const;
  // The quiet hourly refresh runs.
  bool Refreshing() const;
  // The share timer and the check timer as Qt timers (objectNames "tmrShare", "Chk_Timer").
  QTimer* ShareTimer = nullptr;
  QTimer* CheckTimer = nullptr;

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
  // Both the command and the timers tell this.
  void TransferRowsChanged() override;

  TSharingView& View_;
  TQtClock& Clock_;
  TApplication* App_ = nullptr;
};

}  // namespace talvesso
