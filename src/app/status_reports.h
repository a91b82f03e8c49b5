// What the last network check and the router's forwarding came to, kept for the status
// surfaces (the agent's `status`, its page). The flows ask through these wrappers on their
// workers; the loop reads the reports at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/network_check_service.h"
#include "app/port_map.h"
#include "portmap/port_map_result.h"

namespace talvesso {

struct TReachabilityReport {
  enum class TState { NotChecked, Reachable, Unreachable };
  TState State = TState::NotChecked;
  int32_t Port = 0;                           // the port checked
  std::chrono::system_clock::time_point At;   // when the check ended
  std::string Problem;                        // when unreachable: why, one line
};

struct TForwardingReport {
  // NotAsked: no start of sharing asked the router yet, or sharing stopped and the
  // forwarding went; Off: the member turned the router's forwarding off.
  enum class TState { NotAsked, Off, Mapped, Failed };
  TState State = TState::NotAsked;
  std::string Method;                         // "UPnP" or "NAT-PMP" once a router answered
  int32_t ExternalPort = 0;                   // the router's outside port when mapped
  std::string Problem;                        // when failed: the router's answer, one line
  std::chrono::system_clock::time_point At;
};

// From a finished (or stopped) check and its results.
TReachabilityReport ReachabilityFrom(const TNetworkCheckOutcome& outcome,
                                     const TNetworkCheckResults& results, int32_t port,
                                     std::chrono::system_clock::time_point at);
// From what asking the router came to; no result: the router was not asked (turned off).
TForwardingReport ForwardingFrom(const std::optional<TPortMapResult>& asked, int32_t port,
                                 std::chrono::system_clock::time_point at);

// A check service that keeps the report of each run.
class TRecordedNetworkCheck : public TNetworkCheckService {
 public:
  explicit TRecordedNetworkCheck(TNetworkCheckService& check) : Check_(check) {}
  TNetworkCheckOutcome Run(const std::string& portText) override;
  TNetworkCheckResults Results() const override { return Check_.Results(); }
  TReachabilityReport Report() const;

 private:
  TNetworkCheckService& Check_;
  mutable std::mutex Mutex_;
  TReachabilityReport Report_;
};

// The router's forwarding, keeping what the latest Open came to. `asked` tells it after an
// Open (and after the lease's renewals): empty when the router was not asked.
class TRecordedPortMap : public TPortMap {
 public:
  using TAsked = std::function<std::optional<TPortMapResult>()>;
  TRecordedPortMap(TPortMap& map, TAsked asked) : Map_(map), Asked_(std::move(asked)) {}
  void Open(int32_t port) override;
  void Close() override;
  std::string UnreachableReason() const override { return Map_.UnreachableReason(); }
  // The latest renewal's outcome counts: a lease the router stopped renewing shows as failed.
  TForwardingReport Report() const;

 private:
  TPortMap& Map_;
  TAsked Asked_;
  mutable std::mutex Mutex_;
  TForwardingReport Report_;
  int32_t Port_ = 0;
  bool Open_ = false;
};

}  // namespace talvesso
