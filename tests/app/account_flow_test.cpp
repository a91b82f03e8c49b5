// The login, the logout and the login button on a hand-driven loop: what is sent, stored and
// told, in order; the dialog's choices; a press or a second login while the answer is out;
// the account going away while the request is out.
#include "app/account_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sharing_session.h"
#include "fake_account.h"
#include "fake_loop.h"
#include "fake_services.h"
#include "store/server_config.h"

namespace talvesso::test {
namespace {

using TLog = std::vector<std::string>;

TLoginAnswer OkAnswer(std::optional<int32_t> pno, std::optional<int32_t> points) {
  TLoginAnswer answer;
  answer.Empty = false;
  answer.Ok = true;
  answer.UserPNo = pno;
  answer.UserPoint = points;
  return answer;
}

TLoginAnswer RefusedAnswer() {
  TLoginAnswer answer;
  answer.Empty = false;
  return answer;
}

class AccountFlowTest : public ::testing::Test {
 public:
  AccountFlowTest() {
    Backend.Log = &Log;
    Account = std::make_unique<TAccountFlow>(
        TAccountFlow::TServices{Executor, Prompts, Settings, Row, Session, Backend, Dialog, View,
                                [this] { return Listening; }});
  }

  // A silent login that the backend accepts, the log emptied afterwards.
  void LogInSilently() {
    Backend.Login = OkAnswer(7, 1500);
    Account->LogIn(false, "demo", "pw");
    Executor.Settle();
    ASSERT_TRUE(Account->LoggedIn());
    Log.clear();
  }

  TLog Log;
  TManualExecutor Executor;
  TLogPrompts Prompts{Log};
  TSettings Settings;
  TMemorySettingsRow Row;
  TSharingSession Session;
  TRecordingBackend Backend;
  TScriptedLoginDialog Dialog{Log};
  TRecordingAccountView View{Log};
  bool Listening = false;
  std::unique_ptr<TAccountFlow> Account;
};

TEST_F(AccountFlowTest, InteractiveLoginSendsTrimmedValuesOnAWorkerAndTellsInOrder) {
  Backend.Login = OkAnswer(12345, 1500);
  int done = 0;
  Account->LogIn(true, "pre", "fill", [&] { ++done; });
  ASSERT_TRUE(Dialog.Open());
  Dialog.Answer(kLoginSaveBoth, "  demo ", " pa#ss 1\t");
  // The request is out: nothing has changed yet, and nothing waited for it.
  EXPECT_TRUE(Backend.Calls.empty());
  EXPECT_TRUE(Account->LoggingIn());
  EXPECT_FALSE(Account->LoggedIn());
  EXPECT_EQ(done, 0);

  Executor.Settle();
  EXPECT_TRUE(Account->LoggedIn());
  EXPECT_FALSE(Account->LoggingIn());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Log, (TLog{"dialog pre fill", "login demo pa#ss 1", "view session",
                       "notice 로그인 | 로그인 되었습니다.", "view share panel reload"}));
  const TServerConfig config = Settings.Snapshot();
  EXPECT_EQ(config.UserID, "demo");
  EXPECT_EQ(config.UserPass, "pa#ss 1");
  EXPECT_EQ(config.UserPNo, 12345);
  EXPECT_EQ(config.UserPoint, 1500);
}

TEST_F(AccountFlowTest, TheDialogsChoiceDecidesWhatIsStored) {
  struct TCase {
    int Code;
    int SaveId;
    int SavePass;
    bool RowWritten;
  };
  const TCase cases[] = {{kLoginNoSave, 0, 0, false},
                         {kLoginSaveId, 1, 0, true},
                         {kLoginSavePass, 0, 1, true},
                         {kLoginSaveBoth, 1, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    Account.reset();
    Row = TMemorySettingsRow();
    Row.Stored.UserID = "olduser";
    Row.Stored.UserPass = "oldpass";
    Row.Stored.SaveID = 1;
    Account = std::make_unique<TAccountFlow>(
        TAccountFlow::TServices{Executor, Prompts, Settings, Row, Session, Backend, Dialog, View,
                                [this] { return Listening; }});
    Backend.Login = OkAnswer(7, 100);
    Log.clear();

    Account->PressLogin();
    // The row is read before the dialog, the ID prefilled only as its flag says.
    EXPECT_EQ(Row.Loads, 1);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0], "dialog olduser ");
    Dialog.Answer(c.Code, "demo", "pw");
    Executor.Settle();

    ASSERT_TRUE(Account->LoggedIn());
    EXPECT_EQ(Settings.Snapshot().SaveID, c.SaveId);
    EXPECT_EQ(Settings.Snapshot().SavePass, c.SavePass);
    EXPECT_EQ(Row.Saves, c.RowWritten ? 1 : 0);
    if (c.RowWritten) {
      // The whole row, the password too even when only the ID is to be remembered.
      EXPECT_EQ(Row.Stored.UserID, "demo");
      EXPECT_EQ(Row.Stored.UserPass, "pw");
      EXPECT_EQ(Row.Stored.SaveID, c.SaveId);
      EXPECT_EQ(Row.Stored.SavePass, c.SavePass);
    } else {
      EXPECT_EQ(Row.Stored.UserID, "olduser");  // what was stored stays stored
      EXPECT_EQ(Row.Stored.UserPass, "oldpass");
    }
  }
}

