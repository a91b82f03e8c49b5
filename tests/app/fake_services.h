// Stand-ins for the sharing flows' outside world: a backend that records its calls in order
// and answers from fields, a file server whose state a test sets, and a window that records
// what it was told.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/backend_client.h"
#include "app/folder_updates.h"
#include "app/network_check_service.h"
#include "app/port_map.h"
#include "app/prompts.h"
#include "app/sharing_command.h"
#include "app/share_timers.h"
#include "app/sharing_server.h"

namespace talvesso::test {

// Each override hands a line naming the call and its arguments to Record, then answers from the
// field that stands for it, so a test sets Newest, Login, Points or Cost before the flow calls and
// reads Calls afterwards.
class TRecordingBackend : public TBackendClient {
 public:
  int32_t QueryServerVersion() override {
    Record("version");
    return Newest;
  }
  TLoginAnswer LogIn(const std::string& id, const std::string& password) override {
    Record("login " + id + " " + password);
    return Login;
  }
  int32_t QueryPoints(const std::string& userId) override {
    Record("points " + userId);
    return Points;
  }
  // Every call also goes to `Log` when set (one record of backend calls and prompts in order).
  void SendWatchdog(int32_t userPNo, int32_t serverBps) override {
    Record("watchdog " + std::to_string(userPNo) + " " + std::to_string(serverBps));
  }
  // The store callback runs with Cost before QueryCost returns, so the caller holds the values as
  // soon as the call is back.
  void QueryCost(const std::function<void(const TCostValues&)>& store) override {
    Record("cost");
    store(Cost);
  }
  // On and off lines start with "status 1" or "status 0", so a test compares one string, e.g. user
  // 7, port 8080 and name "a" give "status 1 7 8080 a".
  void SetServerStatusOn(int32_t userPNo, int32_t port, const std::string& name) override {
    Record("status 1 " + std::to_string(userPNo) + " " + std::to_string(port) + " " + name);
  }
  void SetServerStatusOff(int32_t userPNo, int32_t port) override {
    Record("status 0 " + std::to_string(userPNo) + " " + std::to_string(port));
  }

  // Calls gets every line; the shared log gets it only while Log points somewhere, and that vector
  // must outlive the backend's calls.
  void Record(const std::string& call) {
    Calls.push_back(call);
    if (Log) Log->push_back(call);
  }

  int32_t Newest = 0;
  TLoginAnswer Login;  // empty: no answer
  int32_t Points = 0;
  TCostValues Cost;
  std::vector<std::string> Calls;
  // Null by default, so only Calls is kept until a test points this at its common log.
  std::vector<std::string>* Log = nullptr;
};

// The getters return the fields as a test set them; the methods that change state count or set
// fields for the test to check.
class TFakeServer : public TSharingServer {
 public:
  bool Listening() const override { return IsListening; }
  int32_t LastServerBps() const override { return Bps; }
  int ActiveTransferCount() const override { return Active; }
  int TransferRowCount() const override { return Rows; }
  void ClearTransferRows() override {
    Rows = 0;
    ++RowsCleared;
  }
  void RemoveFinishedTransfers() override { ++FinishedRemoved; }
  // maxConn is ignored; with ListenerStarts false the call fails and leaves IsListening and
  // ListenPort as they were.
  TListenResult StartListener(int32_t port, int32_t maxConn) override {
    if (!ListenerStarts) return TListenResult::Failed;
    IsListening = true;
    ListenPort = port;
    return TListenResult::Started;
  }
  bool StopListener() override {
    IsListening = false;
    return true;
  }
  void ClearSessions() override { ++SessionsCleared; }
  void SetSharedRoots(std::vector<std::string> roots) override { Roots = std::move(roots); }
  // With PortAnswer 0, port 8080 comes back as 8080; with 9000, 9000 comes back and error is
  // untouched; with -1, -1 comes back and error reads "port trouble" when a string was given.
  int32_t CheckPort(int32_t port, std::string* error) override {
    if (PortAnswer < 0 && error) *error = "port trouble";
    return PortAnswer == 0 ? port : PortAnswer;
  }

  bool IsListening = false;
  int32_t Bps = 0;
  int Active = 0;
  bool ListenerStarts = true;
  int32_t ListenPort = 0;
  int32_t PortAnswer = 0;  // 0: the port asked for is free; else the answer itself
  int SessionsCleared = 0;
  int Rows = 0;
  int RowsCleared = 0;
  int FinishedRemoved = 0;
  std::vector<std::string> Roots;
};

// Folder updates that end when the test says so.
class TFakeRefresh : public TFolderUpdates {
 public:
  // Busy while either run's callback is held or Other is set, so a flow sees the refresher running
  // until the test calls Finish or FinishUpdate.
  bool Running() const override { return static_cast<bool>(Pending) || static_cast<bool>(PendingUpdate) || Other; }
  void RunQuiet(std::function<void()> done) override {
    ++Runs;
    Pending = std::move(done);
  }
  void RunFolderUpdate(std::function<void(TUpdateResult)> done) override {
    ++Updates;
    PendingUpdate = std::move(done);
  }
  // The callback is taken out and cleared before it runs, so it may start a new update without
  // that one being wiped; with nothing pending this does nothing.
  void FinishUpdate(TUpdateResult result) {
    auto done = std::move(PendingUpdate);
    PendingUpdate = nullptr;
    if (done) done(result);
  }
  int Updates = 0;
  std::function<void(TUpdateResult)> PendingUpdate;
  // Same order as FinishUpdate: clear first, then call, so a quiet run started from inside the
  // callback stays pending.
  void Finish() {
    auto done = std::move(Pending);
    Pending = nullptr;
    if (done) done();
  }

