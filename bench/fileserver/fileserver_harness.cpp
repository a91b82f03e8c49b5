// Runs the file server on its own for the benchmark: shares one folder, registers every
// download with the stand-in backend over HTTP, and serves until SIGINT or SIGTERM.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileserver/file_server.h"
#include "webclient/service_api.h"

namespace {

constexpr const char* kUsage =
    "usage: fileserver_harness --root DIR --backend URL [--port N] [--user ID]\n"
    "                          [--upload-limit KBPS] [--automatic 0|1] [--target-delay-ms N]\n"
    "                          [--trace FILE]\n"
    "Serves files under DIR with the agent's file server; prints \"listening on PORT\".\n"
    "URL is the backend base address (e.g. the devbackend's http://127.0.0.1:PORT/).\n";

}  // namespace

int main(int argc, char** argv) {
  std::string root, backendUrl, user = "owner";
  int port = 0;
  long long uploadLimitKbps = 0;
  std::string tracePath;
  int automatic = 0;
  long long targetDelayMs = talvesso::TUploadPacer::kDefaultTargetDelayUs / 1000;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--root")
      root = argv[i + 1];
    else if (arg == "--backend")
      backendUrl = argv[i + 1];
    else if (arg == "--port")
      port = std::atoi(argv[i + 1]);
    else if (arg == "--user")
      user = argv[i + 1];
    else if (arg == "--upload-limit")
      uploadLimitKbps = std::atoll(argv[i + 1]);
    else if (arg == "--automatic")
      automatic = std::atoi(argv[i + 1]);
    else if (arg == "--trace")
      tracePath = argv[i + 1];
    else if (arg == "--target-delay-ms")
      targetDelayMs = std::atoll(argv[i + 1]);
  }
  if (root.empty() || backendUrl.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Block the stop signals before any thread starts, then wait for one of them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  talvesso::TSettings settings;
  settings.Update([&](talvesso::TServerConfig& c) {
    c.UserID = user;
    c.MaxConn = 50;
    c.CostValue1 = 16;
    c.CostValue2 = 1;
  });
  talvesso::TServiceApi backend(backendUrl);
  talvesso::TFileServer server(settings, backend, nullptr);
  server.SetSharedRoots({root});
  server.SetUploadLimit(uploadLimitKbps * 1000);
  server.SetAutomaticPacing(automatic != 0, targetDelayMs * 1000);
  if (server.StartListener(port, 0) != talvesso::TListenResult::Started) {
    std::fprintf(stderr, "fileserver_harness: cannot listen on %d\n", port);
    return 1;
  }
  std::printf("listening on %d\n", server.LocalPort());
  std::fflush(stdout);
  // --trace FILE: the pacer's rate, the delay it saw and the bytes sent so far, every 100 ms;
  // each run of the harness appends its own section.
  std::atomic<bool> ending{false};
  std::thread trace;
  if (!tracePath.empty())
    trace = std::thread([&] {
      FILE* out = std::fopen(tracePath.c_str(), "a");
      if (!out) return;
      std::fprintf(out, "--- run\n");
      const auto start = std::chrono::steady_clock::now();
      while (!ending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start).count();
        std::fprintf(out, "%lld rate=%lld pace=%lld delay_us=%lld sessions=%d sent=%llu acked=%lld\n", static_cast<long long>(ms),
                     static_cast<long long>(server.Pacer().CurrentRate()),
                     static_cast<long long>(server.Pacer().ConnectionPace()),
                     static_cast<long long>(server.Pacer().LastDelayUs()), server.SessionCount(),
                     static_cast<unsigned long long>(server.BytesSent()),
                     static_cast<long long>(server.Pacer().LastDeliveredRate()));
        std::fflush(out);
      }
      std::fclose(out);
    });
  int signal = 0;
  sigwait(&stop, &signal);
  ending = true;
  if (trace.joinable()) trace.join();
  server.StopListener();
  return 0;
}
