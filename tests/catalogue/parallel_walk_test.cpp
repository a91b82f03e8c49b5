// The walk with listing threads must make the catalogue the walk on one thread makes, byte for
// byte (walk order, parent numbers, sizes, names left out and counted), report the same
// progress, and stop the same way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "catalogue/catalogue_run.h"
#include "catalogue/catalogue_writer.h"
#include "catalogue/folder_scanner.h"
#include "scan_tree.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

namespace fs = std::filesystem;

// How the listing threads are set up; a window of one entry makes the walk list most folders
// itself while threads list others, the hardest interleaving for the walk order.
struct TWalkSetup {
  const char* Label;
  int Threads;
  uint32_t WindowEntries;
};
constexpr TWalkSetup kSetups[] = {
    {"one thread, window of one entry", 1, 1},
    {"two threads", 2, 0},
    {"three threads, window of one entry", 3, 1},
    {"automatic", TScanOptions::kListingThreadsAutomatic, 0},
};

// Everything a walk hands on: the catalogue text, the counters, the measured sizes and every
// progress report (reported on every subfolder).
std::string WalkRecord(const TFolderList& folders, int threads, uint32_t windowEntries) {
  std::ostringstream record;
  TScanOptions options;
  options.ListingThreads = threads;
  options.ListingWindowEntries = windowEntries;
  options.ProgressIntervalMs = 0;
  options.OnProgress = [&](const TScanProgress& p) {
    record << "progress " << p.FolderName << ' ' << p.Counters.FolderCount << ' '
           << p.Counters.FileCount << ' ' << p.Counters.TotalSize << ' '
           << p.Counters.LeftOutCount << '\n';
  };
  const TScanResult result = ScanSharedFolders(folders, options);
  record << "counters " << result.Counters.FolderCount << ' ' << result.Counters.FileCount << ' '
         << result.Counters.TotalSize << ' ' << result.Counters.LeftOutCount << " stopped "
         << result.Stopped << '\n';
  for (const auto& measured : result.MeasuredSizes)
    record << "measured " << measured.PNo << ' ' << measured.Path << ' ' << measured.Size << '\n';
  record << CatalogueText(result.Catalogue);
  return record.str();
}

// Labels of the setups whose walk differs from the walk on one thread.
std::string SetupsDifferingFromOneThread(const TFolderList& folders, std::string& single) {
  single = WalkRecord(folders, 0, 0);
  std::string differing;
  for (const auto& setup : kSetups)
    if (WalkRecord(folders, setup.Threads, setup.WindowEntries) != single)
      differing += std::string(setup.Label) + "; ";
  return differing;
}

TFolderRecord Share(int32_t pno, const fs::path& path, const std::string& name,
                           int32_t use = 1, int32_t adult = 0, int32_t search = 1) {
  TFolderRecord record;
  record.PNo = pno;
  record.Path = path.string();
  record.Name = name;
  record.Use = use;
  record.Adult = adult;
  record.Search = search;
  return record;
}

void Write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// The trees, each built under a fresh folder; returns the registered folders.
using TTreeBuilder = std::function<TFolderList(const fs::path&)>;

TFolderList WorkedExample(const fs::path& root) {
  Write(root / "Share/a.txt", std::string(10, 'a'));
  Write(root / "Share/b/c.txt", std::string(20, 'c'));
  Write(root / "Share/d.txt", std::string(5, 'd'));
  return {Share(1, root / "Share", "자료")};
}

// 80 levels, a file on each and a Korean folder name every fifth level.
TFolderList DeepTree(const fs::path& root) {
  fs::path folder = root / "deep";
  for (int level = 0; level < 80; ++level) {
    Write(folder / ("f" + std::to_string(level)), std::string(level, 'x'));
    folder /= (level % 5 ? "level" : "단계") + std::to_string(level);
  }
  fs::create_directories(folder);
  return {Share(1, root / "deep", "Deep")};
}

// One folder with 400 subfolders of two files each and 600 files of its own.
TFolderList WideTree(const fs::path& root) {
  const fs::path wide = root / "wide";
  for (int i = 0; i < 400; ++i) {
    const fs::path sub = wide / ("sub" + std::to_string(i));
    Write(sub / "one", std::string(i % 7, '1'));
    Write(sub / "two", "22");
  }
  for (int i = 0; i < 600; ++i) Write(wide / ("file" + std::to_string(i)), std::string(i % 5, 'f'));
  return {Share(1, wide, "Wide")};
}

