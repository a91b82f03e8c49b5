#include "agent/cli/agent_control_adapter.h"

#include <ctime>

#include "agent/cli/settings_rules.h"
#include "app/folder_updates.h"
#include "app/network_check_service.h"
#include "portmap/sharing_port_map.h"
#include "agent/log_prompts.h"
#include "app/account_texts.h"
#include "app/settings_row.h"
#include "app/sharing_session.h"
#include "app/sharing_texts.h"
#include "fileserver/file_server.h"
#include "store/local_databases.h"
#include "store/server_config.h"

namespace talvesso {

namespace {

constexpr auto kSampleEvery = std::chrono::seconds(2);

int LocalDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year * 400 + local.tm_yday;
}

}  // namespace

std::string ServiceStatusLine(const TControlStatus& s) {
  if (!s.LoggedIn) return "로그인 전";
  if (s.Sharing) {
    return "공유 중: 폴더 " + std::to_string(s.Folders) + ", 접속 " + std::to_string(s.Peers);
  }
  return "공유 중지: 폴더 " + std::to_string(s.Folders);
}

TAgentControlAdapter::TAgentControlAdapter(asio::io_context& loop, TAgentProgram& program)
    : Loop_(loop),
      Program_(program),
      Parts_(program.Parts()),
      Registry_(Parts_.RegistryFile),
      Editor_(Parts_.Settings, Parts_.SettingsRow, Registry_),
      FolderRegistry_(Parts_.Folders, Parts_.Databases),
      Timer_(loop) {
  // The port sharing holds now is the member's own, not taken.
  Editor_.SetListeningPort(
      [this] { return Parts_.Module.Listening() ? Parts_.Module.LocalPort() : 0; });
  Program_.OnViewChanged = [this] { Changed(); };
  Sample();
}

TAgentControlAdapter::~TAgentControlAdapter() {
  Program_.OnViewChanged = nullptr;
  Timer_.cancel();
}

TControlStatus TAgentControlAdapter::Status() const {
  const TServerConfig config = Parts_.Settings.Snapshot();
  TControlStatus s;
  s.LoggedIn = Parts_.Account.LoggedIn();
  s.Member = s.LoggedIn ? config.UserID : std::string();
  s.Points = s.LoggedIn ? config.UserPoint : 0;
  s.Sharing = Parts_.Module.Listening();
  s.Starting = Parts_.Command.Busy();
  s.Port = s.Sharing ? Parts_.Module.LocalPort() : config.Port;
  s.Peers = Parts_.Module.SessionCount();
  s.BytesToday = BytesToday_;
  s.BytesSent = BytesSent_;
  s.Downloads = Downloads_;
  s.RateBytesPerSecond = static_cast<uint64_t>(std::max(0, Parts_.Module.LastServerBps()));
  s.Folders = static_cast<int>(Parts_.Folders.size());
  // The last network check before sharing: whether the test server reached the port.
  if (s.Sharing) {
    const TNetworkCheckResults check = Parts_.NetworkCheck.Results();
    if (check.PortTestResult != 0) s.Reachability = check.PublicReachable ? "ok" : "unreachable";
  }
  // The router's forwarding (which protocol made it is the mapper's own business).
  if (!Editor_.UpnpAllowed()) {
    s.Forwarding = "off";
  } else if (s.Sharing) {
    s.Forwarding = Parts_.PortMap.Mapped() ? "mapped" : "none";
  }
  s.LastError = Parts_.Prompts.LastError();
  return s;
}

std::vector<TControlFolder> TAgentControlAdapter::Folders() const {
  std::vector<TControlFolder> list;
  for (const TFolderRecord& row : Parts_.Folders) list.push_back(ToControlFolder(row));
  return list;
}

