/*
 * Serves the command line and the web page as their control interface over a running agent. Reads
 * build a status, folder, transfer and settings view from the application's file server, account,
 * timers, editor and network reports. Writes go through the settings and folder helpers, the
 * sharing start/stop command and the account. Each change ends in Changed, which recomputes the
 * one-line service status. A two-second timer repeats the same check through Sample, and both
 * update LastLine_ and tell OnStatusLine and the listener.
 */
#include "agent/cli/agent_control_adapter.h"

#include <ctime>

#include "agent/cli/settings_rules.h"
#include "app/folder_updates.h"
#include "app/settings_editor.h"
#include "agent/log_prompts.h"
#include "app/account_texts.h"
#include "app/settings_row.h"
#include "app/sharing_session.h"
#include "app/sharing_texts.h"
#include "fileserver/file_server.h"
#include "platform/clock.h"

namespace talvesso {

namespace {

// Period of Sample's status polling, which also moves the daily byte count to a new day.
constexpr auto kSampleEvery = std::chrono::seconds(2);

// Gives each local day its own number, because tm_yday stays below 400: tm_year 5 and tm_yday 10
// give 2010, and day 0 of the next year gives 2400. The result is only ever compared for equality.
int LocalDay() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  return local.tm_year * 400 + local.tm_yday;
}

}  // namespace

// The peer count appears only while sharing; a logged-out agent gets the short line whatever its
// other state.
std::string ServiceStatusLine(const TControlStatus& s) {
  if (!s.LoggedIn) return "로그인 전";
  if (s.Sharing) {
    return "공유 중: 폴더 " + std::to_string(s.Folders) + ", 접속 " + std::to_string(s.Peers);
  }
  return "공유 중지: 폴더 " + std::to_string(s.Folders);
}

// Needs a program whose Start succeeded, since Parts dereferences the application.
TAgentControlAdapter::TAgentControlAdapter(asio::io_context& loop, TAgentProgram& program)
    : Loop_(loop),
      Program_(program),
      Parts_(program.Parts()),
      App_(Parts_.App),
      Row_(App_.Databases()),
      Timer_(loop) {
  // Replaces any earlier handler; the destructor clears it so the program never calls a destroyed
  // adapter.
  Program_.OnViewChanged = [this] { Changed(); };
  // These baselines make BytesSent and Downloads in Status count from the adapter's creation, and
  // the daily count start from the same point.
  StartBytes_ = DayStartBytes_ = App_.FileServer().BytesSent();
  StartDownloads_ = App_.FileServer().DownloadsCompleted();
  Day_ = LocalDay();
  // The first sample reports the line at once and arms the timer that keeps sampling.
  Sample();
}

TAgentControlAdapter::~TAgentControlAdapter() {
  Program_.OnViewChanged = nullptr;
  // The cancelled wait completes with an error, so its handler does not call Sample again.
  Timer_.cancel();
}

