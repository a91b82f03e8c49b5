// An agent with in-memory state for the web page's tests and its browser test: folders,
// settings and transfers as plain lists, sharing that starts at once, refusals in the
// program's words for the cases the page shows.
#pragma once

#include <asio/io_context.hpp>
#include <mutex>

#include "agent/control/agent_control.h"

namespace talvesso {

class TFakeAgentControl : public TAgentControl {
 public:
  // With a loop, change notices are posted to it (the server's thread); without, called at once.
  explicit TFakeAgentControl(asio::io_context* loop = nullptr);

  TControlStatus Status() const override;
  std::vector<TControlFolder> Folders() const override;
  std::vector<TControlTransfer> Transfers() const override;
  std::map<std::string, std::string> Settings() const override;
  std::vector<std::string> RecentLog(size_t count) const override;
  void SetSetting(const std::string& key, const std::string& value, TDone done) override;
  void AddFolder(const TControlFolder& folder, TDone done) override;
  void ChangeFolder(const std::string& name, const TControlFolder& folder, TDone done) override;
  void RemoveFolder(const std::string& name, TDone done) override;
  void StartSharing(TDone done) override;
  void StopSharing(TDone done) override;
  void Reload(TDone done) override;
  void SetChangeListener(std::function<void()> changed) override;

  // From the test: a peer's download appears or moves on.
  void PutTransfer(const TControlTransfer& transfer);
  void SetStatus(const TControlStatus& status);
  int Calls() const;   // how many changing calls came
  bool HasListener() const;

 private:
  void Notify();

  asio::io_context* Loop_;
  mutable std::mutex Mutex_;
  TControlStatus Status_;
  std::vector<TControlFolder> Folders_;
  std::vector<TControlTransfer> Transfers_;
  std::map<std::string, std::string> Settings_;
  std::vector<std::string> Log_;
  std::function<void()> Listener_;
  int Calls_ = 0;
};

}  // namespace talvesso
