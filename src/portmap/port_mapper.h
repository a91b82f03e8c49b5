// Keeps the sharing port forwarded on the home router while sharing: asks a UPnP IGD first
// and NAT-PMP when no IGD answers, renews the lease at half its length on a thread of its own
// and removes the forwarding on Close and when it goes. Every wait is bounded: with no router
// at all Open returns after about three seconds.
//
// Open and Close block (network round trips); call them from a worker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "portmap/port_map_result.h"
#include "portmap/router_protocol.h"

namespace talvesso {

struct TPortMapLimits {
  int DiscoveryMs = 2000;        // the UPnP search
  int NatPmpAnswerMs = 1000;     // one NAT-PMP request, its retries included
  uint32_t LeaseSeconds = 3600;  // asked for; renewed at half
  // After a failed renewal the next try comes this much later (capped at half the lease).
  uint32_t RenewRetrySeconds = 60;
};

class TPortMapper {
 public:
  // The router protocols in the order they are tried.
  using TProtocols = std::vector<std::unique_ptr<TRouterProtocol>>;

  explicit TPortMapper(TPortMapLimits limits = {});
  // For tests: protocols of the caller's making.
  TPortMapper(TPortMapLimits limits, TProtocols protocols);
  ~TPortMapper();
  TPortMapper(const TPortMapper&) = delete;
  TPortMapper& operator=(const TPortMapper&) = delete;

  // Forwards TCP `port` (outside) to `port` here. A forwarding made before is removed first.
  TPortMapResult Open(uint16_t port);
  // Asks again now (the renew thread does this by itself).
  TPortMapResult Renew();
  // Stops renewing and removes the forwarding; nothing when there is none.
  void Close();

  bool Mapped() const;
  // The outcome of the latest Open or renewal.
  TPortMapResult LastResult() const;
  // Sees every renewal's outcome, on the renew thread.
  void SetRenewObserver(std::function<void(const TPortMapResult&)> observer);

 private:
  void RenewLoop();
  void StopRenewThread();

  const TPortMapLimits Limits_;
  TProtocols Protocols_;
  // Serialises the talks with the router (the renew thread against Open and Close).
  std::mutex RouterMutex_;
  mutable std::mutex StateMutex_;
  std::condition_variable Wake_;
  bool StopRenew_ = false;
  TRouterProtocol* Active_ = nullptr;  // the protocol that made the forwarding
  uint16_t Port_ = 0;
  TPortMapResult Last_;
  std::function<void(const TPortMapResult&)> RenewObserver_;
  std::thread RenewThread_;
};

}  // namespace talvesso
