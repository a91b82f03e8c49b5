/*
 * Sets up the POSIX side of the local control channel on Unix-domain stream sockets. A private
 * socket folder keeps everyone else out, a peer-credential check matches the connected process's
 * user, and a one-line client request gets a one-line answer. AskLocalSocket gives nullopt when no
 * socket can be reached, and an empty string when the request cannot be sent or no full answer
 * line comes back before the deadline.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/local_control.h"

namespace talvesso::platform {

// Errors from create_directories are ignored: on a missing path the chmod that follows fails and
// reports the reason.
bool MakePrivateFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder keeps everyone else out before any user check: nobody else may even connect.
  if (::chmod(folder.c_str(), 0700) != 0) {
    if (error) *error = folder + ": " + std::strerror(errno);
    return false;
  }
  // lstat does not follow links, so a symbolic link at the path fails the directory check, and the
  // owner must be the effective user.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    if (error) *error = folder + " is not a folder of this user";
    return false;
  }
  return true;
}

bool PeerIsThisUser(TSocketHandle socket) {
  struct ucred peer {};
  socklen_t size = sizeof(peer);
  // SO_PEERCRED gives the credentials of the process at the other end of a connected Unix socket;
  // a failed query counts as another user.
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::geteuid();
}

std::optional<std::string> AskLocalSocket(const std::string& path, const std::string& line,
                                          int timeoutSeconds) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the path and its terminating zero, which the memcpy below copies too,
  // so a path as long as sun_path is refused.
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  for (size_t sent = 0; sent < line.size();) {
    // MSG_NOSIGNAL makes a closed peer show up as a send error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return std::string();
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char chunk[4096];
  while (answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    // A poll timeout or interruption loops back, and the deadline check above ends the wait.
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    // Zero bytes means the peer closed; what arrived so far is still checked for a newline.
    if (n <= 0) break;
    answer.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t end = answer.find('\n');
  // Only the text before the first newline is returned; anything after it is dropped.
  return end == std::string::npos ? std::string() : answer.substr(0, end);
}

}  // namespace talvesso::platform
