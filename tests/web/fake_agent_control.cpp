/*
 * Keeps an agent's status, shared folders, transfers, settings and log in memory behind one mutex,
 * so a server thread and the test thread can read and change them together. Each changing call
 * takes the lock, checks and applies the change, releases the lock, then calls Notify on success
 * and finally hands the result to done on the calling thread. Notify reaches the single change
 * listener either at once or through the asio loop given to the constructor; the test-side
 * PutTransfer and SetStatus notify the same way.
 */
#include "web/fake_agent_control.h"

#include <algorithm>
#include <asio/post.hpp>

namespace talvesso {

TFakeAgentControl::TFakeAgentControl(asio::io_context* loop) : Loop_(loop) {
  Status_.Member = "demo";
  Status_.LoggedIn = true;
  Status_.Points = 12500;
  Status_.Port = 4100;
  Status_.Reachability = "ok";
  Status_.ReachabilityCheckedAt = 1'797'150'062;
  Status_.ReachabilityPort = 4100;
  Status_.Forwarding = "upnp";
  Status_.ForwardingPort = 4100;
  Folders_.push_back({"영화", "/srv/share/movies", true, false, true, 5'368'709'120});
  Folders_.push_back({"음악", "/srv/share/music", false, false, true, 734'003'200});
  // Kept equal to the two folders above; AddFolder and RemoveFolder recount it from Folders_.
  Status_.Folders = 2;
  // These keys are the only ones SetSetting accepts; any other key is refused.
  Settings_ = {{"name", "거실 서버"}, {"port", "4100"},     {"max-connections", "20"},
               {"auto-login", "1"},      {"auto-share", "1"}, {"upnp", "1"},
               {"upload-limit", "0"},    {"upload-auto", "1"}, {"web-port", "4180"}};
  Log_ = {"12:00:01 로그인했습니다: demo", "12:00:02 공유 폴더 2개를 읽었습니다",
          "12:00:03 공유를 시작할 준비가 되었습니다"};
}

TControlStatus TFakeAgentControl::Status() const {
  std::lock_guard lock(Mutex_);
  return Status_;
}
std::vector<TControlFolder> TFakeAgentControl::Folders() const {
  std::lock_guard lock(Mutex_);
  return Folders_;
}
std::vector<TControlTransfer> TFakeAgentControl::Transfers() const {
  std::lock_guard lock(Mutex_);
  return Transfers_;
}
std::map<std::string, std::string> TFakeAgentControl::Settings() const {
  std::lock_guard lock(Mutex_);
  return Settings_;
}
// Returns the last count entries, oldest first: with 3 entries, count 2 gives entries 1 and 2,
// count 0 gives none, and any count of 3 or more gives all.
std::vector<std::string> TFakeAgentControl::RecentLog(size_t count) const {
  std::lock_guard lock(Mutex_);
  size_t from = Log_.size() > count ? Log_.size() - count : 0;
  return {Log_.begin() + static_cast<long>(from), Log_.end()};
}

void TFakeAgentControl::SetSetting(const std::string& key, const std::string& value, TDone done) {
  TControlResult result;
  {
    std::lock_guard lock(Mutex_);
    // Counted before checking, so refused calls count too.
    ++Calls_;
    if (!Settings_.count(key)) {
      result = {false, "알 수 없는 설정입니다: " + key};
    } else if (key == "port" && (value.empty() || std::stoi("0" + value) < 1 || std::stoi("0" + value) > 65535)) {
      result = {false, "포트는 1에서 65535 사이여야 합니다."};
    } else {
      Settings_[key] = value;
      Log_.push_back("설정을 바꿨습니다: " + key);
    }
  }
  // done runs after the lock is released, so it may call back into this object.
  if (result.Ok) Notify();
  done(result);
}

void TFakeAgentControl::AddFolder(const TControlFolder& folder, TDone done) {
  TControlResult result;
  {
    std::lock_guard lock(Mutex_);
    ++Calls_;
    bool taken = std::any_of(Folders_.begin(), Folders_.end(), [&](const auto& f) { return f.Name == folder.Name; });
    if (taken) {
      result = {false, "같은 이름의 공유 폴더가 이미 있습니다."};
    } else {
      Folders_.push_back(folder);
      Status_.Folders = static_cast<int>(Folders_.size());
      Log_.push_back("공유 폴더를 추가했습니다: " + folder.Name);
    }
  }
  if (result.Ok) Notify();
  done(result);
}

void TFakeAgentControl::ChangeFolder(const std::string& name, const TControlFolder& folder, TDone done) {
  TControlResult result{false, "없는 공유 폴더입니다."};
  {
    std::lock_guard lock(Mutex_);
    ++Calls_;
    // Every folder with the given name is replaced, name included; the result is success if at
    // least one matched.
    for (auto& f : Folders_) {
      if (f.Name == name) {
        f = folder;
        result = {};
      }
    }
  }
  if (result.Ok) Notify();
  done(result);
}

void TFakeAgentControl::RemoveFolder(const std::string& name, TDone done) {
  TControlResult result{false, "없는 공유 폴더입니다."};
  {
    std::lock_guard lock(Mutex_);
    ++Calls_;
    // Only the first folder with the name is removed.
    auto it = std::find_if(Folders_.begin(), Folders_.end(), [&](const auto& f) { return f.Name == name; });
    if (it != Folders_.end()) {
      Folders_.erase(it);
      Status_.Folders = static_cast<int>(Folders_.size());
      result = {};
    }
  }
  if (result.Ok) Notify();
  done(result);
}

void TFakeAgentControl::StartSharing(TDone done) {
  {
    std::lock_guard lock(Mutex_);
    ++Calls_;
    Status_.Sharing = true;
    Log_.push_back("서버를 시작했습니다 (포트 " + std::to_string(Status_.Port) + ")");
  }
  Notify();
  done({});
}

void TFakeAgentControl::StopSharing(TDone done) {
  {
    std::lock_guard lock(Mutex_);
    ++Calls_;
    Status_.Sharing = false;
    // Stopping zeroes the peer count but keeps Transfers_; the next PutTransfer recounts peers
    // from the list.
    Status_.Peers = 0;
    Log_.push_back("서버를 멈췄습니다");
  }
  Notify();
  done({});
}

// Changes nothing and is not counted in Calls.
void TFakeAgentControl::Reload(TDone done) { done({}); }

void TFakeAgentControl::SetChangeListener(std::function<void()> changed) {
  std::lock_guard lock(Mutex_);
  Listener_ = std::move(changed);
}

void TFakeAgentControl::PutTransfer(const TControlTransfer& transfer) {
  {
    std::lock_guard lock(Mutex_);
    auto it = std::find_if(Transfers_.begin(), Transfers_.end(), [&](const auto& t) { return t.Id == transfer.Id; });
    // A new transfer goes to the front of the list; a known Id is updated in place.
    if (it == Transfers_.end()) Transfers_.insert(Transfers_.begin(), transfer);
    else *it = transfer;
    Status_.Peers = static_cast<int>(Transfers_.size());
  }
  Notify();
}

void TFakeAgentControl::SetStatus(const TControlStatus& status) {
  {
    std::lock_guard lock(Mutex_);
    // Replaces the whole status, the folder count included, as given.
    Status_ = status;
  }
  Notify();
}

int TFakeAgentControl::Calls() const {
  std::lock_guard lock(Mutex_);
  return Calls_;
}

bool TFakeAgentControl::HasListener() const {
  std::lock_guard lock(Mutex_);
  return static_cast<bool>(Listener_);
}

void TFakeAgentControl::Notify() {
  // The listener is copied under the lock and called outside it, so it can call the getters
  // without blocking on the mutex, which is not recursive.
  auto fire = [this] {
    std::function<void()> listener;
    {
      std::lock_guard lock(Mutex_);
      listener = Listener_;
    }
    if (listener) listener();
  };
  // The posted handler captures this, so the object must outlive the loop's pending work.
  if (Loop_) asio::post(*Loop_, fire);
  else fire();
}

}  // namespace talvesso
