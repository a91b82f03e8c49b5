/*
 * Reads the round-trip figures of one socket from Linux TCP_INFO into TTcpDelay.
 */
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "fileserver/tcp_delay.h"

namespace talvesso {

bool ReadTcpDelay(int fd, TTcpDelay& delay) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  // A kernel that fills fewer bytes than reach the end of tcpi_min_rtt gives no lowest round trip,
  // so the read fails.
  if (length < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt) return false;
  // Zero or all-ones figures count as no measurement.
  if (info.tcpi_rtt == 0 || info.tcpi_min_rtt == 0 || info.tcpi_min_rtt == ~0u) return false;
  delay.RttUs = info.tcpi_rtt;
  delay.MinRttUs = info.tcpi_min_rtt;
  delay.BytesAcked = info.tcpi_bytes_acked;
  return true;
}

}  // namespace talvesso
