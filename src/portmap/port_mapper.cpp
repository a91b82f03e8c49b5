/*
 * Tries each router protocol in order until one answers, remembers which one made the forwarding,
 * and keeps that lease alive from a thread of its own until Close or the destructor removes it.
 * RouterMutex_ keeps Open, Renew and Close from talking to the router at the same time.
 * StateMutex_ guards the shared fields and, with Wake_, stops the renew loop. Close stops and
 * joins the renew thread before it takes RouterMutex_, because the loop's Renew takes RouterMutex_
 * itself.
 */
#include "portmap/port_mapper.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "portmap/nat_pmp.h"
#include "portmap/upnp_igd.h"

namespace talvesso {

namespace {

TPortMapper::TProtocols RouterProtocols(const TPortMapLimits& limits) {
  TPortMapper::TProtocols protocols;
  protocols.push_back(std::make_unique<TUpnpIgd>(limits.DiscoveryMs));
  protocols.push_back(std::make_unique<TNatPmp>(limits.NatPmpAnswerMs));
  return protocols;
}

}  // namespace

TPortMapper::TPortMapper(TPortMapLimits limits)
    : TPortMapper(limits, RouterProtocols(limits)) {}

TPortMapper::TPortMapper(TPortMapLimits limits, TProtocols protocols)
    : Limits_(limits), Protocols_(std::move(protocols)) {}

TPortMapper::~TPortMapper() { Close(); }

TPortMapResult TPortMapper::Open(uint16_t port) {
  // This also joins the old renew thread; assigning a new thread over a joinable std::thread would
  // call std::terminate.
  Close();
  std::lock_guard router(RouterMutex_);
  TPortMapResult result;
  std::string silent;  // why each protocol found no router
  for (const auto& protocol : Protocols_) {
    TPortMapResult tried = protocol->Map(port, Limits_.LeaseSeconds);
    // A silent protocol hands over to the next one. Any answer, Refused or Conflict included, ends
    // the search.
    if (tried.Kind == TPortMapKind::NoRouter) {
      if (!silent.empty()) silent += "; ";
      silent += tried.Detail;
      continue;
    }
    result = std::move(tried);
    if (result.Kind == TPortMapKind::Mapped) {
      std::lock_guard state(StateMutex_);
      Active_ = protocol.get();
      Port_ = port;
    }
    break;
  }
  // With no router, Detail is every protocol's reason joined by "; ".
  if (result.Kind == TPortMapKind::NoRouter) result.Detail = silent;

  std::lock_guard state(StateMutex_);
  Last_ = result;
  // Active_ is set only when a protocol mapped the port.
  if (Active_) {
    StopRenew_ = false;
    RenewThread_ = std::thread([this] { RenewLoop(); });
  }
  return result;
}

TPortMapResult TPortMapper::Renew() {
  std::lock_guard router(RouterMutex_);
  TRouterProtocol* active;
  uint16_t port;
  {
    std::lock_guard state(StateMutex_);
    if (!Active_) return Last_;
    active = Active_;
    port = Port_;
  }
  TPortMapResult result = active->Map(port, Limits_.LeaseSeconds);
  std::lock_guard state(StateMutex_);
  // Another computer got the port meanwhile: it is theirs now, never removed by us.
  if (result.Kind == TPortMapKind::Conflict) Active_ = nullptr;
  Last_ = result;
  return result;
}

void TPortMapper::RenewLoop() {
  // With the default 3600 s lease, renewals come every 1800 s. A lease of 0 or 1 gives 0 when
  // halved, which becomes 1 s.
  const auto halfLease = std::chrono::seconds(std::max<uint32_t>(1, Limits_.LeaseSeconds / 2));
  // With the defaults this is min(1800 s, 60 s) = 60 s.
  const auto retry =
      std::min<std::chrono::seconds>(halfLease, std::chrono::seconds(Limits_.RenewRetrySeconds));
  auto wait = halfLease;
  std::unique_lock state(StateMutex_);
  for (;;) {
    if (Wake_.wait_for(state, wait, [this] { return StopRenew_; })) return;
    // Unlocked because Renew takes RouterMutex_ and then StateMutex_.
    state.unlock();
    const TPortMapResult result = Renew();
    state.lock();
    if (RenewObserver_) {
      // Called unlocked, so the observer may ask the mapper itself.
      const auto observer = RenewObserver_;
      state.unlock();
      observer(result);
      state.lock();
    }
    // Ends once a conflict has cleared Active_, or once a stop was asked for during the renewal.
    if (!Active_ || StopRenew_) return;
    wait = result.Kind == TPortMapKind::Mapped ? halfLease : retry;
  }
}

void TPortMapper::StopRenewThread() {
  {
    std::lock_guard state(StateMutex_);
    StopRenew_ = true;
  }
  Wake_.notify_all();
  if (RenewThread_.joinable()) RenewThread_.join();
}

void TPortMapper::Close() {
  StopRenewThread();
  std::lock_guard router(RouterMutex_);
  TRouterProtocol* active;
  uint16_t port;
  {
    std::lock_guard state(StateMutex_);
    active = Active_;
    port = Port_;
    // Cleared before the Unmap round trip, so Mapped() already reports false while it runs.
    Active_ = nullptr;
  }
  if (active) active->Unmap(port);
}

bool TPortMapper::Mapped() const {
  std::lock_guard state(StateMutex_);
  return Active_ != nullptr;
}

TPortMapResult TPortMapper::LastResult() const {
  std::lock_guard state(StateMutex_);
  return Last_;
}

void TPortMapper::SetRenewObserver(std::function<void(const TPortMapResult&)> observer) {
  std::lock_guard state(StateMutex_);
  RenewObserver_ = std::move(observer);
}

}  // namespace talvesso
