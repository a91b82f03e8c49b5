// TAgentControl over the running agent's parts: what the control socket and the page read and
// change, with the desktop dialogs' rules. Lives on the agent's loop.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <map>

#include "agent/agent_program.h"
#include "agent/cli/control_requests.h"
#include "agent/control/agent_control.h"
#include "app/folder_registry.h"
#include "app/application.h"
#include "app/settings_row.h"

namespace talvesso {

class TAgentControlAdapter : public TAgentControl {
 public:
  TAgentControlAdapter(asio::io_context& loop, TAgentProgram& program);
  ~TAgentControlAdapter() override;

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

  // The account and the page's sign-in, for the control socket.
  TControlExtras Extras();

  // Called with the one-line status ("공유 중: 폴더 3, 접속 2") whenever it changes.
  std::function<void(const std::string&)> OnStatusLine;

 private:
  void FoldersChanged(TControlResult result, TDone done);
  void Sample();
  void Changed();
  // File bytes sent since local midnight, exact when read.
  uint64_t BytesToday() const;

  asio::io_context& Loop_;
  TAgentProgram& Program_;
  TAgentParts Parts_;
  TApplication& App_;
  TDatabaseSettingsRow Row_;
  asio::steady_timer Timer_;
  std::function<void()> Listener_;
  // The file server's counters when the agent started and when today's first read came.
  uint64_t StartBytes_ = 0;
  uint64_t StartDownloads_ = 0;
  mutable uint64_t DayStartBytes_ = 0;
  mutable int Day_ = -1;
  std::string LastLine_;
};

// "공유 중: 폴더 3, 접속 2", "공유 중지: 폴더 3", "로그인 전".
std::string ServiceStatusLine(const TControlStatus& status);

}  // namespace talvesso
