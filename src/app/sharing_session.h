// The state of sharing that several flows and every front-end look at: whether it runs, on
// which port, since when (for the hourly refresh), and whether the start/stop command is under
// way. The application owns the one session; front-ends and control surfaces read it through
// the const queries, and its fields change only through the named transitions below, which
// the flows call. Loop thread only.
#pragma once

#include <cstdint>

namespace talvesso {

class TSharingSession {
 public:
  bool ShareStarted() const { return ShareStarted_; }
  // Clock milliseconds of the start or the last refresh.
  uint32_t ShareStartTime() const { return ShareStartTime_; }
  // The start/stop command runs (its button is disabled): timers leave sharing alone.
  bool CommandRunning() const { return CommandRunning_; }
  // The port the listener was bound to by the last start; 0 before any start.
  int32_t BoundPort() const { return BoundPort_; }

  // The start/stop command.
  void CommandBegan() { CommandRunning_ = true; }
  void CommandEnded() { CommandRunning_ = false; }
  void Started(uint32_t nowMs, int32_t boundPort) {
    ShareStarted_ = true;
    ShareStartTime_ = nowMs;
    BoundPort_ = boundPort;
  }
  void Stopped() { ShareStarted_ = false; }
  // A folder update ran (or began): the hourly refresh counts from `nowMs`. A member's
  // update counts as a start for it, as the window always did.
  void Refreshed(uint32_t nowMs) { ShareStartTime_ = nowMs; }
  void UpdateBegan(uint32_t nowMs) {
    ShareStartTime_ = nowMs;
    ShareStarted_ = true;
  }

 private:
  bool ShareStarted_ = false;
  uint32_t ShareStartTime_ = 0;
  bool CommandRunning_ = false;
  int32_t BoundPort_ = 0;
};

}  // namespace talvesso