TControlStatus TAgentControlAdapter::Status() const {
  const TServerConfig config = App_.SettingsRecord().Snapshot();
  TControlStatus s;
  s.LoggedIn = App_.Account().LoggedIn();
  s.Member = s.LoggedIn ? config.UserID : std::string();
  s.Points = s.LoggedIn ? config.UserPoint : 0;
  s.Sharing = App_.FileServer().Listening();
  s.Starting = App_.Sharing().Busy();
  // The bound port while listening; otherwise the configured one that the next start will use.
  s.Port = s.Sharing ? App_.FileServer().LocalPort() : config.Port;
  s.Peers = App_.FileServer().SessionCount();
  s.BytesToday = BytesToday();
  s.BytesSent = App_.FileServer().BytesSent() - StartBytes_;
  s.Downloads = App_.FileServer().DownloadsCompleted() - StartDownloads_;
  s.ReportsPending = App_.FileServer().ReportsUnderWay();
  s.Heartbeats = App_.Timers().HeartbeatsSent();
  s.LastHeartbeatAgeSeconds = App_.Timers().SecondsSinceHeartbeat();
  // The rate now: the transfers sending at this moment (the server's own figure keeps the last
  // positive total, for the heartbeat).
  for (const TTransferRowView& row : App_.FileServer().StatusRecords().Rows()) {
    // Only rows sending now with a positive speed count, so finished or stalled transfers add
    // nothing to the current rate.
    if (row.Data.State == TTransferState::Sending && row.Data.Speed > 0)
      s.RateBytesPerSecond += static_cast<uint64_t>(row.Data.Speed);
  }
  s.UploadLimitKBps = App_.Editor().UploadLimitKBps();
  // A negative share time is clamped to 0 before the unsigned cast.
  s.ShareSeconds = static_cast<uint32_t>(std::max(0, App_.Timers().ShareSeconds()));
  s.Folders = static_cast<int>(App_.Folders().size());

  const TReachabilityReport reach = App_.LastNetworkCheck();
  // An unchecked network leaves every reachability field at its default.
  if (reach.State != TReachabilityReport::TState::NotChecked) {
    const bool ok = reach.State == TReachabilityReport::TState::Reachable;
    s.Reachability = ok ? "ok" : "unreachable";
    s.ReachabilityCheckedAt =
        std::chrono::duration_cast<std::chrono::seconds>(reach.At.time_since_epoch()).count();
    s.ReachabilityPort = reach.Port;
    s.ReachabilityProblem = reach.Problem;
  }
  const TForwardingReport forwarding = App_.PortForwarding();
  switch (forwarding.State) {
    case TForwardingReport::TState::Mapped:
      // Any mapping method other than the exact string "NAT-PMP" is reported as "upnp".
      s.Forwarding = forwarding.Method == "NAT-PMP" ? "nat-pmp" : "upnp";
      s.ForwardingPort = forwarding.ExternalPort;
      break;
    case TForwardingReport::TState::Failed:
      s.Forwarding = "failed";
      s.ForwardingProblem = forwarding.Problem;
      break;
    case TForwardingReport::TState::Off:
      s.Forwarding = "off";
      break;
    case TForwardingReport::TState::NotAsked:
      // Not asked yet: the member's choice tells what the next start does.
      if (!App_.Editor().UpnpAllowed()) s.Forwarding = "off";
      break;
  }
  s.LastError = Parts_.Prompts.LastError();
  return s;
}

std::vector<TControlFolder> TAgentControlAdapter::Folders() const {
  std::vector<TControlFolder> list;
  for (const TFolderRecord& row : App_.Folders()) list.push_back(ToControlFolder(row));
  return list;
}

std::vector<TControlTransfer> TAgentControlAdapter::Transfers() const {
  std::vector<TControlTransfer> list;
  for (const TTransferRowView& row : App_.FileServer().StatusRecords().Rows()) {
    // Sent counts only this transfer's bytes: a resume from offset 1000 now at position 5000 shows
    // 4000. A negative speed shows as 0.
    list.push_back({.Id = row.Id,
                    .State = static_cast<int>(row.Data.State),
                    .Peer = row.Data.PeerUserId,
                    .File = row.Data.FilePath,
                    .Size = row.Data.FileSize,
                    .Sent = row.Data.Position - row.Data.StartOffset,
                    .RateBytesPerSecond = static_cast<uint64_t>(std::max(0, row.Data.Speed))});
  }
  return list;
}

std::map<std::string, std::string> TAgentControlAdapter::Settings() const {
  return App_.Editor().Values();
}

std::vector<std::string> TAgentControlAdapter::RecentLog(size_t count) const {
  return Parts_.Prompts.Recent(count);
}

void TAgentControlAdapter::SetSetting(const std::string& key, const std::string& value,
                                      TDone done) {
  // Qualified so the free helper is called, not this member of the same name; the Add, Change and
  // Remove folder calls below do the same.
  const TControlResult result = talvesso::SetSetting(App_.Editor(), key, value);
  if (result.Ok) {
    Parts_.Prompts.Log("setting " + key + " changed from the command line or the page");
    // A refused value changes nothing and notifies no one, but done always gets the result.
    Changed();
  }
  done(result);
}

