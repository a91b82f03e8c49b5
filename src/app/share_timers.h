// The two timers of sharing. The share timer ticks once a second while sharing: the share clock, the
// point balance every 15 seconds, and every 60 seconds the heartbeat with the last total rate
// (clearing the finished rows of a long list first). Seconds are those of the clock: ticks the
// loop was too busy to run are counted when it comes back. The check timer ticks once a second all the
// time and runs the quiet catalogue refresh an hour after the start or the last refresh,
// when nothing is being transferred. Backend calls run on workers; nothing here waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/clock.h"
#include "app/executor.h"

namespace talvesso {

class TBackendClient;
class TFolderUpdates;
class TSettings;
class TSharingServer;
class TSharingSession;

// How long the quiet refresh waits after the last update or start: one hour, counted on the
// whole elapsed time (days included).
inline constexpr uint32_t kHourlyRefreshMs = 60u * 60u * 1000u;
inline constexpr uint32_t kShareTickMs = 1000;
// Share ticks between point refreshes and between heartbeats.
inline constexpr int kPointTicks = 15;
inline constexpr int kHeartbeatTicks = 60;
// Above this many rows the finished ones go at the heartbeat.
inline constexpr int kMaxListRows = 100;

// What the timers tell the front-end; it implements what it shows.
class TShareTimersView {
 public:
  virtual ~TShareTimersView() = default;
  // The seconds shared so far (the window's status panel 1).
  virtual void ShowShareClock(int32_t) {}
  // The settings' UserPoint was refreshed (the window's status panel 2).
  virtual void ShowPoints() {}
  // The file server's finished transfer rows were removed (the list is long).
  virtual void TransferRowsChanged() {}
};

class TShareTimers {
 public:
  struct TServices {
    TClock& Clock;
    TExecutor& Executor;
    TSettings& Settings;
    TSharingSession& Session;
    TBackendClient& Backend;
    TSharingServer& Server;
    TFolderUpdates& Refresh;
    TShareTimersView& View;
  };
  explicit TShareTimers(TServices services);

  // The share timer runs while sharing; the check timer from construction until StopAll.
  void StartShareTimer();
  void StopShareTimer();
  void StopAll();

  void OnShareTick();
  void OnIdleCheck();

  int32_t ShareSeconds() const { return ShareSeconds_; }
  bool Refreshing() const { return Refreshing_; }
  TTimer& ShareTimer() { return *ShareTimer_; }
  TTimer& CheckTimer() { return *CheckTimer_; }

  // Told of each heartbeat handed to a worker (value: the rate sent).
  std::function<void(int32_t)> OnHeartbeat;
  // Heartbeats handed to a worker since the program started, and the whole seconds since the
  // latest (-1: none yet).
  uint64_t HeartbeatsSent() const { return HeartbeatsSent_; }
  int64_t SecondsSinceHeartbeat() const;

 private:
  TServices S_;
  std::unique_ptr<TTimer> ShareTimer_;
  std::unique_ptr<TTimer> CheckTimer_;
  // Counts the seconds of one tick (at least one).
  int32_t SecondsOfThisTick();

  int32_t ShareSeconds_ = 0;  // never reset: counts on across stops and starts
  uint32_t CountedUntilMs_ = 0;  // clock time up to which seconds are counted
  bool Refreshing_ = false;   // the quiet refresh runs
  uint64_t HeartbeatsSent_ = 0;
  uint32_t LastHeartbeatMs_ = 0;  // clock time of the latest heartbeat
  TAliveToken Alive_;
};

}  // namespace talvesso
