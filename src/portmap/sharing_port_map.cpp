/*
 * Wraps a TPortMapper so that each start of sharing first reads the member's registry choice. The
 * latest Open's outcome is kept in Asked_ under Mutex_ for the refusal text.
 */
#include "portmap/sharing_port_map.h"

#include "portmap/portmap_texts.h"
#include "portmap/upnp_choice.h"

namespace talvesso {

TSharingPortMap::TSharingPortMap(std::string registryFile, TPortMapLimits limits)
    : TSharingPortMap(std::move(registryFile), std::make_unique<TPortMapper>(limits)) {}

TSharingPortMap::TSharingPortMap(std::string registryFile, std::unique_ptr<TPortMapper> mapper)
    : RegistryFile_(std::move(registryFile)), Mapper_(std::move(mapper)) {}

TSharingPortMap::~TSharingPortMap() = default;  // the mapper removes its forwarding

void TSharingPortMap::Open(int32_t port) {
  {
    std::lock_guard lock(Mutex_);
    // Cleared first, so an Open that does not ask the router leaves no earlier outcome behind.
    Asked_.reset();
  }
  // A port outside 1..65535, or the member's "0", still removes any earlier forwarding.
  if (port < 1 || port > 65535 || !ReadUpnpAllowed(RegistryFile_)) {
    Mapper_->Close();
    return;
  }
  const TPortMapResult result = Mapper_->Open(static_cast<uint16_t>(port));
  std::lock_guard lock(Mutex_);
  Asked_ = result;
}

void TSharingPortMap::Close() { Mapper_->Close(); }

std::string TSharingPortMap::UnreachableReason() const {
  std::lock_guard lock(Mutex_);
  return Asked_ ? talvesso::UnreachableReason(*Asked_) : std::string();
}

std::optional<TPortMapResult> TSharingPortMap::LastAsked() const {
  {
    std::lock_guard lock(Mutex_);
    if (!Asked_) return std::nullopt;
  }
  // Asked_ only records whether the router was asked; the mapper's result also reflects renewals
  // made since.
  return Mapper_->LastResult();
}

}  // namespace talvesso
