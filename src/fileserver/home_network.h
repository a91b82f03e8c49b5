// Which peers are on the member's own network: this machine, or an address of the home LAN.
// Their bytes never pass the modem, so the uplink's pacing leaves them alone.
#pragma once

#include <asio/ip/address.hpp>

namespace talvesso {

// Loopback, private (10/8, 172.16/12, 192.168/16) and link-local addresses, IPv4 or IPv6
// (unique local fc00::/7, link-local fe80::/10), also as IPv4-mapped IPv6. The carrier's shared
// range (100.64/10) lies beyond the modem and is not one of them.
bool OnHomeNetwork(const asio::ip::address& address);

}  // namespace talvesso