TEST_F(AccountFlowTest, TheLoginButtonPrefillsFromTheStoredFlagsAndResetsMemoryFields) {
  Settings.Update([](TServerConfig& c) {
    c.UserPNo = 99;
    c.UserPoint = 99;
  });
  Row.Stored.UserID = "demo";
  Row.Stored.UserPass = "pw";
  Row.Stored.SaveID = 1;
  Row.Stored.SavePass = 1;
  Account->PressLogin();
  EXPECT_EQ(Log, (TLog{"dialog demo pw"}));
  // The settings are the row as read: fields it does not hold are 0.
  EXPECT_EQ(Settings.Snapshot().UserPNo, 0);
  EXPECT_EQ(Settings.Snapshot().UserPoint, 0);

  // An answer of the marker line only keeps those zeros.
  Backend.Login = OkAnswer(std::nullopt, std::nullopt);
  Dialog.Answer(kLoginNoSave, "demo", "pw");
  Executor.Settle();
  ASSERT_TRUE(Account->LoggedIn());
  EXPECT_EQ(Settings.Snapshot().UserPNo, 0);
  EXPECT_EQ(Settings.Snapshot().UserPoint, 0);
}

TEST_F(AccountFlowTest, SilentLoginSendsStoredValuesAsTheyAreAndDerivesTheChoice) {
  Settings.Update([](TServerConfig& c) {
    c.SaveID = 1;
    c.SavePass = 0;
  });
  Backend.Login = OkAnswer(7, 0);
  Account->LogIn(false, " demo", "pw ");
  Executor.Settle();
  ASSERT_TRUE(Account->LoggedIn());
  EXPECT_EQ(Dialog.Opened, 0);
  // No notice of its own: the start-up tells what it means.
  EXPECT_EQ(Log, (TLog{"login  demo pw ", "view session", "view share panel reload"}));
  EXPECT_EQ(Row.Saves, 1);  // code 101: the row is written
  EXPECT_EQ(Row.Stored.UserID, " demo");
}

