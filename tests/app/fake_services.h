// Stand-ins for the sharing flows' outside world: a backend that records its calls in order
// and answers from fields, a file server whose state a test sets, and a window that records
// what it was told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/backend_client.h"
#include "app/quiet_refresh.h"
#include "app/share_timers.h"
#include "app/sharing_server.h"

namespace talvesso::test {

class TRecordingBackend : public TBackendClient {
 public:
  int32_t QueryPoints(const std::string& userId) override {
    Calls.push_back("points " + userId);
    return Points;
  }
  void SendWatchdog(int32_t userPNo, int32_t serverBps) override {
    Calls.push_back("watchdog " + std::to_string(userPNo) + " " + std::to_string(serverBps));
  }
  TCostValues QueryCost() override {
    Calls.push_back("cost");
    return Cost;
  }
  void SetServerStatusOn(int32_t userPNo, int32_t port, const std::string& name) override {
    Calls.push_back("status 1 " + std::to_string(userPNo) + " " + std::to_string(port) + " " + name);
  }
  void SetServerStatusOff(int32_t userPNo, int32_t port) override {
    Calls.push_back("status 0 " + std::to_string(userPNo) + " " + std::to_string(port));
  }

  int32_t Points = 0;
  TCostValues Cost;
  std::vector<std::string> Calls;
};

class TFakeServer : public TSharingServer {
 public:
  bool Listening() const override { return IsListening; }
  int32_t LastServerBps() const override { return Bps; }
  int ActiveTransferCount() const override { return Active; }

  bool IsListening = false;
  int32_t Bps = 0;
  int Active = 0;
};

// A quiet refresh that ends when the test says so.
class TFakeRefresh : public TQuietRefresh {
 public:
  bool Running() const override { return static_cast<bool>(Pending) || Other; }
  void RunQuiet(std::function<void()> done) override {
    ++Runs;
    Pending = std::move(done);
  }
  void Finish() {
    auto done = std::move(Pending);
    Pending = nullptr;
    if (done) done();
  }

  int Runs = 0;
  bool Other = false;  // a member's folder update runs
  std::function<void()> Pending;
};

class TRecordingTimersView : public TShareTimersView {
 public:
  void ShowShareClock(int32_t seconds) override { Clock.push_back(seconds); }
  void ShowPoints() override { ++PointsShown; }
  int TransferRowCount() const override { return Rows; }
  void ClearFinishedTransfers() override { ++ListCleared; }

  std::vector<int32_t> Clock;
  int PointsShown = 0;
  int Rows = 0;
  int ListCleared = 0;
};

}  // namespace talvesso::test
