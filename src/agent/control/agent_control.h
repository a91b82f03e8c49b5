// What the agent's control surfaces (the command line through the control socket, the local
// web page and its API) may read and do while the agent runs. The agent implements it over
// the application; every call comes on the agent's loop thread and every answer goes back
// through a callback on that thread (a start of sharing or a login takes a while).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talvesso {

// A snapshot of the agent for `status` and the page's header.
struct TControlStatus {
  std::string Member;         // the logged-in member's ID; empty when logged out
  bool LoggedIn = false;
  int64_t Points = 0;
  bool Sharing = false;
  bool Starting = false;      // a start or stop of sharing is under way
  int Port = 0;               // the bound port while sharing, else the stored one
  // The last network check: "ok", "unreachable", "" not checked yet; when it ended (Unix
  // seconds, 0: never), the port checked and, when unreachable, why (one line).
  std::string Reachability;
  int64_t ReachabilityCheckedAt = 0;
  int ReachabilityPort = 0;
  std::string ReachabilityProblem;
  // The router's forwarding: "upnp" or "nat-pmp" (mapped, on ForwardingPort outside),
  // "failed" (ForwardingProblem says why), "off" (the member turned it off), "" not asked.
  std::string Forwarding;
  int ForwardingPort = 0;
  std::string ForwardingProblem;
  int Peers = 0;              // connections now
  uint64_t BytesToday = 0;    // file bytes sent since local midnight
  uint64_t RateBytesPerSecond = 0;
  uint32_t UploadLimitKBps = 0;  // 0: none
  int Folders = 0;            // registered folders
  uint32_t ShareSeconds = 0;  // since sharing started
  std::string LastError;      // the last notice of an error or warning, one line
  // Counters since the agent started (the page's /metrics); a heartbeat age of -1: none yet.
  uint64_t BytesSent = 0;     // file bytes sent
  uint64_t Downloads = 0;     // downloads sent to their last byte
  int ReportsPending = 0;     // download reports on their way to the backend now
  uint64_t Heartbeats = 0;    // heartbeats sent to the backend
  int64_t LastHeartbeatAgeSeconds = -1;
};

struct TControlFolder {
  std::string Name;
  std::string Path;
  bool InUse = true;
  bool Adult = false;
  bool Searchable = true;
  int64_t Bytes = 0;          // size found by the last catalogue run
};

struct TControlTransfer {
  uint64_t Id = 0;
  int State = 0;              // the row code (0 waiting ... 10 complete)
  std::string Peer;
  std::string File;           // the full path as the peer asked for it (UTF-8)
  int64_t Size = 0;
  int64_t Sent = 0;           // bytes sent in this transfer
  uint64_t RateBytesPerSecond = 0;
};

// The answer to anything that changes something: Ok, or the refusal in the program's own
// words (the dialogs' Korean messages).
struct TControlResult {
  bool Ok = true;
  std::string Message;
};

class TAgentControl {
 public:
  using TDone = std::function<void(TControlResult)>;
  virtual ~TAgentControl() = default;

  virtual TControlStatus Status() const = 0;
  virtual std::vector<TControlFolder> Folders() const = 0;
  virtual std::vector<TControlTransfer> Transfers() const = 0;
  // The settings by their command-line keys (name, port, max-connections, auto-login,
  // auto-share, upnp, upload-limit, upload-auto, web-port), values as text.
  virtual std::map<std::string, std::string> Settings() const = 0;
  // The last log lines, oldest first.
  virtual std::vector<std::string> RecentLog(size_t count) const = 0;

  virtual void SetSetting(const std::string& key, const std::string& value, TDone done) = 0;
  // Add, change (by name) or remove a folder; the catalogue update that follows a change runs
  // as the desktop program runs it.
  virtual void AddFolder(const TControlFolder& folder, TDone done) = 0;
  virtual void ChangeFolder(const std::string& name, const TControlFolder& folder, TDone done) = 0;
  virtual void RemoveFolder(const std::string& name, TDone done) = 0;
  virtual void StartSharing(TDone done) = 0;
  virtual void StopSharing(TDone done) = 0;
  // The settings files were changed on disk: read them again, peers stay connected.
  virtual void Reload(TDone done) = 0;

  // Called on the loop whenever the status, the folders or the transfer list changed (the
  // page's live stream listens here). Replaces any earlier listener; empty to stop.
  virtual void SetChangeListener(std::function<void()> changed) = 0;
};

}  // namespace talvesso
