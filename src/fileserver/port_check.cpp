/*
 * Opens a listening TCP socket, first as a dual-stack IPv6 acceptor and then, when IPv6 fails for
 * any reason other than a taken or forbidden port, as plain IPv4 on the same acceptor. CheckPort
 * uses this to probe a port, read back the port actually bound and close it again, turning any
 * failure into the Korean text built by PortUnavailableText.
 */
#include "fileserver/port_check.h"

#include <asio/io_context.hpp>
#include <asio/ip/v6_only.hpp>

#include "fileserver/listen_socket.h"
#include "fileserver/protocol_words.h"

namespace talvesso {

namespace {

bool ShouldTryIpv4(const std::error_code& ec) {
  // A taken or forbidden port stays an error; anything else means IPv6 is not usable here.
  return ec != std::errc::address_in_use && ec != std::errc::permission_denied;
}

std::error_code TryOpen(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at,
                        int backlog, bool dualStack) {
  std::error_code ec, ignored;
  acceptor.open(at.protocol(), ec);
  if (ec) return ec;
  // A failure to set address reuse is not fatal; bind still decides whether the port can be had.
  acceptor.set_option(asio::socket_base::reuse_address(true), ignored);
  if (dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(backlog, ec);
  // Closing on failure leaves the acceptor unopened, so the IPv4 attempt can open it again from
  // scratch.
  if (ec) acceptor.close(ignored);
  return ec;
}

}  // namespace

std::error_code OpenListener(asio::ip::tcp::acceptor& acceptor, int port, int backlog) {
  // Checked before the narrowing cast, which would otherwise wrap, e.g. 70000 to 4464.
  if (port < 0 || port > 65535) return std::make_error_code(std::errc::invalid_argument);
  const auto portNumber = static_cast<unsigned short>(port);
  std::error_code ec =
      TryOpen(acceptor, {asio::ip::tcp::v6(), portNumber}, backlog, /*dualStack=*/true);
  if (ec && ShouldTryIpv4(ec))
    ec = TryOpen(acceptor, {asio::ip::tcp::v4(), portNumber}, backlog, /*dualStack=*/false);
  return ec;
}

int CheckPort(int port, std::string* error) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  std::error_code ec = OpenListener(acceptor, port, protocol::kListenBacklog);
  if (ec) {
    if (error) *error = PortUnavailableText(port, ec.message());
    return -1;
  }
  // With port 0 this is where the port the system chose becomes known.
  auto local = acceptor.local_endpoint(ec);
  std::error_code ignored;
  acceptor.close(ignored);
  if (ec) {
    if (error) *error = PortUnavailableText(port, ec.message());
    return -1;
  }
  return local.port();
}

std::string PortUnavailableText(int port, const std::string& systemText) {
  // After the port number: a port that cannot be opened for listening.
  std::string text = std::to_string(port) +
                     "번 포트를 사용할 수 없습니다. 다른 프로그램이 사용하고 있는지 확인해주세요.";
  if (!systemText.empty()) text += " (" + systemText + ")";
  return text;
}

}  // namespace talvesso