  int Runs = 0;
  bool Other = false;  // a member's folder update runs
  std::function<void()> Pending;
};

class TRecordingTimersView : public TShareTimersView {
 public:
  // Every shown value is kept in order, so a test reads the whole countdown.
  void ShowShareClock(int32_t seconds) override { Clock.push_back(seconds); }
  void ShowPoints() override { ++PointsShown; }
  void TransferRowsChanged() override { ++RowsChanged; }

  std::vector<int32_t> Clock;
  int PointsShown = 0;
  int Rows = 0;
  int RowsChanged = 0;
};

// Prompts that log in order, keep a box open until the test closes it, and answer questions
// from a queue (No when it is empty) when the test lets them.
class TLogPrompts : public TPrompts {
 public:
  explicit TLogPrompts(std::vector<std::string>& log) : Log(log) {}
  void ShowNotice(const std::string& title, const std::string& line1,
                  const std::string& line2) override {
    // An empty second line drops its separator, e.g. ("안 내", "done", "") logs "notice 안 내 | done".
    Log.push_back("notice " + title + " | " + line1 + (line2.empty() ? "" : " | " + line2));
  }
  void ShowMessage(TMessageKind, const std::string& caption, const std::string& text) override {
    Log.push_back("message " + caption + " | " + text);
  }
  // Logs like the plain message, then queues the closed callback to run when the test closes this
  // box.
  void ShowMessage(TMessageKind kind, const std::string& caption, const std::string& text,
                   std::function<void()> closed) override {
    ShowMessage(kind, caption, text);
    Open.push_back([closed] { closed(); });
  }
  void Ask(TMessageKind, const std::string& caption, const std::string& text,
           std::function<void(bool)> answered) override {
    Log.push_back("ask " + caption + " | " + text);
    // The answer is drawn when the box closes, not when it is asked, so Answers may be filled
    // after Ask and before CloseAll; the capture of this means the prompts must outlive open
    // boxes.
    Open.push_back([this, answered] { answered(NextAnswer()); });
  }
  // The member closes the oldest open box (or answers it).
  bool CloseOldest() {
    if (Open.empty()) return false;
    auto close = std::move(Open.front());
    Open.pop_front();
    close();
    return true;
  }
  // Runs until the queue is empty, which includes boxes opened by callbacks of the boxes it
  // closes.
  void CloseAll() {
    while (CloseOldest()) {
    }
  }

  std::vector<std::string>& Log;
  std::deque<bool> Answers;
  std::deque<std::function<void()>> Open;

 private:
  // An empty queue answers false, the No of a member who closes the question.
  bool NextAnswer() {
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

// Run counts itself, keeps the port text and returns Outcome; Results returns Answers whether or
// not Run was called.
class TFakeCheck : public TNetworkCheckService {
 public:
  TNetworkCheckOutcome Run(const std::string& portText) override {
    ++Runs;
    PortText = portText;
    return Outcome;
  }
  TNetworkCheckResults Results() const override { return Answers; }

  TNetworkCheckOutcome Outcome;
  TNetworkCheckResults Answers;
  int Runs = 0;
  std::string PortText;
};

class TRecordingCommandView : public TSharingCommandView {
 public:
  explicit TRecordingCommandView(std::vector<std::string>& log) : Log(log) {}
  void ShowTransferPanel() override { Log.push_back("view transfer panel"); }
  void UpdateSessionView() override { Log.push_back("view session"); }
  // Busy keeps the last state for checks that do not read the log.
  void SetSharingBusy(bool busy) override {
    Busy = busy;
    Log.push_back(busy ? "view busy" : "view idle");
  }
  void EditServerSettings(std::function<void()> closed) override {
    Log.push_back("view settings dialog");
    // The settings dialog closes before this returns, so the flow goes on at once.
    closed();
  }
  void TransferRowsChanged() override { Log.push_back("view rows changed"); }

  std::vector<std::string>& Log;
  bool Busy = false;
};

// A router that logs its calls with the rest.
class TLogPortMap : public TPortMap {
 public:
  explicit TLogPortMap(std::vector<std::string>& log) : Log(log) {}
  // Router lines go into the shared log, so their order against prompts and backend calls can be
  // checked; UnreachableReason returns Reason, empty unless a test sets it.
  void Open(int32_t port) override { Log.push_back("router open " + std::to_string(port)); }
  void Close() override { Log.push_back("router close"); }
  std::string UnreachableReason() const override { return Reason; }

  std::vector<std::string>& Log;
  std::string Reason;
};

}  // namespace talvesso::test
