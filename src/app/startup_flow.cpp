/*
 * Runs the start-up once per program, from a timer the constructor makes. The timer's tick asks
 * the backend for its newest build on a worker. Back on the loop, a newer build is either
 * announced or offered to the self-update; otherwise the flow goes straight to the automatic
 * login. The login's callback may start sharing and then waits for that press to end. Every
 * callback is guarded by Alive_, and Finish raises OnFinished at most once whichever path ends the
 * start-up.
 */
#include "app/startup_flow.h"

#include <memory>
#include <string>
#include <utility>

#include "app/account_flow.h"
#include "app/account_texts.h"
#include "app/backend_client.h"
#include "app/prompts.h"
#include "app/self_update.h"
#include "common/app_constants.h"
#include "store/server_config.h"

namespace talvesso {

TStartupFlow::TStartupFlow(TServices services) : S_(std::move(services)) {
  StartTimer_ = S_.Clock.NewTimer(Alive_.Guard<>([this] { OnStartupTick(); }));
}

void TStartupFlow::Arm() {
  if (!Ran_) StartTimer_->Start(kStartDelayMs);
}

void TStartupFlow::Disarm() { StartTimer_->Stop(); }

void TStartupFlow::OnStartupTick() {
  // The timer is stopped first so it cannot tick again while the backend is being asked; Ran_
  // still catches a tick that was already queued.
  StartTimer_->Stop();
  if (Ran_) return;  // the start-up runs once per program
  Ran_ = true;
  // The window stays usable while the backend answers; no usable answer reads as 0.
  TBackendClient& backend = S_.Backend;
  // The worker writes and the loop-side callback reads this one shared value, which both lambdas
  // keep alive.
  auto newest = std::make_shared<int32_t>(0);
  S_.Executor.RunBlocking([&backend, newest] { *newest = backend.QueryServerVersion(); },
                          Alive_.Guard<>([this, newest] { VersionKnown(*newest); }));
}

void TStartupFlow::VersionKnown(int32_t newest) {
  // A newer build, for example newest = kBuildNumber + 1, is only announced when the program is
  // installed and is offered otherwise; a build at or below kBuildNumber, including 0, goes on to
  // the login.
  if (newest > kBuildNumber && S_.Installed) {
    S_.Prompts.ShowNotice(kNoticeInfo,
                          kNewerBuildPrefix + std::to_string(newest) + kNewerBuildSuffix,
                          kUpdateByPackageManager);
  } else if (newest > kBuildNumber) {
    S_.SelfUpdate.Offer(newest, Alive_.Guard<bool>([this](bool installerStarted) {
      if (installerStarted) {
        // When the installer started, the login is skipped, but Finish still raises OnFinished
        // after the program is told to end.
        if (S_.EndProgram) S_.EndProgram();
        Finish();
        return;
      }
      AutoLogin();
    }));
    return;
  }
  AutoLogin();
}

void TStartupFlow::AutoLogin() {
  const TServerConfig config = S_.Settings.Snapshot();
  if (config.AutoLogin != 1) {
    Finish();
    return;
  }
  // The snapshot is captured by value, so AutoShare is judged by the settings as read before the
  // login began.
  S_.Account.LogIn(false, config.UserID, config.UserPass, Alive_.Guard<>([this, config] {
    const bool loggedIn = S_.Account.LoggedIn();
    if (loggedIn && config.AutoShare == 1) {
      if (S_.Share) {
        // The start-up has ended when the sharing command has.
        S_.Share(Alive_.Guard<>([this] { Finish(); }));
        return;
      }
      // No sharing command wired: nothing to start.
    } else if (loggedIn) {
      S_.Prompts.ShowNotice(kNoticeInfo, kAutoLoginDone, "");
    } else {
      S_.Prompts.ShowNotice(kNoticeError, kAutoLoginFailed, kCheckStoredLogin);
    }
    Finish();
  }));
}

void TStartupFlow::Finish() {
  if (Finished_) return;
  Finished_ = true;
  if (OnFinished) OnFinished();
}

}  // namespace talvesso