void TAgentControlAdapter::FoldersChanged(TControlResult result, TDone done) {
  // A failed edit skips the shared-root refresh and the catalogue update and returns the helper's
  // result as is.
  if (!result.Ok) return done(result);
  App_.Sharing().UpdateSharedRoots();
  Changed();
  // While sharing, the catalogue follows at once (the desktop program leaves it to the
  // member's next folder update); otherwise the start of sharing runs it.
  if (App_.FileServer().Listening() && !App_.FolderUpdate().Running()) {
    App_.FolderUpdate().Run(true, [](TUpdateResult) {});
    result.Message = "folder update: begins";
  }
  done(result);
}

void TAgentControlAdapter::AddFolder(const TControlFolder& folder, TDone done) {
  const TControlResult result = talvesso::AddFolder(App_.FolderRegistry(), folder);
  if (result.Ok) Parts_.Prompts.Log("folder " + folder.Name + " added from the command line or the page");
  FoldersChanged(result, std::move(done));
}

void TAgentControlAdapter::ChangeFolder(const std::string& name, const TControlFolder& folder,
                                        TDone done) {
  const TControlResult result = talvesso::ChangeFolder(App_.FolderRegistry(), name, folder);
  if (result.Ok) Parts_.Prompts.Log("folder " + name + " changed from the command line or the page");
  FoldersChanged(result, std::move(done));
}

void TAgentControlAdapter::RemoveFolder(const std::string& name, TDone done) {
  const TControlResult result = talvesso::RemoveFolder(App_.FolderRegistry(), name);
  if (result.Ok) Parts_.Prompts.Log("folder " + name + " removed from the command line or the page");
  FoldersChanged(result, std::move(done));
}

void TAgentControlAdapter::StartSharing(TDone done) {
  // Already sharing counts as success; a pending start or stop and a missing login are refused
  // before anything is pressed.
  if (App_.FileServer().Listening()) return done({true, "sharing already"});
  if (App_.Sharing().Busy()) return done({false, "a start or stop of sharing is under way"});
  if (!App_.Account().LoggedIn()) return done({false, "not logged in: talvesso-agent login ID"});
  Parts_.Prompts.Log("sharing starts from the command line or the page");
  // A refused start says why in a message box (the network check's refusals are information
  // boxes, not errors): the last one shown during this press is the answer.
  const uint64_t shownBefore = Parts_.Prompts.MessagesShown();
  App_.Sharing().PressStartStop([this, shownBefore, done = std::move(done)] {
    Changed();
    if (App_.FileServer().Listening()) return done({true, {}});
    std::string why = Parts_.Prompts.MessagesShown() != shownBefore ? Parts_.Prompts.LastMessage()
                                                                    : Parts_.Prompts.LastError();
    done({false, why.empty() ? std::string("sharing did not start") : why});
  });
}

void TAgentControlAdapter::StopSharing(TDone done) {
  if (!App_.FileServer().Listening()) return done({true, "not sharing"});
  if (App_.Sharing().Busy()) return done({false, "a start or stop of sharing is under way"});
  Parts_.Prompts.Log("sharing stops from the command line or the page");
  // The member asked for it: the stop question the agent answers No by itself is a Yes here.
  Parts_.Prompts.AnswerOnce(sharing_text::kAskStop, true);
  App_.Sharing().PressStartStop([this, done = std::move(done)] {
    Changed();
    done(App_.FileServer().Listening() ? TControlResult{false, "sharing did not stop"}
                                   : TControlResult{true, {}});
  });
}

void TAgentControlAdapter::Reload(TDone done) {
  // The stored row again, with what only the running login knows kept; connected peers and
  // the listener stay (a new port or limit takes effect at the next start of sharing).
  const TServerConfig stored = Row_.Load();
  App_.SettingsRecord().Update([&](TServerConfig& c) {
    const TServerConfig running = c;
    c = stored;
    c.UserPNo = running.UserPNo;
    c.UserPoint = running.UserPoint;
    c.CostValue1 = running.CostValue1;
    c.CostValue2 = running.CostValue2;
    // ID and password are kept only while logged in; a logged-out agent takes whatever the row now
    // holds.
    if (App_.Account().LoggedIn()) {
      c.UserID = running.UserID;
      c.UserPass = running.UserPass;
    }
  });
  // Folders are read again and the shared roots follow, so the listener serves the new set without
  // restarting.
  App_.FolderRegistry().Load();
  App_.Sharing().UpdateSharedRoots();
  Parts_.Prompts.Log("settings read again");
  Changed();
  done({true, {}});
}

