// peerget: a command-line downloading peer. Speaks the download protocol of the file server
// (or plain HTTP/1.0 GET, so benchmarks read every server through the same loop), reads
// exactly the bytes announced, and prints each outcome and the throughput.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kUsage =
    R"(peerget - a downloading peer for the file server, and a plain HTTP/1.0 reader

Usage:
  peerget --port PORT --path PATH [--path PATH ...] [options]
  peerget --port PORT --http URLPATH [options]

Download protocol (default mode): for each --path, sends the nine request lines
  REQUEST_DOWNLOAD_FILE, ID, transfer identifier, three empty lines, file number, path, offset
and reads the reply: for FILE_SEND the four header lines and then exactly size - offset bytes,
for FILE_SEND_COMPLETE the size line, otherwise nothing more.
  --path PATH       full local path of the file on the sharing machine, sent byte for byte;
                    repeat it for several requests on one connection
  --offset N        start offset of every request (default 0)
  --id ID           member ID, request line 1 (default "peer")
  --uid UID         transfer identifier, request line 2 (default "uid<conn>-<n>")
  --pno N           file number, request line 6 (default 1)
  --pipeline        send every request at once instead of one after the other
  --stop-after N    send REQUEST_STOP_DOWNLOAD_FILE after N file bytes of the first transfer
  --vanish-after N  drop the connection without a word (reset) after N file bytes of the
                    first transfer, as a peer whose machine went away; not a failure

HTTP mode:
  --http URLPATH    send "GET URLPATH HTTP/1.0" and read Content-Length bytes (or to the end)

Common options:
  --host HOST       server address (default 127.0.0.1)
  --port PORT       server port (required)
  --parallel N      N connections at once, each making the same requests (default 1)
  --out FILE        write the received file bytes to FILE (one connection only);
                    by default they are discarded
  --quiet           print only the summary line
  --window W:L      count what each connection receives from W ms after the start for L ms,
                    then end every connection; prints "window conn=I bytes=N" per connection
                    and "window connections=N ms=L bytes=N" (a cut-off transfer is no failure)
  --help            this text

Output: one line per request, e.g.
  conn 0 request 1: FILE_SEND size=1000 offset=0 received=1000 complete
then a summary line:
  summary connections=1 requests=1 bytes=1000 seconds=0.001 mib_per_sec=0.95 failures=0
Exit status: 0 when every request got a reply and every announced byte arrived, 1 otherwise,
2 for wrong usage.
)";

// Filled once by ParseArgs, then only read, and shared by reference by every connection thread and
// the window thread.
struct TOptions {
  std::string Host = "127.0.0.1";
  std::string Port;
  std::vector<std::string> Paths;
  std::string HttpPath;
  bool Http = false;
  int64_t Offset = 0;
  std::string Id = "peer";
  std::string Uid;
  std::string Pno = "1";
  bool Pipeline = false;
  // -1 turns the option off: RunProtocol passes it on as stopAt, and ReadBytes calls its callback
  // only when stopAt >= 0.
  int64_t StopAfter = -1;
  int64_t VanishAfter = -1;
  int Parallel = 1;
  std::string Out;
  bool Quiet = false;
  // Both stay -1 unless --window was given; Count does nothing while WindowMs < 0, and main starts
  // the timer thread only when WindowMs > 0.
  int64_t WindowStartMs = -1;  // --window: where the counting starts and how long it lasts
  int64_t WindowMs = -1;
};

// --window: bytes per connection within the window, and the sockets to end when it closes.
struct TWindow {
  // Set by main before any connection thread starts, so every Count measures from the same
  // instant.
  std::chrono::steady_clock::time_point Start;
  // One counter per connection, indexed by the connection number c; main sizes it to Parallel.
  std::unique_ptr<std::atomic<int64_t>[]> Bytes;
  std::atomic<bool> Over{false};
  std::mutex FdMutex;
  std::vector<int> Fds;