std::vector<TControlTransfer> TAgentControlAdapter::Transfers() const {
  std::vector<TControlTransfer> list;
  for (const TTransferRowView& row : Parts_.Module.StatusRecords().Rows()) {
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
  return Editor_.Values();
}

std::vector<std::string> TAgentControlAdapter::RecentLog(size_t count) const {
  return Parts_.Prompts.Recent(count);
}

void TAgentControlAdapter::SetSetting(const std::string& key, const std::string& value,
                                      TDone done) {
  const TControlResult result = talvesso::SetSetting(Editor_, key, value);
  if (result.Ok) {
    Parts_.Prompts.Log("setting " + key + " changed through the control socket");
    Changed();
  }
  done(result);
}

void TAgentControlAdapter::FoldersChanged(TControlResult result, TDone done) {
  if (!result.Ok) return done(result);
  Parts_.Command.UpdateSharedRoots();
  Changed();
  // While sharing, the catalogue follows at once (the desktop program leaves it to the
  // member's next folder update); otherwise the start of sharing runs it.
  if (Parts_.Module.Listening() && !Parts_.FolderUpdate.Running()) {
    Parts_.FolderUpdate.Run(true, [](TUpdateResult) {});
    result.Message = "folder update: begins";
  }
  done(result);
}

void TAgentControlAdapter::AddFolder(const TControlFolder& folder, TDone done) {
  const TControlResult result = talvesso::AddFolder(FolderRegistry_, folder);
  if (result.Ok) Parts_.Prompts.Log("folder " + folder.Name + " added through the control socket");
  FoldersChanged(result, std::move(done));
}

void TAgentControlAdapter::ChangeFolder(const std::string& name, const TControlFolder& folder,
                                        TDone done) {
  const TControlResult result = talvesso::ChangeFolder(FolderRegistry_, name, folder);
  if (result.Ok) Parts_.Prompts.Log("folder " + name + " changed through the control socket");
  FoldersChanged(result, std::move(done));
}

void TAgentControlAdapter::RemoveFolder(const std::string& name, TDone done) {
  const TControlResult result = talvesso::RemoveFolder(FolderRegistry_, name);
  if (result.Ok) Parts_.Prompts.Log("folder " + name + " removed through the control socket");
  FoldersChanged(result, std::move(done));
}

void TAgentControlAdapter::StartSharing(TDone done) {
  if (Parts_.Module.Listening()) return done({true, "sharing already"});
  if (Parts_.Command.Busy()) return done({false, "a start or stop of sharing is under way"});
  if (!Parts_.Account.LoggedIn()) return done({false, "not logged in: talvesso-agent login ID"});
  Parts_.Prompts.Log("sharing starts through the control socket");
  Parts_.Command.PressStartStop([this, done = std::move(done)] {
    Changed();
    if (Parts_.Module.Listening()) return done({true, {}});
    const std::string why = Parts_.Prompts.LastError();
    done({false, why.empty() ? std::string("sharing did not start") : why});
  });
}

void TAgentControlAdapter::StopSharing(TDone done) {
  if (!Parts_.Module.Listening()) return done({true, "not sharing"});
  if (Parts_.Command.Busy()) return done({false, "a start or stop of sharing is under way"});
  Parts_.Prompts.Log("sharing stops through the control socket");
  // The member asked for it: the stop question the agent answers No by itself is a Yes here.
  Parts_.Prompts.AnswerOnce(sharing_text::kAskStop, true);
  Parts_.Command.PressStartStop([this, done = std::move(done)] {
    Changed();
    done(Parts_.Module.Listening() ? TControlResult{false, "sharing did not stop"}
                                   : TControlResult{true, {}});
  });
}

void TAgentControlAdapter::Reload(TDone done) {
  // The stored row again, with what only the running login knows kept; connected peers and
  // the listener stay (a new port or limit takes effect at the next start of sharing).
  const TServerConfig stored = Parts_.SettingsRow.Load();
  Parts_.Settings.Update([&](TServerConfig& c) {
    const TServerConfig running = c;
    c = stored;
    c.UserPNo = running.UserPNo;
    c.UserPoint = running.UserPoint;
    c.CostValue1 = running.CostValue1;
    c.CostValue2 = running.CostValue2;
    if (Parts_.Account.LoggedIn()) {
      c.UserID = running.UserID;
      c.UserPass = running.UserPass;
    }
  });
  FolderRegistry_.Load();
  Parts_.Command.UpdateSharedRoots();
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
    if (Parts_.Module.Listening()) return done({false, std::string(kServerRunning) + " " + kStopFirst});
    if (Parts_.Account.LoggingIn()) return done({false, "a login is under way"});
    // Stored as the login dialog stores it with both boxes ticked, automatic login on.
    Parts_.Settings.Update([](TServerConfig& c) { c.SaveID = c.SavePass = 1; });
    Parts_.Account.LogIn(false, id, password, [this, done = std::move(done)] {
      if (!Parts_.Account.LoggedIn()) {
        return done({false, Parts_.Account.LoginRefused() ? kCheckIdPassword : kNoConnection});
      }
      Parts_.Settings.Update([](TServerConfig& c) { c.AutoLogin = 1; });
      Parts_.SettingsRow.Save(Parts_.Settings.Snapshot());
      Changed();
      done({true, {}});
    });
  };
  extras.LogOut = [this](TDone done) {
    if (!Parts_.Account.LogOut()) return done({false, std::string(kServerRunning) + " " + kStopFirst});
    TServerConfig stored = Parts_.SettingsRow.Load();
    stored.UserPass.clear();
    stored.SavePass = 0;
    stored.AutoLogin = 0;
    Parts_.SettingsRow.Save(stored);
    Parts_.Settings.Update([](TServerConfig& c) {
      c.SavePass = 0;
      c.AutoLogin = 0;
    });
    Changed();
    done({true, {}});
  };
  return extras;
}

void TAgentControlAdapter::Sample() {
  const int day = LocalDay();
  if (day != Day_) {
    Day_ = day;
    BytesToday_ = 0;
  }
  std::map<uint64_t, int64_t> seen;
  for (const TTransferRowView& row : Parts_.Module.StatusRecords().Rows()) {
    const int64_t sent = std::max<int64_t>(0, row.Data.Position - row.Data.StartOffset);
    const auto before = SeenSent_.find(row.Id);
    const int64_t counted = before == SeenSent_.end() ? 0 : before->second;
    if (sent > counted) {
      BytesToday_ += static_cast<uint64_t>(sent - counted);
      BytesSent_ += static_cast<uint64_t>(sent - counted);
    }
    seen[row.Id] = std::max(sent, counted);
    if (row.Data.State == TTransferState::Complete && !Completed_[row.Id]) {
      Completed_[row.Id] = true;
      ++Downloads_;
    }
  }
  SeenSent_ = std::move(seen);
  // Forget rows the list no longer has.
  for (auto it = Completed_.begin(); it != Completed_.end();)
    it = SeenSent_.count(it->first) ? std::next(it) : Completed_.erase(it);
  const std::string line = ServiceStatusLine(Status());
  if (line != LastLine_) {
    LastLine_ = line;
    if (OnStatusLine) OnStatusLine(line);
    if (Listener_) Listener_();
  }
  Timer_.expires_after(kSampleEvery);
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
  if (Listener_) Listener_();
}

}  // namespace talvesso
