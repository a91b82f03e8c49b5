// The sharing port forwarded on the home router while sharing (when the member chose it).
// Open and Close block on the router's answers (bounded): flows call them on a worker.
#pragma once

#include <cstdint>
#include <string>

#include "portmap/sharing_port_map.h"

namespace talvesso {

class TPortMap {
 public:
  virtual ~TPortMap() = default;
  virtual void Open(int32_t port) = 0;
  virtual void Close() = 0;
  // Why the port may be unreachable from outside, for the refusal's message; empty if unknown.
  virtual std::string UnreachableReason() const = 0;
};

// The program's own router client.
class TRouterPortMap : public TPortMap {
 public:
  explicit TRouterPortMap(TSharingPortMap& map) : Map_(map) {}
  void Open(int32_t port) override { Map_.Open(port); }
  void Close() override { Map_.Close(); }
  std::string UnreachableReason() const override { return Map_.UnreachableReason(); }

 private:
  TSharingPortMap& Map_;
};

}  // namespace talvesso
