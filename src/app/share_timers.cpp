#include "app/share_timers.h"

#include <algorithm>

#include "app/backend_client.h"
#include "app/folder_updates.h"
#include "app/sharing_server.h"
#include "app/sharing_session.h"
#include "store/server_config.h"

namespace talvesso {

TShareTimers::TShareTimers(TServices services) : S_(services) {
  ShareTimer_ = S_.Clock.NewTimer([this] { OnShareTick(); });
  CheckTimer_ = S_.Clock.NewTimer([this] { OnIdleCheck(); });
  CheckTimer_->Start(kShareTickMs);
}

void TShareTimers::StartShareTimer() {
  CountedUntilMs_ = S_.Clock.NowMs();
  ShareTimer_->Start(kShareTickMs);
}

int32_t TShareTimers::SecondsOfThisTick() {
  // Each tick counts its second. A loop held up for longer than a tick (a busy desktop) counts
  // the whole seconds it missed as well, so the share clock, the points and the heartbeat keep
  // to the monotonic clock instead of falling behind with the dropped ticks.
  const int32_t behind = static_cast<int32_t>(S_.Clock.NowMs() - CountedUntilMs_);  // mod 2^32
  const int32_t seconds = std::max<int32_t>(1, behind / static_cast<int32_t>(kShareTickMs));
  CountedUntilMs_ += static_cast<uint32_t>(seconds) * kShareTickMs;
  return seconds;
}

void TShareTimers::StopShareTimer() { ShareTimer_->Stop(); }

void TShareTimers::StopAll() {
  ShareTimer_->Stop();
  CheckTimer_->Stop();
}

void TShareTimers::OnShareTick() {
  const int32_t before = ShareSeconds_;
  ShareSeconds_ += SecondsOfThisTick();
  S_.View.ShowShareClock(ShareSeconds_);
  // Whether this tick reached the next multiple of `every` seconds (once, however many it
  // counted).
  const auto reached = [before, after = ShareSeconds_](int every) {
    return after / every != before / every;
  };

  const TServerConfig config = S_.Settings.Snapshot();
  TBackendClient& backend = S_.Backend;
  if (reached(kPointTicks)) {
    RunThen<int32_t>(
        S_.Executor, [&backend, id = config.UserID] { return backend.QueryPoints(id); },
        Alive_.Guard<int32_t>([this](int32_t points) {
          if (points <= 0) return;  // no answer, or not a balance
          S_.Settings.Update([points](TServerConfig& c) { c.UserPoint = points; });
          S_.View.ShowPoints();
        }));
  }
  if (reached(kHeartbeatTicks) && S_.Server.Listening()) {
    if (S_.Server.TransferRowCount() > kMaxListRows) {
      S_.Server.RemoveFinishedTransfers();
      S_.View.TransferRowsChanged();
    }
    const int32_t bps = S_.Server.LastServerBps();
    S_.Executor.RunBlocking(
        [&backend, pno = config.UserPNo, bps] { backend.SendWatchdog(pno, bps); }, [] {});
    ++HeartbeatsSent_;
    LastHeartbeatMs_ = S_.Clock.NowMs();
    if (OnHeartbeat) OnHeartbeat(bps);
  }
}

int64_t TShareTimers::SecondsSinceHeartbeat() const {
  if (HeartbeatsSent_ == 0) return -1;
  return (S_.Clock.NowMs() - LastHeartbeatMs_) / 1000;  // modulo 2^32, as the clock wraps
}

void TShareTimers::OnIdleCheck() {
  // Never on top of the start/stop command or an update already under way.
  if (Refreshing_ || S_.Session.CommandRunning() || S_.Refresh.Running()) return;
  if (!S_.Session.ShareStarted()) return;
  if (S_.Server.ActiveTransferCount() > 0) return;
  const uint32_t elapsed = S_.Clock.NowMs() - S_.Session.ShareStartTime();  // modulo 2^32
  if (elapsed < kHourlyRefreshMs) return;

  Refreshing_ = true;
  const uint32_t started = S_.Clock.NowMs();
  S_.Refresh.RunQuiet(Alive_.Guard<>([this, started] {
    // The next refresh comes an hour after this one began.
    S_.Session.Refreshed(started);
    Refreshing_ = false;
  }));
}

}  // namespace talvesso