TFolderList LinksAndHiddenFolders(const fs::path& root) {
  const fs::path share = root / "s";
  Write(share / ".hidden/inside.txt", "secret");
  Write(share / ".profile", "1234567");
  Write(share / "real/r.txt", "abc");
  Write(share / "real/deeper/q.txt", "abcd");
  test::MakeSymlink("real", share / "to_folder");
  test::MakeSymlink("real/r.txt", share / "to_file");
  test::MakeSymlink("..", share / "real/up");
  test::MakeSymlink("loop", share / "real/deeper/loop");
  test::MakeSymlink("nowhere", share / "dangling");
  EXPECT_EQ(::mkfifo((share / "pipe").c_str(), 0644), 0);
  return {Share(1, share, "S")};
}

TFolderList NamesLeftOut(const fs::path& root) {
  const fs::path share = root / "n";
  Write(share / "ok.txt", "1");
  Write(share / "자료.txt", "22");
  Write(share / "smile\xF0\x9F\x98\x80.txt", "333");
  Write(share / "latin1-\xFF.bin", "4444");
  Write(share / "pipe|name", "55555");
  Write(share / "line\nbreak", "666666");
  Write(share / "dir\xF0\x9F\x98\x80/inside.txt", "7");
  Write(share / "dir\xF0\x9F\x98\x80/deeper/more.txt", "8");
  Write(share / "kept/after.txt", "9");
  return {Share(1, share, "N")};
}

// Nested shares (inner registered first), a missing, a paused, an empty share, one given with
// a closing separator and one reached through a link.
TFolderList SeveralShares(const fs::path& root) {
  Write(root / "x/y/f.txt", "12345");
  Write(root / "x/g.txt", "1");
  Write(root / "paused/sub/f", "abcd");
  fs::create_directories(root / "empty");
  Write(root / "slash/sub/f", "xy");
  Write(root / "target/t.txt", "ttt");
  test::MakeSymlink("target", root / "linked");
  TFolderRecord slash = Share(6, root / "slash", "");
  slash.Path += "/";
  return {Share(1, root / "x/y", "Y"),        Share(2, root / "x", "X"),
          Share(3, root / "gone", "Gone"),    Share(4, root / "paused", "", 0, 1, 0),
          Share(5, root / "empty", "비어 있음"), slash,
          Share(7, root / "linked", "L")};
}

// A seeded random tree of about 6,000 entries, beyond the point where automatic threads start:
// folders of random width and depth, Korean and hidden names, links, names left out.
TFolderList GeneratedTree(const fs::path& root, unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&](int below) { return static_cast<int>(random() % below); };
  int made = 0;
  std::function<void(const fs::path&, int)> fill = [&](const fs::path& folder, int depth) {
    fs::create_directories(folder);
    const int files = pick(12);
    for (int i = 0; i < files; ++i, ++made) {
      std::string name;
      switch (pick(10)) {
        case 0: name = "문서" + std::to_string(made); break;
        case 1: name = ".dot" + std::to_string(made); break;
        case 2: name = "bad\xF0\x9F\x98\x80" + std::to_string(made); break;
        default: name = "f" + std::to_string(made); break;
      }
      Write(folder / name, std::string(pick(50), 'z'));
    }
    if (pick(8) == 0) test::MakeSymlink("..", folder / ("link" + std::to_string(made++)));
    if (pick(10) == 0) fs::create_directories(folder / (".hidden" + std::to_string(made++)));
    const int subfolders = depth >= 6 ? 0 : pick(depth == 0 ? 8 : 5);
    for (int i = 0; i < subfolders; ++i, ++made) {
      const bool leftOut = pick(15) == 0;
      fill(folder / ((leftOut ? "d\xF0\x9F\x98\x80" : pick(3) ? "d" : "폴더") + std::to_string(made)),
           depth + 1);
    }
  };
  while (made < 6000) fill(root / "gen" / ("part" + std::to_string(made)), 1);
  return {Share(1, root / "gen", "Gen")};
}

struct TTreeCase {
  const char* Label;
  TTreeBuilder Build;
  size_t AtLeastLines;  // the single walk's catalogue, so that an empty walk cannot pass
};

