// The file server under a flood: 4 well-behaved peers download a large file over and over,
// first alone (the quiet run) and then while unfriendly peers hammer the same server (the
// flood run); the two alternate. The server runs in a child process (this program with
// --serve), so its sessions, threads and resident memory are its own and a crash shows as
// the child's end. After every flood the harness waits for the server to settle and compares
// those figures with the ones before.
//   flood_harness [--rounds N] [--seconds S] [--size-mib M] [--idle N]
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/agreeing_backend.h"
#include "fileserver/file_server.h"

using namespace talvesso;
using Clock = std::chrono::steady_clock;

namespace {

std::string Request(const std::string& path, const std::string& uid) {
  return "REQUEST_DOWNLOAD_FILE\r\npeer\r\n" + uid + "\r\nx\r\ny\r\nz\r\n7\r\n" + path +
         "\r\n0\r\n";
}

int ConnectTo(int port, bool nonBlocking) {
  const int fd =
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Vanish(int fd) {  // a reset, as a peer that disappears
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

long ResidentKib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
  if (f) std::fclose(f);
  return kib;
}

// One well-behaved peer: requests the file, reads it whole, asks again, until told to stop.
void WellBehaved(int port, const std::string& path, const std::atomic<bool>& stop,
                 std::atomic<int64_t>& bytes) {
  const int fd = ConnectTo(port, false);
  if (fd < 0) return;
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::vector<char> buffer(1 << 20);
  for (int n = 0; !stop; ++n) {
    if (!SendAll(fd, Request(path, "W" + std::to_string(n)))) break;
    // Header: five lines, the second the size.
    std::string header;
    int lines = 0;
    int64_t size = -1;
    while (lines < 5 && !stop) {
      char c;
      const ssize_t r = ::recv(fd, &c, 1, 0);
      if (r <= 0) {
        if (r < 0 && errno == EAGAIN) continue;
        goto done;
      }
      header += c;
      if (c == '\n') {
        if (++lines == 2) size = std::atoll(header.substr(header.find('\n') + 1).c_str());
      }
    }
    for (int64_t left = size; left > 0 && !stop;) {
      const ssize_t r =
          ::recv(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())), 0);
      if (r <= 0) {
        if (r < 0 && errno == EAGAIN) continue;
        goto done;
      }
      left -= r;
      bytes += r;
    }
  }
done:
  ::close(fd);
}

struct TFloodCounts {
  std::atomic<int64_t> WavePeers{0};      // connected and asked, then vanished
  std::atomic<int64_t> WaveRefused{0};    // could not connect within the wave
  std::atomic<int64_t> PipelinedSent{0};  // requests the pipelining peer got out before the close
  std::atomic<int> Waves{0};
};

// Waves of 1,000 peers: connect, ask for the large file, read a little, vanish.
void Waves(int port, const std::string& path, const std::atomic<bool>& stop, TFloodCounts& counts) {
  constexpr int kWave = 1000;
  std::vector<char> sink(65536);
  while (!stop) {
    std::vector<int> fds;
    for (int i = 0; i < kWave; ++i) fds.push_back(ConnectTo(port, true));
    // Wait until each is connected (or give up on it after 3 s), then ask.
    std::vector<bool> asked(kWave, false);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int pending = kWave;
    while (pending > 0 && Clock::now() < deadline && !stop) {
      std::vector<pollfd> polls;
      for (int i = 0; i < kWave; ++i)
        if (fds[i] >= 0 && !asked[i]) polls.push_back({fds[i], POLLOUT, 0});
      if (polls.empty()) break;
      ::poll(polls.data(), polls.size(), 100);
      for (auto& p : polls) {
        if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
        const int i = static_cast<int>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin());
        asked[i] = true;
        --pending;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        const std::string request = Request(path, "V" + std::to_string(i));
        if (error == 0 && ::send(p.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(request.size()))
          ++counts.WavePeers;
        else
          ++counts.WaveRefused;
      }
    }
    // Let the transfers start, take a bite of each, then everyone vanishes mid-transfer.
    const auto biteEnd = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < biteEnd) {
      for (int fd : fds)
        if (fd >= 0) (void)::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < kWave; ++i) {
      if (fds[i] < 0) continue;
      if (!asked[i]) ++counts.WaveRefused;
      Vanish(fds[i]);
    }
    ++counts.Waves;
  }
}

