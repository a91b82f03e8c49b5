// The stand-in backend's reading of a multipart upload: a form posted to an in-process HTTP
// server (the library the stand-in uses), whose handler takes the "file1" part and reads it as
// a catalogue, as the stand-in does with an uploaded "fshare.txt". The input's first line is
// the boundary named in Content-Type, the rest the body.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "catalogue_parser.h"

namespace {

struct TServer {
  TServer() {
    Server.Post("/save_share_files.php",
                [](const httplib::Request& request, httplib::Response& response) {
                  size_t entries = 0;
                  for (const auto& [name, file] : request.files) {
                    if (name == "file1")
                      entries += talvesso::devbackend::ParseCatalogue(file.content).Entries.size();
                  }
                  response.set_content("##%%OK%%##\r\n" + std::to_string(entries), "text/html");
                });
    Port = Server.bind_to_any_port("127.0.0.1");
    if (Port <= 0) std::abort();
    Thread = std::thread([this] { Server.listen_after_bind(); });
    while (!Server.is_running()) std::this_thread::yield();
  }
  httplib::Server Server;
  int Port = 0;
  std::thread Thread;
};

TServer& Instance() {
  static TServer* server = new TServer();  // lives for the whole run
  return *server;
}

void Exchange(int port, const std::string& request) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Thousands of connections a second can run the loopback out of free ports for a moment.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) break;
    ::close(fd);
    fd = -1;
    if (attempt == 500) std::abort();  // 5 s: the server is gone
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  size_t done = 0;
  while (done < request.size()) {
    const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
  // A reset ends the server side's wait state too, so the port is free again at once.
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string boundary = lf == std::string::npos ? "B" : input.substr(0, lf);
  const std::string body = lf == std::string::npos ? input : input.substr(lf + 1);
  if (boundary.find_first_of("\r\n") != std::string::npos || boundary.size() > 200) return -1;
  Exchange(Instance().Port,
           "POST /save_share_files.php?user_pno=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Connection: close\r\nContent-Type: multipart/form-data; boundary=" +
               boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return 0;
}
