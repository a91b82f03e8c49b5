// NAT-PMP in a build without libnatpmp (a Windows build whose source package could not be
// fetched): no gateway is asked, and the mapper goes on as if none had answered.
#include "portmap/nat_pmp.h"

namespace talvesso {

TPortMapResult TNatPmp::Map(uint16_t, uint32_t) {
  TPortMapResult result;
  result.Detail = "NAT-PMP is not part of this build";
  return result;
}

void TNatPmp::Unmap(uint16_t) {}

}  // namespace talvesso