TEST_F(AccountFlowTest, FailedLoginsChangeNothingAndTellAsTheModeSays) {
  struct TCase {
    const char* Name;
    bool Interactive;
    TLoginAnswer Answer;
    TLog Notices;
    bool Refused;
  };
  const TCase cases[] = {
      {"no answer, interactive",
       true,
       TLoginAnswer{},
       {"notice 에 러 | 서버접속이 원할하지 못합니다!"},
       false},
      {"no answer, silent", false, TLoginAnswer{}, {}, false},
      {"refused, interactive",
       true,
       RefusedAnswer(),
       {"notice 안 내 | 아이디 또는 패스워드를 확인해 주십시요!"},
       true},
      {"refused, silent",
       false,
       RefusedAnswer(),
       {"notice 안 내 | 아이디 또는 패스워드를 확인해 주십시요!"},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Backend.Login = c.Answer;
    Settings.Replace(TServerConfig{});
    Log.clear();
    int done = 0;
    Account->LogIn(c.Interactive, "demo", "pw", [&] { ++done; });
    if (c.Interactive) Dialog.Answer(kLoginSaveBoth, "demo", "pw");
    Executor.Settle();

    EXPECT_EQ(done, 1);
    EXPECT_FALSE(Account->LoggedIn());
    EXPECT_FALSE(Account->LoggingIn());
    EXPECT_EQ(Account->LoginRefused(), c.Refused);
    EXPECT_EQ(Row.Saves, 0);
    EXPECT_TRUE(Settings.Snapshot().UserID.empty());
    TLog notices;
    for (const auto& line : Log)
      if (line.rfind("notice", 0) == 0 || line.rfind("view", 0) == 0) notices.push_back(line);
    EXPECT_EQ(notices, c.Notices);
  }
}

TEST_F(AccountFlowTest, ACancelledDialogSendsNothing) {
  int done = 0;
  Account->LogIn(true, "demo", "pw", [&] { ++done; });
  Dialog.Answer(0, "demo", "pw");
  EXPECT_TRUE(Executor.Blocking.empty());
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(Account->LoggingIn());
  EXPECT_TRUE(Backend.Calls.empty());
  // The button works again afterwards.
  Account->PressLogin();
  EXPECT_EQ(Dialog.Opened, 2);
}

TEST_F(AccountFlowTest, ThePressAndASecondLoginWhileTheAnswerIsOutSendNothingMore) {
  Backend.Login = OkAnswer(7, 0);
  Account->PressLogin();
  Dialog.Answer(kLoginSaveId, "demo", "pw");
  ASSERT_EQ(Executor.Blocking.size(), 1u);

  Account->PressLogin();  // no second dialog
  EXPECT_EQ(Dialog.Opened, 1);
  int secondDone = 0;
  Account->LogIn(false, "other", "x", [&] { ++secondDone; });  // e.g. the start-up's
  EXPECT_EQ(Executor.Blocking.size(), 1u);
  EXPECT_EQ(secondDone, 0);

  Executor.Settle();
  EXPECT_EQ(secondDone, 1);  // ends with the first, which logged in
  EXPECT_TRUE(Account->LoggedIn());
  EXPECT_EQ(Backend.Calls, (TLog{"login demo pw"}));
}

TEST_F(AccountFlowTest, LogoutIsRefusedWhileListeningAndLocalOtherwise) {
  LogInSilently();
  Session.Started(Session.ShareStartTime(), Session.BoundPort());
  Listening = true;
  Account->PressLogin();
  EXPECT_TRUE(Account->LoggedIn());
  EXPECT_FALSE(Session.ShareStarted());  // cleared even so
  EXPECT_EQ(Log, (TLog{"notice 에 러 | 현재 서버가 동작중입니다! | 중지후 시도해 주십시요!"}));
  EXPECT_FALSE(Account->LogOut());

  Listening = false;
  Log.clear();
  EXPECT_TRUE(Account->LogOut());
  EXPECT_FALSE(Account->LoggedIn());
  EXPECT_EQ(Log, (TLog{"view session", "view logged out", "notice 안 내 | 로그아웃 되었습니다."}));
  const TServerConfig config = Settings.Snapshot();
  EXPECT_TRUE(config.UserID.empty());
  EXPECT_TRUE(config.UserPass.empty());
  EXPECT_EQ(config.UserPNo, -1);
  EXPECT_EQ(config.UserPoint, 0);
  EXPECT_EQ(Row.Saves, 0);                            // the stored row is left alone
  EXPECT_EQ(Backend.Calls, (TLog{"login demo pw"}));  // the backend is never told

  // Logged out already: nothing happens.
  Log.clear();
  EXPECT_TRUE(Account->LogOut());
  EXPECT_TRUE(Log.empty());
}

TEST_F(AccountFlowTest, AnAccountThatWentWhileTheRequestWasOutIsLeftAlone) {
  Backend.Login = OkAnswer(7, 0);
  int done = 0;
  Account->LogIn(false, "demo", "pw", [&] { ++done; });
  Account.reset();
  Executor.Settle();
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Log, (TLog{"login demo pw"}));  // the request went, nothing after it
}

TEST_F(AccountFlowTest, AnAccountThatWentWhileTheDialogWasOpenIsLeftAlone) {
  Account->LogIn(true, "demo", "pw");
  Account.reset();
  Dialog.Answer(kLoginSaveBoth, "demo", "pw");
  EXPECT_TRUE(Executor.Blocking.empty());
  EXPECT_EQ(Log, (TLog{"dialog demo pw"}));
}

}  // namespace
}  // namespace talvesso::test