void TAgentControlAdapter::SetChangeListener(std::function<void()> changed) {
  Listener_ = std::move(changed);
}

TControlExtras TAgentControlAdapter::Extras() {
  TControlExtras extras;
  extras.LogIn = [this](const std::string& id, const std::string& password, TDone done) {
    // Logging in is refused while sharing or while another login is under way.
    if (App_.FileServer().Listening()) return done({false, std::string(kServerRunning) + " " + kStopFirst});
    if (App_.Account().LoggingIn()) return done({false, "a login is under way"});
    // Stored as the login dialog stores it with both boxes ticked, automatic login on.
    App_.SettingsRecord().Update([](TServerConfig& c) { c.SaveID = c.SavePass = 1; });
    // The save flags are set before the attempt. Only a successful login turns on automatic login
    // and writes the snapshot to the row; a refusal and a lost connection get different messages.
    App_.Account().LogIn(false, id, password, [this, done = std::move(done)] {
      if (!App_.Account().LoggedIn()) {
        return done({false, App_.Account().LoginRefused() ? kCheckIdPassword : kNoConnection});
      }
      App_.SettingsRecord().Update([](TServerConfig& c) { c.AutoLogin = 1; });
      Row_.Save(App_.SettingsRecord().Snapshot());
      Changed();
      done({true, {}});
    });
  };
  extras.LogOut = [this](TDone done) {
    // A refused logout (while sharing) leaves the stored row untouched.
    if (!App_.Account().LogOut()) return done({false, std::string(kServerRunning) + " " + kStopFirst});
    TServerConfig stored = Row_.Load();
    // Both the stored row and the running record drop the saved password and automatic login, so
    // the next start does not log in by itself.
    stored.UserPass.clear();
    stored.SavePass = 0;
    stored.AutoLogin = 0;
    Row_.Save(stored);
    App_.SettingsRecord().Update([](TServerConfig& c) {
      c.SavePass = 0;
      c.AutoLogin = 0;
    });
    Changed();
    done({true, {}});
  };
  return extras;
}

// Const, yet it moves Day_ and DayStartBytes_: the first read on a new day takes the current total
// as that day's zero.
uint64_t TAgentControlAdapter::BytesToday() const {
  const uint64_t total = App_.FileServer().BytesSent();
  const int day = LocalDay();
  if (day != Day_) {
    // The first read of a new day (the sampler reads every two seconds) starts its count.
    Day_ = day;
    DayStartBytes_ = total;
  }
  return total - DayStartBytes_;
}

void TAgentControlAdapter::Sample() {
  // Run even when the line does not change, so the two-second sampler keeps the daily baseline
  // current without any other reader.
  BytesToday();
  const std::string line = ServiceStatusLine(Status());
  // The sampler tells the listener only when the line changed, unlike Changed.
  if (line != LastLine_) {
    LastLine_ = line;
    if (OnStatusLine) OnStatusLine(line);
    if (Listener_) Listener_();
  }
  Timer_.expires_after(kSampleEvery);
  // Captures this; the destructor's cancel gives a non-zero error, so the chain stops there.
  Timer_.async_wait([this](std::error_code error) {
    if (!error) Sample();
  });
}

void TAgentControlAdapter::Changed() {
  const std::string line = ServiceStatusLine(Status());
  if (line != LastLine_) {
    LastLine_ = line;
    if (OnStatusLine) OnStatusLine(line);
  }
  // The listener is told on every change, even with the same line, since folders, settings or
  // transfers it shows may have changed.
  if (Listener_) Listener_();
}

}  // namespace talvesso
