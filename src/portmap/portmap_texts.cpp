/*
 * Turns a mapping outcome into the member-facing line; Refused names the protocol before the
 * router's error.
 */
#include "portmap/portmap_texts.h"

namespace talvesso {

std::string UnreachableReason(const TPortMapResult& result) {
  switch (result.Kind) {
    case TPortMapKind::NoRouter:
      return portmap_text::kNoRouter;
    case TPortMapKind::Refused:
      return portmap_text::kRefusedPrefix + result.Method + " " + result.Detail;
    case TPortMapKind::Conflict:
      return portmap_text::kConflictPrefix + result.Detail;
    case TPortMapKind::Mapped:
      return portmap_text::kStillUnreachable;
  }
  // Reached only for a value outside the four kinds.
  return {};
}

}  // namespace talvesso
