// Stand-ins for the folder update flow: a worker that reports and ends when the test says so,
// and a progress view that logs what it is shown with the prompts and backend calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/folder_update_flow.h"

namespace talvesso::test {

class TFakeUpdateWork : public TFolderUpdateWork {
 public:
  bool Start(const TFolderList& folders, int32_t userPNo, TFolderUpdateObserver* observer,
             std::function<void()> onEnded) override {
    ++Starts;
    if (Refuses) return false;
    Snapshot = folders;
    UserPNo = userPNo;
    Observer = observer;
    OnEnded = std::move(onEnded);
    return true;
  }
  // Waits for the worker: one still running ends first.
  TFolderUpdateOutcome Finish() override {
    End();
    ++Finishes;
    Observer = nullptr;
    return Outcome;
  }
  void RequestStop() override { ++Stops; }

  // The worker ends (here on the test's thread): its end is handed to the loop.
  void End() {
    auto ended = std::move(OnEnded);
    OnEnded = nullptr;
    if (ended) ended();
  }

  bool Refuses = false;  // the core has an update already
  TFolderUpdateOutcome Outcome;
  int Starts = 0;
  int Finishes = 0;
  int Stops = 0;
  TFolderList Snapshot;
  int32_t UserPNo = 0;
  TFolderUpdateObserver* Observer = nullptr;
  std::function<void()> OnEnded;
};

class TLogUpdateView : public TFolderUpdateView {
 public:
  explicit TLogUpdateView(std::vector<std::string>& log) : Log(log) {}
  void BeginProgress(bool visible) override {
    Log.push_back(visible ? "window shown" : "window hidden");
  }
  void ShowPhase(TUpdatePhase phase) override {
    Log.push_back("phase " + std::to_string(static_cast<int>(phase)));
  }
  void ShowScanProgress(const TScanProgress& progress) override {
    Log.push_back("scan " + progress.FolderName + " " +
                  std::to_string(progress.Counters.FileCount));
  }
  void ShowUploadProgress(int64_t bytesMoved, int64_t fileSize) override {
    Log.push_back("upload " + std::to_string(bytesMoved) + "/" + std::to_string(fileSize));
  }
  void EndProgress() override { Log.push_back("window gone"); }
  void FolderSizesChanged() override { Log.push_back("sizes"); }

  std::vector<std::string>& Log;
};

}  // namespace talvesso::test
