/*
 * Classifies a peer address by its prefix; IPv4-mapped IPv6 addresses are unwrapped and judged by
 * the IPv4 ranges.
 */
#include "fileserver/home_network.h"

#include <cstdint>

namespace talvesso {

namespace {

bool OnHomeNetworkV4(const asio::ip::address_v4& address) {
  const uint32_t a = address.to_uint();
  const auto in = [a](uint32_t prefix, int bits) { return (a >> (32 - bits)) == (prefix >> (32 - bits)); };
  return in(0x7F000000, 8)       // 127/8
         || in(0x0A000000, 8)    // 10/8
         || in(0xAC100000, 12)   // 172.16/12
         || in(0xC0A80000, 16)   // 192.168/16
         || in(0xA9FE0000, 16);  // 169.254/16
}

}  // namespace

bool OnHomeNetwork(const asio::ip::address& address) {
  if (address.is_v4()) return OnHomeNetworkV4(address.to_v4());
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return OnHomeNetworkV4(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
  const auto bytes = v6.to_bytes();
  return v6.is_loopback() || v6.is_link_local()  // ::1, fe80::/10
         || (bytes[0] & 0xFE) == 0xFC;          // fc00::/7
}

}  // namespace talvesso
