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
  if (length < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt) return false;
  if (info.tcpi_rtt == 0 || info.tcpi_min_rtt == 0 || info.tcpi_min_rtt == ~0u) return false;
  roundTrip.RttUs = info.tcpi_rtt;
  roundTrip.MinRttUs = info.tcpi_min_rtt;
  roundTrip.BytesAcked = info.tcpi_bytes_acked;
  return true;
}

}  // namespace talvesso::platform