TEST(ParallelWalk, SameCatalogueAndProgressAsTheWalkOnOneThread) {
  const TTreeCase cases[] = {
      {"worked example", WorkedExample, 5},
      {"deep", DeepTree, 161},
      {"wide", WideTree, 1401},
      {"links and hidden folders", LinksAndHiddenFolders, 11},
      {"names left out", NamesLeftOut, 5},
      {"several shares", SeveralShares, 14},
      {"generated, seed 1", [](const fs::path& root) { return GeneratedTree(root, 1); }, 3000},
      {"generated, seed 2", [](const fs::path& root) { return GeneratedTree(root, 2); }, 3000},
      // Shares after the point where automatic threads take over, one of them inside the
      // generated share (its files then name the later folder lines).
      {"generated, then more shares",
       [](const fs::path& root) {
         TFolderList folders = GeneratedTree(root, 3);
         folders.push_back(Share(2, root / "gen" / "part0", "Inner"));
         Write(root / "small/a.txt", "abc");
         folders.push_back(Share(3, root / "small", "Small"));
         return folders;
       },
       3000},
  };
  for (const auto& tree : cases) {
    test::TTempDir dir;
    const TFolderList folders = tree.Build(dir.Path());
    std::string single;
    EXPECT_EQ(SetupsDifferingFromOneThread(folders, single), "") << tree.Label;
    size_t lines = 0;
    for (size_t at = single.find("\r\n"); at != std::string::npos; at = single.find("\r\n", at + 2))
      ++lines;
    EXPECT_GE(lines, tree.AtLeastLines) << tree.Label;
  }
}

// Folders the walk may not open or whose entries it may not measure. Permissions do not bind
// root: then the walks run in a child that drops to "nobody".
TEST(ParallelWalk, UnreadableFoldersGiveTheSameCatalogue) {
  test::TTempDir dir;
  const fs::path share = dir.Path() / "u";
  Write(share / "locked/f", "1");
  Write(share / "locked/sub/g", "22");
  Write(share / "listable_only/h", "333");  // listed, but its entries cannot be measured
  Write(share / "listable_only/inner/i", "4444");
  for (int i = 0; i < 30; ++i) Write(share / ("open" + std::to_string(i) + "/f"), "55555");
  fs::permissions(share / "locked", fs::perms::none);
  fs::permissions(share / "listable_only", fs::perms::owner_read | fs::perms::group_read |
                                               fs::perms::others_read);
  const TFolderList folders{Share(1, share, "U")};

  // The child's answer: 0 same catalogues, 1 different, 2 the walk saw no locked folder.
  const auto compare = [&]() -> int {
    std::string single;
    if (!SetupsDifferingFromOneThread(folders, single).empty()) return 1;
    return single.find("locked/||locked||0||") == std::string::npos ? 2 : 0;
  };
  int answer = -1;
  if (::geteuid() == 0) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::_exit(compare());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    answer = WEXITSTATUS(status);
  } else {
    answer = compare();
  }
  fs::permissions(share / "locked", fs::perms::owner_all);
  fs::permissions(share / "listable_only", fs::perms::owner_all);
  EXPECT_EQ(answer, 0);
}

// A stop pressed while the walk is inside a large folder ends the run there: no file is written
// and the old one stays, whatever the threads had listed ahead.
TEST(ParallelWalk, StopInsideAFolderEndsWithoutAFile) {
  test::TTempDir dir;
  const fs::path first = dir.Path() / "first";
  Write(first / "f", "12");
  const fs::path second = dir.Path() / "second";
  for (int i = 0; i < 3000; ++i) Write(second / "big" / std::to_string(i), "1");
  const fs::path file = dir.Path() / "fshare.txt";
  Write(file, "previous\r\n");

  for (const auto& setup : kSetups) {
    std::atomic<bool> stop{false};
    TScanOptions options;
    options.ListingThreads = setup.Threads;
    options.ListingWindowEntries = setup.WindowEntries;
    options.StopRequested = &stop;
    options.ProgressIntervalMs = 0;
    options.OnProgress = [&](const TScanProgress& p) {
      if (p.FolderName == "big") stop = true;  // the stop button, on entering "big"
    };
    bool walkDone = false;
    const TCatalogueBuild build =
        BuildCatalogueFile({Share(1, first, "F"), Share(2, second, "S")}, file.string(), options,
                           [&] { walkDone = true; });
    EXPECT_TRUE(build.Stopped) << setup.Label;
    EXPECT_FALSE(build.Written) << setup.Label;
    EXPECT_FALSE(walkDone) << setup.Label;
    EXPECT_EQ(test::ReadWholeFile(file), "previous\r\n") << setup.Label;
    EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << setup.Label;
    ASSERT_EQ(build.MeasuredSizes.size(), 1u) << setup.Label;  // the first share only
    EXPECT_EQ(build.MeasuredSizes[0].PNo, 1) << setup.Label;
    EXPECT_LT(build.Counters.FileCount, 3000) << setup.Label;  // stopped inside "big"
  }
}

}  // namespace
}  // namespace talvesso
