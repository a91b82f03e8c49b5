// What asking the router for a port forwarding came to.
#pragma once

#include <string>

namespace talvesso {

enum class TPortMapKind {
  Mapped,    // the router forwards the port to this computer
  NoRouter,  // neither a UPnP IGD nor a NAT-PMP gateway answered in time
  Refused,   // a router answered but would not forward the port (Detail: its error)
  Conflict,  // the router already forwards the port to another computer (Detail: that one)
};

struct TPortMapResult {
  TPortMapKind Kind = TPortMapKind::NoRouter;
  std::string Method;  // "UPnP" or "NAT-PMP" once a router answered
  std::string Detail;
};

}  // namespace talvesso