  // A piece of data counts whole, by the moment it is handed over, if that moment falls in
  // [WindowStartMs, WindowStartMs + WindowMs). Example: with --window 1000:500, a piece arriving
  // at 1200 ms counts and one arriving at 1500 ms does not.
  void Count(const TOptions& options, int conn, size_t size) {
    if (options.WindowMs < 0) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - Start)
                         .count();
    if (ms >= options.WindowStartMs && ms < options.WindowStartMs + options.WindowMs)
      Bytes[conn].fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  }
  // Takes the same mutex as End, so a socket that connects after the window closed is shut down at
  // once instead of being left out of End's loop.
  void Register(int fd) {
    std::lock_guard lock(FdMutex);
    Fds.push_back(fd);
    if (Over) ::shutdown(fd, SHUT_RDWR);
  }
  // Uses shutdown, not close, so the descriptors stay owned by their TConnection; a blocked recv
  // then returns 0 and ReadBytes stops. Over is set first, and RunProtocol and RunHttp read it to
  // not count the cut-off transfers as failures.
  void End() {
    std::lock_guard lock(FdMutex);
    Over = true;
    for (int fd : Fds) ::shutdown(fd, SHUT_RDWR);
  }
};
TWindow Window;

std::mutex PrintMutex;

// --quiet silences only these per-request lines; the window and summary lines in main use printf
// directly. The mutex keeps lines from different threads from interleaving.
void Print(const TOptions& options, const std::string& line) {
  if (options.Quiet) return;
  std::lock_guard lock(PrintMutex);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A connected socket with a read buffer shared by line and byte reads.
class TConnection {
 public:
  // Skips the close when Abort has already closed the socket and set Fd_ to -1.
  ~TConnection() {
    if (Fd_ >= 0) ::close(Fd_);
  }

  // Tries each address getaddrinfo returns, in order, until one connects; error keeps the text of
  // the last failure. A connected socket is registered with Window so the window's end can shut it
  // down.
  bool Connect(const std::string& host, const std::string& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      error = gai_strerror(rc);
      return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
      Fd_ = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (Fd_ < 0) continue;
      if (::connect(Fd_, a->ai_addr, a->ai_addrlen) == 0) break;
      error = std::strerror(errno);
      ::close(Fd_);
      Fd_ = -1;
    }
    ::freeaddrinfo(found);
    if (Fd_ >= 0) Window.Register(Fd_);
    return Fd_ >= 0;
  }

  // Resets the connection (no orderly close) and ends every read.
  void Abort() {
    if (Fd_ < 0) return;
    // A linger time of zero makes close reset the connection instead of an orderly close. Setting
    // Fd_ to -1 makes the next Fill return false, so the ongoing ReadBytes ends.
    linger hard{1, 0};
    ::setsockopt(Fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(Fd_);
    Fd_ = -1;
  }

  // Loops over partial sends and retries on EINTR; MSG_NOSIGNAL keeps a peer that has gone from
  // raising SIGPIPE.
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(Fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // A line without its CR LF; false at the end of the connection.
  bool ReadLine(std::string& line) {
    // Bytes after the newline stay in Buffer_ for the next ReadLine or ReadBytes, which is why
    // both share one buffer. At the end of the connection a partial line is dropped and false is
    // returned.
    line.clear();
    for (;;) {
      while (Begin_ < End_) {
        char c = Buffer_[Begin_++];
        if (c == '\n') {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          return true;
        }
        line.push_back(c);
      }
      if (!Fill()) return false;
    }
  }

  // Reads up to `count` bytes (count < 0: to the end), handing each piece to `sink`.
  // Returns the number read; `stopAt` (if >= 0) calls `atStop` once after that many bytes.
  template <typename Sink, typename AtStop>
  int64_t ReadBytes(int64_t count, Sink&& sink, int64_t stopAt, AtStop&& atStop) {
    int64_t got = 0;
    bool stopped = false;
    // With count < 0 this reads until Fill fails, i.e. to the end of the connection.
    while (count < 0 || got < count) {
      if (Begin_ == End_ && !Fill()) break;
      size_t take = End_ - Begin_;
      // Capping take at what is still owed leaves the bytes of a following pipelined reply in the
      // buffer for ReadLine.
      if (count >= 0) take = static_cast<size_t>(std::min<int64_t>(take, count - got));
      sink(Buffer_.get() + Begin_, take);
      Begin_ += take;
      got += static_cast<int64_t>(take);
      // Checked only after a whole piece, so sink may already have received more than stopAt
      // bytes. Example: stopAt 100 and a first piece of 4096 bytes call atStop once, with got at
      // 4096.
      if (!stopped && stopAt >= 0 && got >= stopAt) {
        stopped = true;
        atStop();
      }
    }
    return got;
  }

 private:
  // Only called when the buffer is empty, so it refills from position 0. False on end of
  // connection, on a receive error, or after Abort.
  bool Fill() {
    if (Fd_ < 0) return false;
    for (;;) {
      ssize_t n = ::recv(Fd_, Buffer_.get(), kBufferBytes, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      Begin_ = 0;
      End_ = static_cast<size_t>(n);
      return true;
    }
  }

  // 256 KiB per connection, allocated with each TConnection.
  static constexpr size_t kBufferBytes = 256 * 1024;
  int Fd_ = -1;
  std::unique_ptr<char[]> Buffer_ = std::make_unique<char[]>(kBufferBytes);
  size_t Begin_ = 0;
  size_t End_ = 0;
};

// One instance in main, updated by every connection thread, hence the atomics.
struct TTotals {
  std::atomic<int64_t> Bytes{0};
  std::atomic<int> Requests{0};
  std::atomic<int> Failures{0};
};

// With no --uid, connection 0's first request gets "uid0-1"; a given --uid is used for every
// request. The three "\r\n" pairs after the uid line make the three empty request lines.
std::string RequestText(const TOptions& options, int conn, size_t index) {
  std::string uid = options.Uid.empty()
                        ? "uid" + std::to_string(conn) + "-" + std::to_string(index + 1)
                        : options.Uid;
  return "REQUEST_DOWNLOAD_FILE\r\n" + options.Id + "\r\n" + uid + "\r\n\r\n\r\n\r\n" +
         options.Pno + "\r\n" + options.Paths[index] + "\r\n" + std::to_string(options.Offset) +
         "\r\n";
}

void RunProtocol(const TOptions& options, int conn, TTotals& totals, FILE* out) {
  TConnection connection;
  std::string error;
  const std::string prefix = "conn " + std::to_string(conn);
  // A connection that cannot be opened counts every one of its requests as a failure.
  if (!connection.Connect(options.Host, options.Port, error)) {
    Print(options, prefix + ": cannot connect: " + error);
    totals.Failures += static_cast<int>(options.Paths.size());
    return;
  }
  auto sink = [&](const char* data, size_t size) {
    if (out) std::fwrite(data, 1, size, out);
    totals.Bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    Window.Count(options, conn, size);
  };
  // All requests go out before any reply is read; the replies are then read in order from one
  // buffer.
  if (options.Pipeline) {
    std::string all;
    for (size_t i = 0; i < options.Paths.size(); ++i) all += RequestText(options, conn, i);
    connection.Send(all);
  }
  for (size_t i = 0; i < options.Paths.size(); ++i) {
    const std::string label = prefix + " request " + std::to_string(i + 1) + ": ";
    if (!options.Pipeline && !connection.Send(RequestText(options, conn, i))) {
      Print(options, label + "cannot send the request");
      ++totals.Failures;
      return;
    }
    // Counted once the request is out, whether or not a reply follows.
    ++totals.Requests;
    std::string reply;
    if (!connection.ReadLine(reply)) {
      Print(options, label + "connection closed without a reply");
      ++totals.Failures;
      return;
    }
    if (reply == "FILE_SEND_COMPLETE") {
      std::string size;
      // The size line is read without a check; no file bytes follow this reply.
      connection.ReadLine(size);
      Print(options, label + reply + " size=" + size);
      continue;
    }
    // Any other reply is printed and is not a failure; the loop goes on with the next request on
    // the same connection.
    if (reply != "FILE_SEND") {
      Print(options, label + reply);
      continue;
    }
    std::string sizeLine, uid, cost1, cost2;
    if (!connection.ReadLine(sizeLine) || !connection.ReadLine(uid) ||
        !connection.ReadLine(cost1) || !connection.ReadLine(cost2)) {
      Print(options, label + "FILE_SEND with a cut-off header");
      ++totals.Failures;
      return;
    }
    const int64_t size = std::strtoll(sizeLine.c_str(), nullptr, 10);
    // Example: size 1000 with offset 200 gives 800 bytes; an offset past the size gives 0, not a
    // negative count.
    const int64_t expected = std::max<int64_t>(0, size - options.Offset);
    const bool vanish = i == 0 && options.VanishAfter >= 0;
    // Stop and vanish apply only to the first request; when both are given, vanish wins.
    const int64_t stopAt = i != 0 ? -1 : vanish ? options.VanishAfter : options.StopAfter;
    const int64_t got = connection.ReadBytes(expected, sink, stopAt, [&] {
      if (vanish)
        connection.Abort();
      else
        connection.Send("REQUEST_STOP_DOWNLOAD_FILE\r\n");
    });
    const bool complete = got == expected;
    // A vanished transfer ends this connection without a failure. If the transfer completes before
    // the vanish point, atStop is never called and the request is reported as usual.
    if (vanish && !complete) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "FILE_SEND size=%" PRId64 " offset=%" PRId64 " received=%" PRId64
                    " uid=%s vanished",
                    size, options.Offset, got, uid.c_str());
      Print(options, label + text);
      return;
    }
    // A short transfer is a failure unless the window has already ended the connection.
    if (!complete && !Window.Over) ++totals.Failures;
    char text[256];
    std::snprintf(text, sizeof text,
                  "FILE_SEND size=%" PRId64 " offset=%" PRId64 " received=%" PRId64
                  " uid=%s cost=%s/%s %s",
                  size, options.Offset, got, uid.c_str(), cost1.c_str(), cost2.c_str(),
                  complete ? "complete" : "short");
    Print(options, label + text);
    // A short read means Fill returned false, so later replies on this connection cannot be read.
    if (!complete) return;  // the connection ended
  }
}

void RunHttp(const TOptions& options, int conn, TTotals& totals, FILE* out) {
  TConnection connection;
  std::string error;
  const std::string label = "conn " + std::to_string(conn) + " http: ";
  // Counted before connecting, so a connection that fails counts as one request and one failure.
  ++totals.Requests;
  if (!connection.Connect(options.Host, options.Port, error)) {
    Print(options, label + "cannot connect: " + error);
    ++totals.Failures;
    return;
  }
  connection.Send("GET " + options.HttpPath + " HTTP/1.0\r\nHost: " + options.Host + "\r\n\r\n");
  std::string status, line;
  if (!connection.ReadLine(status)) {
    Print(options, label + "no answer");
    ++totals.Failures;
    return;
  }
  int64_t length = -1;
  // Headers are read up to the empty line; a later Content-Length replaces an earlier one, and
  // strtoll skips the space after the colon.
  while (connection.ReadLine(line) && !line.empty()) {
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
      length = std::strtoll(line.c_str() + 15, nullptr, 10);
  }
  auto sink = [&](const char* data, size_t size) {
    if (out) std::fwrite(data, 1, size, out);
    totals.Bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    Window.Count(options, conn, size);
  };
  // A length of -1 (no Content-Length) reads until the server closes.
  const int64_t got = connection.ReadBytes(length, sink, -1, [] {});
  const bool complete = length < 0 || got == length;
  // A status line without " 200", e.g. "HTTP/1.0 404 Not Found", is a failure even when every byte
  // arrived.
  if ((!complete && !Window.Over) || status.find(" 200") == std::string::npos) ++totals.Failures;
  Print(options, label + status + " length=" + std::to_string(length) +
                     " received=" + std::to_string(got) + (complete ? " complete" : " short"));
}

bool ParseArgs(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given as the last argument without a value ends the program with status 2.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "peerget: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--host")
      options.Host = value();
    else if (arg == "--port")
      options.Port = value();
    else if (arg == "--path")
      options.Paths.push_back(value());
    else if (arg == "--http") {
      options.Http = true;
      options.HttpPath = value();
    } else if (arg == "--offset")
      options.Offset = std::strtoll(value(), nullptr, 10);
    else if (arg == "--id")
      options.Id = value();
    else if (arg == "--uid")
      options.Uid = value();
    else if (arg == "--pno")
      options.Pno = value();
    else if (arg == "--pipeline")
      options.Pipeline = true;
    else if (arg == "--stop-after")
      options.StopAfter = std::strtoll(value(), nullptr, 10);
    else if (arg == "--vanish-after")
      options.VanishAfter = std::strtoll(value(), nullptr, 10);
    else if (arg == "--parallel")
      options.Parallel = std::atoi(value());
    else if (arg == "--out")
      options.Out = value();
    else if (arg == "--quiet")
      options.Quiet = true;
    else if (arg == "--window") {
      // Example: "1000:500" counts from 1000 ms after the start for 500 ms and ends the
      // connections at 1500 ms.
      const std::string text = value();
      const size_t colon = text.find(':');
      if (colon == std::string::npos) return false;
      options.WindowStartMs = std::strtoll(text.substr(0, colon).c_str(), nullptr, 10);
      options.WindowMs = std::strtoll(text.substr(colon + 1).c_str(), nullptr, 10);
      if (options.WindowStartMs < 0 || options.WindowMs <= 0) return false;
    }
    else {
      std::fprintf(stderr, "peerget: unknown argument %s (see --help)\n", arg.c_str());
      return false;
    }
  }
  // Http == !Paths.empty() is true both when --http and --path are given together and when neither
  // is given.
  if (options.Port.empty() || (options.Http == !options.Paths.empty()) || options.Parallel < 1 ||
      (!options.Out.empty() && options.Parallel != 1)) {
    std::fprintf(stderr,
                 "peerget: need --port and either --path or --http; --out needs "
                 "--parallel 1 (see --help)\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer closing mid-send then makes send fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  TOptions options;
  if (!ParseArgs(argc, argv, options)) return 2;
  FILE* out = nullptr;
  if (!options.Out.empty()) {
    out = std::fopen(options.Out.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "peerget: cannot write %s\n", options.Out.c_str());
      return 2;
    }
  }
  TTotals totals;
  const auto start = std::chrono::steady_clock::now();
  Window.Start = start;
  // Allocated even without --window, so Count and the per-connection index stay valid for every c.
  Window.Bytes = std::make_unique<std::atomic<int64_t>[]>(static_cast<size_t>(options.Parallel));
  std::thread windowEnd;
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  if (options.WindowMs > 0) {
    windowEnd = std::thread([&] {
      std::unique_lock lock(doneMutex);
      const auto end = start + std::chrono::milliseconds(options.WindowStartMs + options.WindowMs);
      // wait_until with a predicate returns false only on timeout with done still false; if every
      // connection ends first, main sets done and Window.End is never called.
      if (!doneSignal.wait_until(lock, end, [&] { return done; })) Window.End();
    });
  }
  std::vector<std::thread> threads;
  for (int c = 0; c < options.Parallel; ++c)
    threads.emplace_back([&, c] {
      if (options.Http)
        RunHttp(options, c, totals, out);
      else
        RunProtocol(options, c, totals, out);
    });
  for (auto& t : threads) t.join();
  // The window thread is told to stop and joined only after all connections have ended, so the
  // counters are final when printed.
  if (windowEnd.joinable()) {
    {
      std::lock_guard lock(doneMutex);
      done = true;
    }
    doneSignal.notify_all();
    windowEnd.join();
    int64_t windowTotal = 0;
    for (int c = 0; c < options.Parallel; ++c) {
      std::printf("window conn=%d bytes=%" PRId64 "\n", c, Window.Bytes[c].load());
      windowTotal += Window.Bytes[c].load();
    }
    std::printf("window connections=%d ms=%" PRId64 " bytes=%" PRId64 "\n", options.Parallel,
                options.WindowMs, windowTotal);
  }
  // Measured after all joins, so the time includes waiting for the window thread.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (out) std::fclose(out);
  const int64_t bytes = totals.Bytes.load();
  std::printf("summary connections=%d requests=%d bytes=%" PRId64
              " seconds=%.3f mib_per_sec=%.2f failures=%d\n",
              options.Parallel, totals.Requests.load(), bytes, seconds,
              seconds > 0 ? bytes / 1048576.0 / seconds : 0.0, totals.Failures.load());
  // Any failure from any connection makes the exit status 1.
  return totals.Failures.load() == 0 ? 0 : 1;
}
