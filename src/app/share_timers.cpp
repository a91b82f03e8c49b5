#include "app/share_timers.h"

#include "app/backend_client.h"
#include "app/folder_updates.h"
#include "app/sharing_server.h"
#include "app/sharing_session.h"
#include "store/server_config.h"

namespace talvesso {

TShareTimers::TShareTimers(TServices services) : S_(services) {
  tmrShare_ = S_.Clock.NewTimer([this] { tmrShareTimer(); });
  Chk_Timer_ = S_.Clock.NewTimer([this] { Chk_TimerTimer(); });
  Chk_Timer_->Start(kShareTickMs);
}

void TShareTimers::StartShareTimer() { tmrShare_->Start(kShareTickMs); }

void TShareTimers::StopShareTimer() { tmrShare_->Stop(); }

void TShareTimers::StopAll() {
  tmrShare_->Stop();
  Chk_Timer_->Stop();
}

void TShareTimers::tmrShareTimer() {
  ++ShareSeconds_;
  S_.View.ShowShareClock(ShareSeconds_);

  const TServerConfig config = S_.Settings.Snapshot();
  TBackendClient& backend = S_.Backend;
  if (ShareSeconds_ % kPointTicks == 0) {
    RunThen<int32_t>(
        S_.Executor, [&backend, id = config.UserID] { return backend.QueryPoints(id); },
        Alive_.Guard<int32_t>([this](int32_t points) {
          if (points <= 0) return;  // no answer, or not a balance
          S_.Settings.Update([points](TServerConfig& c) { c.UserPoint = points; });
          S_.View.ShowPoints();
        }));
  }
  if (ShareSeconds_ % kHeartbeatTicks == 0 && S_.Server.Listening()) {
    if (S_.View.TransferRowCount() > kMaxListRows) S_.View.ClearFinishedTransfers();
    const int32_t bps = S_.Server.LastServerBps();
    S_.Executor.RunBlocking(
        [&backend, pno = config.UserPNo, bps] { backend.SendWatchdog(pno, bps); }, [] {});
    if (OnHeartbeat) OnHeartbeat(bps);
  }
}

void TShareTimers::Chk_TimerTimer() {
  // Never on top of the start/stop command or an update already under way.
  if (Refreshing_ || S_.Session.CommandRunning || S_.Refresh.Running()) return;
  if (!S_.Session.ShareStarted) return;
  if (S_.Server.ActiveTransferCount() > 0) return;
  const uint32_t elapsed = S_.Clock.NowMs() - S_.Session.ShareStartTime;  // modulo 2^32
  if (elapsed < kHourlyRefreshMs) return;

  Refreshing_ = true;
  const uint32_t started = S_.Clock.NowMs();
  S_.Refresh.RunQuiet(Alive_.Guard<>([this, started] {
    // The next refresh comes an hour after this one began.
    S_.Session.ShareStartTime = started;
    Refreshing_ = false;
  }));
}

}  // namespace talvesso
