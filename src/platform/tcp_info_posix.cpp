/*
 * Reads the kernel's round-trip figures for a socket through TCP_INFO and caps the socket's pacing
 * through SO_MAX_PACING_RATE. Either call reports false when the kernel gives no usable figure or
 * has no such option.
 */
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "platform/tcp_info.h"

namespace talvesso::platform {

bool ReadTcpRoundTrip(TSocketHandle socket, TTcpRoundTrip& roundTrip) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  // A kernel that fills fewer bytes than reach the end of tcpi_min_rtt leaves that figure unset.
  if (length < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt) return false;
  // Zero means no sample yet, and all ones means no minimum yet.
  if (info.tcpi_rtt == 0 || info.tcpi_min_rtt == 0 || info.tcpi_min_rtt == ~0u) return false;
  roundTrip.RttUs = info.tcpi_rtt;
  roundTrip.MinRttUs = info.tcpi_min_rtt;
  roundTrip.BytesAcked = info.tcpi_bytes_acked;
  return true;
}

bool TcpRoundTripKnown() { return true; }

bool SetTcpPacingRate(TSocketHandle socket, int64_t bytesPerSecond) {
#ifdef SO_MAX_PACING_RATE
  // A rate of zero or below becomes all ones, which lifts the cap.
  const uint64_t rate = bytesPerSecond > 0 ? static_cast<uint64_t>(bytesPerSecond) : ~uint64_t{0};
  return ::setsockopt(socket, SOL_SOCKET, SO_MAX_PACING_RATE, &rate, sizeof rate) == 0;
#else
  (void)socket;
  (void)bytesPerSecond;
  return false;
#endif
}

}  // namespace talvesso::platform
