// The end of the program for the system (a signal, the session logging out): no questions.
// While listening, the listener stops, the status-0 report and the closing of the router's
// forwarding go out on workers, and the end comes once both are done or after
// kStatusReportGraceMs, whichever is first: an answer is not waited for longer. While a start
// is still under way (the port may be forwarded already, nothing reported yet) only the
// forwarding is closed, within the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/executor.h"

namespace talvesso {

class TBackendClient;
class TClock;
class TPortMap;
class TSettings;
class TShareTimers;
class TSharingServer;
class TTimer;
class TSharingSession;

// How long ending for the system gives the status-0 report to be answered.
inline constexpr uint32_t kStatusReportGraceMs = 1500;

class TSharingEnd {
 public:
  struct TServices {
    TClock& Clock;
    TExecutor& Executor;
    TSettings& Settings;
    TSharingSession& Session;
    TBackendClient& Backend;
    TSharingServer& Server;
    TShareTimers& Timers;
    TPortMap* PortMap = nullptr;  // the router's forwarding; none when null
  };
  explicit TSharingEnd(TServices services);
  ~TSharingEnd();

  // Runs once (a second call does nothing); `ended` runs once, on the loop, at once when
  // the program neither listens nor is starting to.
  void EndForSystem(std::function<void()> ended);
  bool Ending() const { return Started_; }

 private:
  void WorkDone();
  void End();

  TServices S_;
  bool Started_ = false;
  int WorkLeft_ = 0;  // the report and the router's closing still under way
  std::function<void()> Ended_;
  std::unique_ptr<TTimer> Grace_;
  TAliveToken Alive_;
};

}  // namespace talvesso
