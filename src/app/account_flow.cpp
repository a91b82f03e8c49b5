/*
 * Drives logging in and out of the account: a button press, a login dialog or a silent login with
 * given credentials, a backend request run on a worker, and the handling of its answer. LoggingIn_
 * lets one login run at a time, and callbacks passed to LogIn wait in Waiting_ until EndLogin runs
 * them, whatever the outcome. Completions from the dialog and the worker are wrapped by
 * Alive_.Guard. On success the settings are updated and, when a save box was ticked, written to
 * the settings row.
 */
#include "app/account_flow.h"

#include <memory>
#include <utility>

#include "app/account_texts.h"
#include "app/backend_client.h"
#include "app/prompts.h"
#include "app/settings_row.h"
#include "app/sharing_session.h"
#include "common/trim.h"
#include "store/server_config.h"
#include "webclient/service_api.h"

namespace talvesso {

// Folds the two save boxes into one code, which Answered splits back into SaveID and SavePass.
int LoginChoiceCode(bool saveId, bool savePass) {
  if (saveId && savePass) return kLoginSaveBoth;
  if (saveId) return kLoginSaveId;
  if (savePass) return kLoginSavePass;
  return kLoginNoSave;
}

void TAccountFlow::PressLogin() {
  if (LoggedIn_) {
    // Cleared even when the logout is refused.
    S_.Session.Stopped();
    LogOut();
    return;
  }
  // The dialog is open or the answer is still out: this press has nothing to do.
  if (LoggingIn_) return;
  // The settings are reloaded from the row on each press, and the stored id and password are
  // prefilled only when their save flag is 1.
  const TServerConfig loaded = S_.SettingsRow.Load();
  S_.Settings.Replace(loaded);
  const std::string id = loaded.SaveID == 1 ? loaded.UserID : std::string();
  const std::string password = loaded.SavePass == 1 ? loaded.UserPass : std::string();
  LogIn(true, id, password);
}

void TAccountFlow::LogIn(bool interactive, const std::string& id, const std::string& password,
                         std::function<void()> done) {
  // The callback is queued before the busy check, so a call made during a running login is still
  // notified when that login ends.
  if (done) Waiting_.push_back(std::move(done));
  // One login at a time; a second one ends with the first.
  if (LoggingIn_) return;
  LoggingIn_ = true;
  if (!interactive) {
    const TServerConfig config = S_.Settings.Snapshot();
    // A silent login reuses the current save flags as its choice code, so Answered writes the same
    // flags back.
    Send(false, LoginChoiceCode(config.SaveID == 1, config.SavePass == 1), id, password);
    return;
  }
  S_.Dialog.Ask(id, password,
                Alive_.Guard<int, std::string, std::string>(
                    [this](int code, std::string typedId, std::string typedPassword) {
                      if (code == 0) {  // cancelled: no effect
                        EndLogin();
                        return;
                      }
                      // Typed values are trimmed of blanks before they are sent and stored.
                      Send(true, code, TrimBlanks(typedId), TrimBlanks(typedPassword));
                    }));
}

void TAccountFlow::Send(bool interactive, int code, std::string id, std::string password) {
  // The request runs on a worker; windows and timers go on meanwhile. A request that throws
  // counts as unanswered (the default answer is empty).
  TBackendClient& backend = S_.Backend;
  // Held by a shared_ptr because both the worker lambda and the completion refer to it.
  auto answer = std::make_shared<TLoginAnswer>();
  S_.Executor.RunBlocking(
      [&backend, answer, id, password] { *answer = backend.LogIn(id, password); },
      Alive_.Guard<>([this, interactive, code, id, password, answer] {
        Answered(interactive, code, id, password, *answer);
      }));
}

void TAccountFlow::Answered(bool interactive, int code, const std::string& id,
                            const std::string& password, const TLoginAnswer& answer) {
  // Set only when the server answered and refused; an unanswered request clears it.
  LoginRefused_ = !answer.Empty && !answer.Ok;
  if (answer.Empty) {
    // Only an interactive login reports the missing connection; a silent one ends without a
    // notice.
    if (interactive) S_.Prompts.ShowNotice(kNoticeError, kNoConnection, "");
    EndLogin();
    return;
  }
  if (!answer.Ok) {
    S_.Prompts.ShowNotice(kNoticeInfo, kCheckIdPassword, "");
    EndLogin();
    return;
  }

  // kLoginSaveBoth gives saveId 1 and savePass 1; kLoginNoSave gives 0 and 0.
  const int saveId = (code == kLoginSaveId || code == kLoginSaveBoth) ? 1 : 0;
  const int savePass = (code == kLoginSavePass || code == kLoginSaveBoth) ? 1 : 0;
  S_.Settings.Update([&](TServerConfig& c) {
    // Fields the answer leaves unset keep their previous values.
    if (answer.UserPNo) c.UserPNo = *answer.UserPNo;
    if (answer.UserPoint) c.UserPoint = *answer.UserPoint;
    c.UserID = id;
    c.UserPass = password;
    c.SaveID = saveId;
    c.SavePass = savePass;
  });
  // With neither box ticked the row is left alone: what was stored before stays stored.
  if (saveId == 1 || savePass == 1) S_.SettingsRow.Save(S_.Settings.Snapshot());
  LoggedIn_ = true;
  S_.View.UpdateSessionView();
  if (interactive) S_.Prompts.ShowNotice(kNoticeLogin, kLoggedIn, "");
  S_.View.ShowSharePanel(true);
  EndLogin();
}

void TAccountFlow::EndLogin() {
  LoggingIn_ = false;
  std::vector<std::function<void()>> waiting;
  waiting.swap(Waiting_);
  // Waiting_ is swapped out first, so a callback that starts a new login queues into a fresh list.
  for (auto& done : waiting) done();
}

bool TAccountFlow::LogOut() {
  if (!LoggedIn_) return true;
  // Logging out is refused while the Listening callback reports true.
  if (S_.Listening && S_.Listening()) {
    S_.Prompts.ShowNotice(kNoticeError, kServerRunning, kStopFirst);
    return false;
  }
  LoggedIn_ = false;
  S_.Settings.Update([](TServerConfig& c) {
    c.UserID.clear();
    c.UserPass.clear();
    // Only the settings held in memory are cleared; the settings row is not saved here.
    c.UserPNo = -1;
    c.UserPoint = 0;
  });
  S_.View.UpdateSessionView();
  S_.View.ShowLoggedOutStatus();
  S_.Prompts.ShowNotice(kNoticeInfo, kLoggedOut, "");
  return true;
}

}  // namespace talvesso
