// The router's part in a start of sharing: before the network check the sharing port is
// forwarded on the home router (when the member allows it, registry value "upnp"), kept while
// sharing and removed when sharing stops or the program ends. When the check still finds the
// port unreachable, this says why, as the refusal's second line.
//
// Open and Close block for up to a few seconds; call them from a worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "portmap/port_mapper.h"

namespace talvesso {

class TSharingPortMap {
 public:
  // `registryFile`: where the member's "upnp" choice is read at every Open.
  explicit TSharingPortMap(std::string registryFile, TPortMapLimits limits = {});
  // For tests: a mapper of the caller's making.
  TSharingPortMap(std::string registryFile, std::unique_ptr<TPortMapper> mapper);
  ~TSharingPortMap();

  // Asks the router to forward `port` here; nothing when the member turned it off.
  void Open(int32_t port);
  void Close();

  // The second line under the "unreachable" refusal; empty when the router was not asked.
  std::string UnreachableReason() const;
  bool Mapped() const { return Mapper_->Mapped(); }
  // What the latest Open came to, then the lease's renewals; empty when the router was not
  // asked (the member turned it off).
  std::optional<TPortMapResult> LastAsked() const;

 private:
  const std::string RegistryFile_;
  std::unique_ptr<TPortMapper> Mapper_;
  mutable std::mutex Mutex_;
  std::optional<TPortMapResult> Asked_;  // the latest Open's outcome, when the router was asked
};

}  // namespace talvesso
