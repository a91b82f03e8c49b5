// Port forwarding through a UPnP Internet Gateway Device (libminiupnpc).
#pragma once

#include <memory>
#include <string>

#include "portmap/router_protocol.h"

namespace talvesso {

class TUpnpIgd : public TRouterProtocol {
 public:
  // `discoveryMs`: how long the SSDP search waits for answers.
  explicit TUpnpIgd(int discoveryMs);
  ~TUpnpIgd() override;

  TPortMapResult Map(uint16_t port, uint32_t leaseSeconds) override;
  void Unmap(uint16_t port) override;

 private:
  struct TGateway;
  bool Discover(std::string* detail);

  const int DiscoveryMs_;
  std::unique_ptr<TGateway> Gateway_;  // the IGD found by the last discovery
};

}  // namespace talvesso
