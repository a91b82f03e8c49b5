// Ending a listener: the thread blocked in its accept must come back, on every system (the file
// server's stop waits for that thread).
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "platform/sockets.h"

namespace talvesso::platform {
namespace {

using namespace std::chrono_literals;

TEST(PlatformSockets, ShutdownEndsABlockedAccept) {
  const asio::ip::address addresses[] = {asio::ip::address_v4::any(),
                                         asio::ip::address_v4::loopback()};
  for (const auto& address : addresses) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(address, 0));
    const auto port = acceptor.local_endpoint().port();
    std::promise<void> returned;
    std::thread accepting([&] {
      asio::ip::tcp::socket socket(io);
      std::error_code ignored;
      acceptor.accept(socket, ignored);
      returned.set_value();
    });
    std::this_thread::sleep_for(100ms);  // into the accept
    ShutdownSocket(acceptor.native_handle());
    const bool woke = returned.get_future().wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(woke) << "bound to " << address.to_string();
    if (!woke) {
      // Frees the thread so that the test can end.
      asio::ip::tcp::socket client(io);
      std::error_code ignored;
      client.connect({asio::ip::address_v4::loopback(), port}, ignored);
    }
    accepting.join();
  }
}

}  // namespace
}  // namespace talvesso::platform
