// Which peers count as on the member's own network, and so off the uplink.
#include "fileserver/home_network.h"

#include <gtest/gtest.h>

namespace talvesso::test {
namespace {

TEST(HomeNetwork, TellsTheHomeNetworkFromTheInternet) {
  struct TCase {
    const char* Address;
    bool Home;
  };
  const TCase cases[] = {
      {"127.0.0.1", true},        {"127.8.9.10", true},         {"10.0.0.5", true},
      {"172.16.0.1", true},       {"172.31.255.254", true},     {"172.32.0.1", false},
      {"172.15.255.255", false},  {"192.168.77.2", true},       {"192.169.0.1", false},
      {"169.254.1.1", true},      {"100.64.0.1", false},        {"11.77.0.2", false},
      {"8.8.8.8", false},         {"::1", true},                {"fe80::1", true},
      {"fd12:3456::1", true},     {"fc00::1", true},            {"2001:db8::1", false},
      {"::ffff:127.0.0.1", true}, {"::ffff:192.168.1.20", true}, {"::ffff:11.77.0.2", false},
  };
  // The address is printed with a failure to name the case.
  for (const TCase& c : cases)
    EXPECT_EQ(OnHomeNetwork(asio::ip::make_address(c.Address)), c.Home) << c.Address;
}

}  // namespace
}  // namespace talvesso::test
