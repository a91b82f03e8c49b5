// One way of asking the router for a forwarding (UPnP IGD, NAT-PMP).
#pragma once

#include <cstdint>

#include "portmap/port_map_result.h"

namespace talvesso {

class TRouterProtocol {
 public:
  virtual ~TRouterProtocol() = default;
  // Forwards TCP `port` on the router's outside address to the same port here for
  // `leaseSeconds`; asking again for a mapping already ours renews it. NoRouter when nothing
  // answered within the protocol's time limit. Never takes the port from another computer.
  virtual TPortMapResult Map(uint16_t port, uint32_t leaseSeconds) = 0;
  // Removes the forwarding made by Map (best effort, bounded like Map).
  virtual void Unmap(uint16_t port) = 0;
};

}  // namespace talvesso