// One connection that pipelines 100,000 requests and never reads.
void Pipeliner(int port, const std::string& path, const std::atomic<bool>& stop,
               TFloodCounts& counts) {
  const int fd = ConnectTo(port, false);
  if (fd < 0) return;
  timeval wait{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  const std::string one = Request(path, "P");
  for (int i = 0; i < 100000 && !stop; ++i) {
    if (!SendAll(fd, one)) break;  // closed by the server (or stuck: it stopped reading)
    ++counts.PipelinedSent;
  }
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(fd);
}

// Peers that send a 16,385-byte line, random bytes, or half a request and then silence, and
// peers that hold a connection without a word; the silent ones stay until the flood ends.
void Misbehaving(int port, const std::atomic<bool>& stop, int idleHolders) {
  std::mt19937 random(42);
  std::vector<int> silent;
  const std::string longLine(16385, 'L');
  const std::string half = "REQUEST_DOWNLOAD_FILE\r\npeer\r\nT1\r\n";
  for (int i = 0; i < idleHolders; ++i) silent.push_back(ConnectTo(port, false));
  int round = 0;
  while (!stop) {
    for (int i = 0; i < 20 && !stop; ++i) {
      int fd = ConnectTo(port, false);
      if (fd >= 0) {
        SendAll(fd, longLine + "\n");
        ::close(fd);
      }
      fd = ConnectTo(port, false);
      if (fd >= 0) {
        std::string noise(4096 + random() % 60000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        SendAll(fd, noise);
        Vanish(fd);
      }
    }
    if (round++ < 10)  // up to 200 half requests held open
      for (int i = 0; i < 20; ++i) {
        const int fd = ConnectTo(port, false);
        if (fd >= 0) SendAll(fd, half);
        silent.push_back(fd);
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int fd : silent)
    if (fd >= 0) ::close(fd);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The server process: serves the folder, answers "status" lines on stdin with its figures
// (after the list clean-up the program runs at its heartbeat), ends at end of input.
int Serve(const std::string& folder) {
  TSettings settings;
  TServerConfig config;
  config.UserID = "server";
  config.MaxConn = 100000;  // the per-download check: every connection may download
  settings.Replace(config);
  bench::TAgreeingBackend backend;
  TFileServer server(settings, backend, nullptr);
  if (server.StartListener(0, /*maxConn=*/4000) != TListenResult::Started) return 2;
  server.SetSharedRoots({folder});
  std::printf("port=%d\n", server.LocalPort());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line != "status") continue;
    server.StatusRecords().RemoveFinished();
    std::printf("sessions=%d threads=%d rss_kib=%ld rows=%zu\n", server.SessionCount(),
                ThreadCount(), ResidentKib(), server.StatusRecords().Count());
    std::fflush(stdout);
  }
  server.StopListener();
  return 0;
}

struct TServerFigures {
  int Sessions = -1;
  int Threads = -1;
  long RssKib = 0;
  size_t Rows = 0;
};

class TServerProcess {
 public:
  TServerProcess(const char* self, const std::string& folder) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::exit(2);
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::execl(self, self, "--serve", folder.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    To_ = ::fdopen(toChild[1], "w");
    From_ = ::fdopen(fromChild[0], "r");
    char line[256];
    if (!std::fgets(line, sizeof line, From_) || std::sscanf(line, "port=%d", &Port_) != 1)
      Port_ = -1;
  }
  int Port() const { return Port_; }
  // Figures now; nullopt when the server is gone.
  std::optional<TServerFigures> Status() {
    std::fputs("status\n", To_);
    std::fflush(To_);
    char line[256];
    TServerFigures f;
    if (!std::fgets(line, sizeof line, From_) ||
        std::sscanf(line, "sessions=%d threads=%d rss_kib=%ld rows=%zu", &f.Sessions, &f.Threads,
                    &f.RssKib, &f.Rows) != 4)
      return std::nullopt;
    return f;
  }
  // Ends the server; its exit status (a signal shows as 128 + the signal's number).
  int End() {
    std::fclose(To_);
    int status = 0;
    ::waitpid(Pid_, &status, 0);
    std::fclose(From_);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  pid_t Pid_ = -1;
  FILE* To_ = nullptr;
  FILE* From_ = nullptr;
  int Port_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") return Serve(argv[2]);
  int rounds = 3;
  int seconds = 8;
  int64_t sizeMib = 256;
  int idleHolders = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (option == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (option == "--size-mib") sizeMib = std::atoll(argv[i + 1]);
    if (option == "--idle") idleHolders = std::atoi(argv[i + 1]);
  }
  std::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);  // inherited by the server

  char folderTemplate[] = "/tmp/talvesso-flood.XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string path = folder + "/large.bin";
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // Written, not sparse: the peers read real page-cache pages.
    std::vector<char> block(1 << 20, 'f');
    for (int64_t i = 0; i < sizeMib; ++i) (void)!::write(fd, block.data(), block.size());
    ::close(fd);
  }

  TServerProcess server(argv[0], folder);
  const int port = server.Port();
  if (port <= 0) return 2;
  int failures = 0;

  auto downloadFor = [&](std::atomic<bool>& stop) {
    std::atomic<int64_t> bytes{0};
    std::vector<std::thread> peers;
    for (int i = 0; i < 4; ++i)
      peers.emplace_back(WellBehaved, port, path, std::cref(stop), std::ref(bytes));
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double mibPerSecond = static_cast<double>(bytes.load()) / 1048576.0 / took;
    stop = true;
    for (auto& p : peers) p.join();
    return mibPerSecond;
  };
  // Waits until the server has no session left and is back to `threads` threads.
  auto settle = [&](int threads) {
    std::optional<TServerFigures> f;
    WaitUntil(
        [&] {
          f = server.Status();
          return !f || (f->Sessions == 0 && (threads < 0 || f->Threads <= threads));
        },
        std::chrono::seconds(60));
    return f;
  };

  // A first quiet run warms the file cache and the server's allocator; then the figures
  // "before".
  {
    std::atomic<bool> stop{false};
    downloadFor(stop);
  }
  auto before = settle(-1);
  // Threads of the ended connections may still be on their way out: take the figure once it
  // holds still.
  for (int i = 0; i < 20 && before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto again = server.Status();
    if (again && again->Threads == before->Threads) break;
    before = again;
  }
  if (!before) return 3;
  std::printf("before: sessions %d, threads %d, resident %.1f MiB\n", before->Sessions,
              before->Threads, before->RssKib / 1024.0);

  std::vector<double> quiet, flood;
  std::optional<TServerFigures> after = before;
  for (int round = 1; round <= rounds && after; ++round) {
    {
      std::atomic<bool> stop{false};
      quiet.push_back(downloadFor(stop));
    }
    if (!settle(before->Threads)) break;
    std::atomic<bool> stop{false};
    TFloodCounts counts;
    std::thread waves(Waves, port, path, std::cref(stop), std::ref(counts));
    std::thread pipeliner(Pipeliner, port, path, std::cref(stop), std::ref(counts));
    std::thread misbehaving(Misbehaving, port, std::cref(stop), idleHolders);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood is under way
    std::atomic<bool> stopWell{false};
    flood.push_back(downloadFor(stopWell));
    const auto during = server.Status();
    stop = true;
    waves.join();
    pipeliner.join();
    misbehaving.join();
    const auto settleStart = Clock::now();
    after = settle(before->Threads);
    const double settleSeconds = std::chrono::duration<double>(Clock::now() - settleStart).count();
    if (!after) break;
    if (after->Sessions != 0 || after->Threads > before->Threads) ++failures;
    std::printf(
        "round %d: quiet %.0f MiB/s, flood %.0f MiB/s; %d waves, %lld peers vanished, %lld "
        "refused; %lld pipelined requests written before the close; during: %d sessions, %d "
        "threads; after %.1f s: %d sessions, %d threads, %zu rows, resident %.1f MiB\n",
        round, quiet.back(), flood.back(), counts.Waves.load(),
        static_cast<long long>(counts.WavePeers.load()),
        static_cast<long long>(counts.WaveRefused.load()),
        static_cast<long long>(counts.PipelinedSent.load()), during ? during->Sessions : -1,
        during ? during->Threads : -1, settleSeconds, after->Sessions, after->Threads, after->Rows,
        after->RssKib / 1024.0);
    std::fflush(stdout);
  }
  const int serverEnd = server.End();
  const bool crashed = !after || serverEnd != 0;
  std::filesystem::remove_all(folder);
  const double ratio = Median(quiet) > 0 ? Median(flood) / Median(quiet) : 0;
  std::printf(
      "RESULT quiet_mib_s=%.0f flood_mib_s=%.0f ratio=%.2f sessions_after=%d threads_before=%d "
      "threads_after=%d rss_growth_mib=%.1f crashes=%d server_exit=%d\n",
      Median(quiet), Median(flood), ratio, after ? after->Sessions : -1, before->Threads,
      after ? after->Threads : -1, after ? (after->RssKib - before->RssKib) / 1024.0 : 0.0,
      crashed ? 1 : 0, serverEnd);
  return crashed || failures ? 1 : 0;
}
