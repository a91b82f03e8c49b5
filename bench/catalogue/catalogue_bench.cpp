// Harness of the scan benchmark.
//   catalogue_bench maketree DIR FOLDERS FILES   builds a test tree (names partly Korean)
//   catalogue_bench scan DIR OUTFOLDER [THREADS]  one catalogue run over DIR registered as a
//                                                 shared folder: walk + write, no upload;
//                                                 THREADS listing threads ("auto" as the
//                                                 program does, 0 the walk on one thread)
// "scan" prints one line: wall milliseconds (the whole run and the walk), CPU milliseconds of
// all threads, entries, catalogue bytes, peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/catalogue_run.h"
#include "catalogue/catalogue_writer.h"
#include "common/tick.h"

namespace {

using namespace talvesso;

// Every third folder and file has a Korean name; sizes vary and take no disk space.
int MakeTree(const std::string& root, int folders, int files) {
  namespace fs = std::filesystem;
  const int topFolders = std::min(200, folders);
  const int subPerTop = folders / topFolders - 1;  // the top folders count too
  const int filesPerFolder = files / folders;
  int fileNo = 0, folderNo = 0;
  char name[128];
  auto makeFiles = [&](const fs::path& folder) {
    for (int i = 0; i < filesPerFolder; ++i, ++fileNo) {
      if (fileNo % 3 == 0)
        std::snprintf(name, sizeof name, "문서_%06d.txt", fileNo);
      else
        std::snprintf(name, sizeof name, "file_%06d.dat", fileNo);
      const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::ftruncate(fd, (fileNo * 7919LL) % 5'000'000) != 0) return false;
      ::close(fd);
    }
    return true;
  };
  auto folderName = [&](const char* ascii) {
    if (folderNo % 3 == 0)
      std::snprintf(name, sizeof name, "자료_%05d", folderNo);
    else
      std::snprintf(name, sizeof name, "%s_%05d", ascii, folderNo);
    ++folderNo;
    return std::string(name);
  };
  fs::create_directories(root);
  for (int t = 0; t < topFolders; ++t) {
    const fs::path top = fs::path(root) / folderName("top");
    fs::create_directory(top);
    if (!makeFiles(top)) return 1;
    for (int s = 0; s < subPerTop; ++s) {
      const fs::path sub = top / folderName("folder");
      fs::create_directory(sub);
      if (!makeFiles(sub)) return 1;
    }
  }
  std::printf("made %d folders and %d files under %s\n", folderNo, fileNo, root.c_str());
  return 0;
}

int Scan(const std::string& root, const std::string& outFolder, int listingThreads) {
  std::filesystem::create_directories(outFolder);
  TFolderRecord share;
  share.PNo = 1;
  share.Path = root;
  share.Name = "bench";
  share.Use = 1;
  share.Search = 1;
  TScanOptions options;
  options.StartTick = TickCount32();
  options.ListingThreads = listingThreads;
  const auto started = std::chrono::steady_clock::now();
  const std::string file = outFolder + "/" + kCatalogueFileName;
  auto walked = started;
  const TCatalogueBuild build = BuildCatalogueFile(
      {share}, file, options, [&] { walked = std::chrono::steady_clock::now(); });
  const auto milliseconds = [](auto from, auto to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  const double ms = milliseconds(started, std::chrono::steady_clock::now());
  const double walkMs = milliseconds(started, walked);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  struct stat info {};
  ::stat(file.c_str(), &info);
  const long long entries =
      static_cast<long long>(build.Counters.FolderCount) + build.Counters.FileCount;
  const auto cpuMs = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  std::printf("ms=%.1f walk_ms=%.1f cpu_ms=%.1f entries=%lld bytes=%lld maxrss_kb=%ld written=%d\n",
              ms, walkMs, cpuMs(usage.ru_utime) + cpuMs(usage.ru_stime), entries, static_cast<long long>(info.st_size), usage.ru_maxrss,
              build.Written ? 1 : 0);
  return build.Written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "maketree" && argc == 5)
    return MakeTree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "scan" && (argc == 4 || argc == 5)) {
    const std::string threads = argc == 5 ? argv[4] : "auto";
    return Scan(argv[2], argv[3],
                threads == "auto" ? TScanOptions::kListingThreadsAutomatic : std::atoi(threads.c_str()));
  }
  std::fprintf(stderr,
               "usage: catalogue_bench maketree DIR FOLDERS FILES\n"
               "       catalogue_bench scan DIR OUTFOLDER [THREADS|auto]\n");
  return 2;
}
