// The member's login: the toolbar button (PressLogin), the interactive and the silent
// login, the local logout. The login request runs on a worker; while it is out the flow is
// "logging in": a second press of the button does nothing, and a second LogIn (the start-up's
// automatic login) sends nothing and ends with the one under way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/executor.h"

namespace talvesso {

class TBackendClient;
class TPrompts;
class TSettings;
class TSettingsRow;
struct TLoginAnswer;
class TSharingSession;

// The dialog's results: which of the two "save" boxes were ticked.
inline constexpr int kLoginNoSave = 100;
inline constexpr int kLoginSaveId = 101;
inline constexpr int kLoginSavePass = 102;
inline constexpr int kLoginSaveBoth = 103;

int LoginChoiceCode(bool saveId, bool savePass);

// The login dialog. Ask returns at once; `answered` runs on the loop when the dialog went:
// code 0 when it was closed without logging in, else the choice code with the ID and the
// password as typed.
class TLoginDialog {
 public:
  using TAnswered = std::function<void(int code, std::string id, std::string password)>;
  virtual ~TLoginDialog() = default;
  virtual void Ask(const std::string& id, const std::string& password, TAnswered answered) = 0;
};

// What the account tells the front-end; it implements what it shows.
class TAccountView {
 public:
  virtual ~TAccountView() = default;
  // The login or sharing state changed (the window's toolbar and status panel 0).
  virtual void UpdateSessionView() {}
  virtual void ShowSharePanel(bool /*reload*/) {}
  // Logged out: the window empties status panels 1 and 2 and shows the product banner.
  virtual void ShowLoggedOutStatus() {}
};

class TAccountFlow {
 public:
  struct TServices {
    TExecutor& Executor;
    TPrompts& Prompts;
    TSettings& Settings;
    TSettingsRow& SettingsRow;
    TSharingSession& Session;
    TBackendClient& Backend;
    TLoginDialog& Dialog;
    TAccountView& View;
    // Whether the file server listens (a logout is refused then).
    std::function<bool()> Listening;
  };
  explicit TAccountFlow(TServices services) : S_(std::move(services)) {}

  // The toolbar button: logs out when logged in, else loads the settings row and asks.
  void PressLogin();
  // Interactive: asks with the dialog (prefilled with id and password) and sends the trimmed
  // values. Silent: sends id and password as they are. `done` runs on the loop when this
  // login has ended, whatever its outcome (LoggedIn tells it).
  void LogIn(bool interactive, const std::string& id, const std::string& password,
             std::function<void()> done = {});
  // Ends the login locally; false (with a notice) while the file server listens.
  bool LogOut();
  bool LoggedIn() const { return LoggedIn_; }
  // The backend's last answer refused the ID or the password (not: it did not answer).
  bool LoginRefused() const { return LoginRefused_; }
  // The dialog is open or the login request is out.
  bool LoggingIn() const { return LoggingIn_; }

 private:
  void Send(bool interactive, int code, std::string id, std::string password);
  void Answered(bool interactive, int code, const std::string& id, const std::string& password,
                const TLoginAnswer& answer);
  void EndLogin();

  TServices S_;
  bool LoggedIn_ = false;
  bool LoginRefused_ = false;
  bool LoggingIn_ = false;
  std::vector<std::function<void()>> Waiting_;  // the `done`s of the login under way
  TAliveToken Alive_;
};

}  // namespace talvesso
