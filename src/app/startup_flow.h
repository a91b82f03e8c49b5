// The one-shot start-up (OnStartupTick): a second after the window is made, the backend is
// asked for its newest build on a worker. A newer build is announced (an installed program
// leaves it to the package manager) or offered to the self-update; an installer that started
// ends the program. Then, as the settings say, the automatic login and the automatic start of
// sharing. The window stays usable throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/clock.h"
#include "app/executor.h"

namespace talvesso {

class TAccountFlow;
class TBackendClient;
class TPrompts;
class TSelfUpdate;
class TSettings;

inline constexpr int kStartDelayMs = 1000;

class TStartupFlow {
 public:
  struct TServices {
    TClock& Clock;
    TExecutor& Executor;
    TPrompts& Prompts;
    TSettings& Settings;
    TBackendClient& Backend;
    TAccountFlow& Account;
    TSelfUpdate& SelfUpdate;
    // The package manager updates this program: a newer build is only announced.
    bool Installed = false;
    // The sharing command (PressStartStop); it calls its argument when the press has ended.
    // Null: sharing is not wired, the automatic start does nothing.
    std::function<void(std::function<void()>)> Share;
    // The installer was started: the front-end closes the main window, the program ends.
    std::function<void()> EndProgram;
  };
  explicit TStartupFlow(TServices services);

  void SetInstalled(bool installed) { S_.Installed = installed; }
  // At construction: the start-up timer is armed.
  void Arm();
  // The first showing failed (the program ends): the start-up never runs.
  void Disarm();
  // The first tick of the start timer: the start-up sequence. Runs once.
  void OnStartupTick();
  bool Finished() const { return Finished_; }
  TTimer& StartTimer() { return *StartTimer_; }

  // The start-up has run (also after the installer was started).
  std::function<void()> OnFinished;

 private:
  void VersionKnown(int32_t newest);
  void AutoLogin();
  void Finish();

  TServices S_;
  std::unique_ptr<TTimer> StartTimer_;
  bool Ran_ = false;
  bool Finished_ = false;
  TAliveToken Alive_;
};

}  // namespace talvesso
