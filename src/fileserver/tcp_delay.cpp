/*
 * Hands the pacer's round-trip reads and pacing caps to the platform layer, copying its figures
 * into TTcpDelay.
 */
#include "fileserver/tcp_delay.h"

#include "platform/tcp_info.h"

namespace talvesso {

bool ReadTcpDelay(int fd, TTcpDelay& delay) {
  platform::TTcpRoundTrip roundTrip;
  // On failure `delay` is left as it was.
  if (!platform::ReadTcpRoundTrip(static_cast<platform::TSocketHandle>(fd), roundTrip)) return false;
  delay.RttUs = roundTrip.RttUs;
  delay.MinRttUs = roundTrip.MinRttUs;
  delay.BytesAcked = roundTrip.BytesAcked;
  return true;
}

bool TcpDelayKnown() { return platform::TcpRoundTripKnown(); }

bool SetTcpPace(int fd, int64_t bytesPerSecond) {
  return platform::SetTcpPacingRate(static_cast<platform::TSocketHandle>(fd), bytesPerSecond);
}

}  // namespace talvesso
