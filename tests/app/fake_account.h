// Stand-ins for the login and start-up flows' outside world: a login dialog that stays open
// until the test answers it, a window that logs what it was told, the settings row in memory,
// a self-update and an installer that end when the test says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/account_flow.h"
#include "app/self_update.h"
#include "app/self_update_flow.h"
#include "app/settings_row.h"
#include "diagnostics/download_progress.h"

namespace talvesso::test {

class TScriptedLoginDialog : public TLoginDialog {
 public:
  explicit TScriptedLoginDialog(std::vector<std::string>& log) : Log(log) {}
  void Ask(const std::string& id, const std::string& password, TAnswered answered) override {
    Log.push_back("dialog " + id + " " + password);
    ++Opened;
    Pending = std::move(answered);
  }
  // The member presses "로그인" with the boxes as given (code 0: closes the dialog).
  void Answer(int code, const std::string& id, const std::string& password) {
    auto answered = std::move(Pending);
    Pending = nullptr;
    if (answered) answered(code, id, password);
  }
  bool Open() const { return static_cast<bool>(Pending); }

  std::vector<std::string>& Log;
  int Opened = 0;
  TAnswered Pending;
};

class TRecordingAccountView : public TAccountView {
 public:
  explicit TRecordingAccountView(std::vector<std::string>& log) : Log(log) {}
  void UpdateSessionView() override { Log.push_back("view session"); }
  void ShowSharePanel(bool reload) override {
    Log.push_back(reload ? "view share panel reload" : "view share panel");
  }
  void ShowLoggedOutStatus() override { Log.push_back("view logged out"); }

  std::vector<std::string>& Log;
};

class TMemorySettingsRow : public TSettingsRow {
 public:
  TServerConfig Load() override {
    ++Loads;
    return Stored;
  }
  void Save(const TServerConfig& config) override {
    ++Saves;
    Stored = config;
  }

  TServerConfig Stored;
  int Loads = 0;
  int Saves = 0;
};

class TFakeSelfUpdate : public TSelfUpdate {
 public:
  void Offer(int32_t newest, std::function<void(bool)> done) override {
    Offers.push_back(newest);
    Pending = std::move(done);
  }
  void Finish(bool installerStarted) {
    auto done = std::move(Pending);
    Pending = nullptr;
    if (done) done(installerStarted);
  }

  std::vector<int32_t> Offers;
  std::function<void(bool)> Pending;
};

// A download that reports the given steps and ends as told.
class TFakeInstaller : public TInstaller {
 public:
  explicit TFakeInstaller(std::vector<std::string>& log) : Log(log) {}
  TDownloadResult Download(int32_t build, const TDownloadProgressHandler& onProgress) override {
    Log.push_back("download " + std::to_string(build));
    for (const auto& [progress, total] : Reports) onProgress(progress, total);
    TDownloadResult result;
    result.Ok = DownloadOk;
    return result;
  }
  bool Start() override {
    Log.push_back("start installer");
    return Starts;
  }

  std::vector<std::string>& Log;
  std::vector<std::pair<int64_t, int64_t>> Reports;
  bool DownloadOk = true;
  bool Starts = true;
};

class TRecordingDownloadView : public TSelfUpdateView {
 public:
  explicit TRecordingDownloadView(std::vector<std::string>& log) : Log(log) {}
  void OpenDownload() override { Log.push_back("window open"); }
  void ShowProgress(const TDownloadProgressView& view) override {
    Log.push_back("progress " + std::to_string(view.BarPosition) + "/" +
                  std::to_string(view.BarMaximum) + " " + view.Line);
  }
  void CloseDownload() override { Log.push_back("window close"); }

  std::vector<std::string>& Log;
};

}  // namespace talvesso::test
