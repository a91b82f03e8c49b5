/*
 * Tests how BuildCatalogueFile walks registered share folders into a catalogue text file. Each
 * test lays out a tree under the fixture's temporary folder and makes TFolderRecords with Share,
 * which also creates the folder. It then runs Build and checks the written text through Text or
 * Lines, along with the measured sizes and counters on the returned build. Expected lines are
 * "||"-separated fields ending in CRLF: number, parent number, type, path, name, size, then the
 * share's three flags. The walk keeps the system's listing order, so tests either follow
 * ListingOrder or find lines by name rather than by position.
 */
#include "catalogue/folder_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/catalogue_run.h"
#include "common/cp949.h"
#include "scan_tree.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

namespace fs = std::filesystem;
using test::TCatalogueLine;

// Catalogue names are stored as CP949 bytes, so Korean names in expectations go through this
// before they are compared with file text.
std::string Cp949(const std::string& utf8) { return Utf8ToCp949(utf8).value(); }

class FolderScan : public ::testing::Test {
 protected:
  // Defaults give the flags 1, 0, 1 for use, adult and search. Creating the folder here means a
  // record only points at a missing path when a test builds it by hand, as
  // PausedEmptyAndMissingShares does.
  TFolderRecord Share(int32_t pno, const fs::path& path, const std::string& name,
                             int32_t use = 1, int32_t adult = 0, int32_t search = 1) {
    TFolderRecord record;
    record.PNo = pno;
    record.Path = path.string();
    record.Name = name;
    record.Use = use;
    record.Adult = adult;
    record.Search = search;
    fs::create_directories(path);
    return record;
  }
  // The catalogue is written at the temporary folder's root, beside the shares, so each test reads
  // back its own run.
  fs::path CatalogueFile() const { return Dir.Path() / "fshare.txt"; }
  TCatalogueBuild Build(const TFolderList& folders, const TScanOptions& options = {}) {
    return BuildCatalogueFile(folders, CatalogueFile().string(), options);
  }
  std::string Text() const { return test::ReadWholeFile(CatalogueFile()); }
  std::vector<TCatalogueLine> Lines() const { return test::ParseCatalogue(Text()); }
  // Creates the folder before returning its path, so a share can be registered before any file is
  // written into it.
  fs::path Folder(const std::string& relative) const {
    fs::create_directories(Dir.Path() / relative);
    return Dir.Path() / relative;
  }

  test::TTempDir Dir;
};

// Gives -1 when the build has no measured size for pno; tests use that to mean the share was
// skipped or cut short, never measured as empty.
int64_t SizeOf(const TCatalogueBuild& build, int32_t pno) {
  for (const auto& measured : build.MeasuredSizes)
    if (measured.PNo == pno) return measured.Size;
  return -1;
}

// Sizes: the share measures 10 + 20 + 5 = 35 for its whole tree, while its folder line carries 15,
// its direct files only. With a listing of a.txt, b, d.txt the numbers are share 1, a.txt 2, b 3,
// c.txt 4, d.txt 5.
TEST_F(FolderScan, WorkedExampleInTheListingOrder) {
  const fs::path share = Folder("Share");
  Dir.WriteFile("Share/a.txt", std::string(10, 'a'));
  Dir.WriteFile("Share/b/c.txt", std::string(20, 'c'));
  Dir.WriteFile("Share/d.txt", std::string(5, 'd'));

  const TCatalogueBuild build = Build({Share(7, share, "자료")});
  ASSERT_TRUE(build.Written);
  EXPECT_EQ(SizeOf(build, 7), 35);

  // The walk keeps the system's listing order (no sorting); number the entries the same way.
  const std::string top = share.string() + "/";
  // The share's line has number 1, parent 0 and type 1. Its path keeps a closing separator, and
  // its name is the registered one in CP949.
  std::string folderLines = "1||0||1||" + top + "||" + Cp949("자료") + "||15||0||1||1\r\n";
  std::string fileLines;
  int position = 1;
  for (const auto& name : test::ListingOrder(share)) {
    if (name == "b") {
      // b and c.txt take consecutive numbers because the walk enters b as soon as it is listed,
      // before moving to the next sibling.
      const int b = ++position, c = ++position;
      folderLines += std::to_string(b) + "||1||1||" + top + "b/||b||20||0||1||1\r\n";
      // File lines leave the path field empty and point at their folder through the parent number.
      fileLines += std::to_string(c) + "||" + std::to_string(b) + "||0||||c.txt||20||0||1||1\r\n";
    } else {
      fileLines += std::to_string(++position) + "||1||0||||" + name + "||" +
                   (name == "a.txt" ? "10" : "5") + "||0||1||1\r\n";
    }
  }
  // Comparing the whole text also checks the CRLF endings and that every folder line comes before
  // every file line.
  EXPECT_EQ(Text(), folderLines + fileLines);
}

TEST_F(FolderScan, DotFoldersAndLinksAreFileLinesThatAreNeverEntered) {
  const fs::path share = Folder("s");
  Dir.WriteFile("s/.hidden/inside.txt", "secret");
  Dir.WriteFile("s/.profile", "1234567");  // hidden files are listed
  Dir.WriteFile("s/real/r.txt", "abc");
  test::MakeSymlink("real", share / "to_folder");
  test::MakeSymlink("real/r.txt", share / "to_file");
  test::MakeSymlink("..", share / "up");
  test::MakeSymlink("loop", share / "loop");
  test::MakeSymlink("ring_b", share / "ring_a");
  test::MakeSymlink("ring_a", share / "ring_b");
  test::MakeSymlink("nowhere", share / "dangling");
  // A FIFO is neither a regular file nor a folder; it must still appear as a file line of size 0.
  ASSERT_EQ(::mkfifo((share / "pipe").c_str(), 0644), 0);

  const TCatalogueBuild build = Build({Share(1, share, "S")});
  ASSERT_TRUE(build.Written);
  const auto lines = Lines();

  const struct {
    const char* Name;
    int64_t Size;
  } files[] = {{".hidden", 0},  {".profile", 7}, {"to_folder", 0}, {"to_file", 3},
               {"up", 0},       {"loop", 0},     {"ring_a", 0},    {"ring_b", 0},
               {"dangling", 0}, {"pipe", 0},     {"r.txt", 3}};
  for (const auto& f : files) {
    const auto found = test::LinesNamed(lines, f.Name);
    ASSERT_EQ(found.size(), 1u) << f.Name;
    EXPECT_EQ(found[0]->Type, 0) << f.Name;
    EXPECT_EQ(found[0]->Size, f.Size) << f.Name;
  }
  // Only the share and "real" were entered.
  EXPECT_TRUE(test::LinesNamed(lines, "inside.txt").empty());
  // Eleven file lines plus the folder lines for the share and "real" makes 13.
  EXPECT_EQ(lines.size(), std::size(files) + 2);
  EXPECT_EQ(build.Counters.FolderCount, 2);
  EXPECT_EQ(build.Counters.FileCount, static_cast<int32_t>(std::size(files)));
  EXPECT_EQ(SizeOf(build, 1), 7 + 3 + 3);
}

// The inner share is registered first, and the outer walk passes through it again. Each share is
// measured on its own: Y is 5, and X is 5 + 1 = 6.
TEST_F(FolderScan, NestedSharesListInnerFilesTwiceUnderTheLaterFolderLine) {
  const fs::path outer = Folder("x");
  const fs::path inner = Folder("x/y");
  Dir.WriteFile("x/y/f.txt", "12345");
  Dir.WriteFile("x/g.txt", "1");

  const TCatalogueBuild build = Build({Share(1, inner, "Y"), Share(2, outer, "X")});
  EXPECT_EQ(SizeOf(build, 1), 5);
  EXPECT_EQ(SizeOf(build, 2), 6);
  const auto lines = Lines();
  const std::string innerPath = inner.string() + "/";
  std::vector<int64_t> innerLines;
  for (const auto& line : lines)
    if (line.Type == 1 && line.Path == innerPath) innerLines.push_back(line.No);
  ASSERT_EQ(innerLines.size(), 2u);
  // Line numbers grow through the run, so the larger number is the folder line written by the
  // outer share's walk.
  const int64_t later = std::max(innerLines[0], innerLines[1]);
  const auto copies = test::LinesNamed(lines, "f.txt");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0]->Parent, later);
  EXPECT_EQ(copies[1]->Parent, later);
  EXPECT_NE(copies[0]->No, copies[1]->No);
}

TEST_F(FolderScan, ShareEndingInASeparatorLikeARootKeepsTheDoubledSeparator) {
  const fs::path share = Folder("root");
  Dir.WriteFile("root/sub/f", "xy");
  TFolderRecord record = Share(1, share, "");
  record.Path += "/";  // as a root ("/") is registered
  const TCatalogueBuild build = Build({record});
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  // The registered path is kept as given and the walk's separator is appended, which gives
  // "root//" and then "root//sub/".
  EXPECT_EQ(lines[0].Path, share.string() + "//");
  EXPECT_EQ(lines[0].Parent, 0);
  EXPECT_EQ(lines[0].Name, "");  // last component of a path ending in a separator
  EXPECT_EQ(lines[1].Path, share.string() + "//sub/");
  EXPECT_EQ(lines[1].Parent, lines[0].No);
  EXPECT_EQ(lines[2].Parent, lines[1].No);
  EXPECT_EQ(SizeOf(build, 1), 2);
}

// Two files of about 3 GiB push the totals past 4 GiB, so any 32-bit size would wrap. Sparse files
// keep the test from writing real data.
TEST_F(FolderScan, FolderOverFourGiBKeepsFullSizes) {
  const fs::path share = Folder("big");
  constexpr int64_t kThreeGiB = 3LL << 30;
  test::MakeSparseFile(share / "one.bin", kThreeGiB);
  test::MakeSparseFile(share / "deeper" / "two.bin", kThreeGiB + 1);

  const TCatalogueBuild build = Build({Share(1, share, "Big")});
  EXPECT_EQ(SizeOf(build, 1), 2 * kThreeGiB + 1);  // the whole tree for the registered folder
  const auto lines = Lines();
  // "Big" is the share's own folder line; only one.bin sits directly in it.
  EXPECT_EQ(test::LinesNamed(lines, "Big")[0]->Size, kThreeGiB);  // direct files only
  EXPECT_EQ(test::LinesNamed(lines, "deeper")[0]->Size, kThreeGiB + 1);
  EXPECT_EQ(test::LinesNamed(lines, "two.bin")[0]->Size, kThreeGiB + 1);
  EXPECT_EQ(build.Counters.TotalSize, 2 * kThreeGiB + 1);
}

// Entries whose names cannot become CP949 text, or would break the "||" and CRLF layout, get no
// line, and their size is dropped.
TEST_F(FolderScan, NamesTheCatalogueCannotCarryAreLeftOutWithTheirSubtree) {
  const fs::path share = Folder("n");
  Dir.WriteFile("n/ok.txt", "1");
  Dir.WriteFile("n/자료.txt", "22");
  Dir.WriteFile("n/smile\xF0\x9F\x98\x80.txt", "333");  // no CP949 form
  Dir.WriteFile("n/latin1-\xFF.bin", "4444");           // not valid UTF-8
  Dir.WriteFile("n/pipe|name", "55555");                // would break the line format
  Dir.WriteFile("n/line\nbreak", "666666");
  Dir.WriteFile("n/dir\xF0\x9F\x98\x80/inside.txt", "7");  // a folder: its subtree goes too
  Dir.WriteFile("n/dir\xF0\x9F\x98\x80/deeper/more.txt", "8");

  const TCatalogueBuild build = Build({Share(1, share, "N")});
  ASSERT_TRUE(build.Written);  // the run still succeeds
  // Four files plus the one folder make five. The two files inside the left-out folder are not
  // counted separately, because that subtree is never entered.
  EXPECT_EQ(build.Counters.LeftOutCount, 5);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(test::LinesNamed(lines, "ok.txt").size(), 1u);
  const auto korean = test::LinesNamed(lines, Cp949("자료.txt"));
  ASSERT_EQ(korean.size(), 1u);
  EXPECT_EQ(korean[0]->Size, 2);
  // Only ok.txt (1) and 자료.txt (2) remain, so the share's folder line carries 3.
  EXPECT_EQ(lines[0].Size, 3);  // the left-out files are not counted either
  EXPECT_EQ(SizeOf(build, 1), 3);
}

// Three cases in one run: a paused share with flags 0, 1, 0 and no name, a record for a folder
// that was never created, and an empty share.
TEST_F(FolderScan, PausedEmptyAndMissingShares) {
  const fs::path paused = Folder("paused");
  Dir.WriteFile("paused/sub/f", "abcd");
  const fs::path empty = Folder("empty");
  TFolderRecord missing;
  missing.PNo = 3;
  missing.Path = (Dir.Path() / "gone").string();
  // A size the build must not measure over; here only its absence from MeasuredSizes is checked.
  missing.Size = 77;

  const TCatalogueBuild build = Build({Share(1, paused, "", /*use*/ 0, /*adult*/ 1, /*search*/ 0),
                                       missing, Share(4, empty, "비어 있음")});
  EXPECT_EQ(SizeOf(build, 1), 4);
  EXPECT_EQ(SizeOf(build, 3), -1);  // skipped: not measured, its size stays
  EXPECT_EQ(SizeOf(build, 4), 0);
  const auto lines = Lines();
  // Folder lines for paused, paused/sub and empty come first, and sub's one file comes last. That
  // is why indexes 0, 1 and 3 belong to the paused share.
  ASSERT_EQ(lines.size(), 4u);
  // A paused share is scanned, and each of its lines says so.
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(lines[i].Use, 0) << i;
    EXPECT_EQ(lines[i].Adult, 1) << i;
    EXPECT_EQ(lines[i].Search, 0) << i;
  }
  EXPECT_EQ(lines[0].Name, "paused");  // no share name: the folder's own name
  // The empty share is exactly one folder line with size 0.
  EXPECT_EQ(lines[2].Name, Cp949("비어 있음"));
  EXPECT_EQ(lines[2].Path, empty.string() + "/");
  EXPECT_EQ(lines[2].Size, 0);
  EXPECT_EQ(lines[2].Use, 1);
}

// The locked folder still gets a type 1 line with size 0, and nothing inside it is listed. The run
// measures only open.txt, which is 2.
TEST_F(FolderScan, UnreadableFolderKeepsItsLine) {
  const fs::path share = Folder("u");
  Dir.WriteFile("u/locked/f", "1");
  Dir.WriteFile("u/open.txt", "22");
  fs::permissions(share / "locked", fs::perms::none);
  const fs::path out = Folder("out");
  // The output folder is opened to everyone so the unprivileged child can write its catalogue
  // there.
  fs::permissions(out, fs::perms::all);
  const TFolderList folders{Share(1, share, "U")};
  const std::string file = (out / "fshare.txt").string();

  // Permissions do not bind root: then the walk runs in a child that drops to "nobody".
  int64_t measured = -1;
  if (::geteuid() == 0) {
    // The child's memory is separate from the parent's, so the measured size comes back through a
    // pipe.
    int sizePipe[2];
    ASSERT_EQ(::pipe(sizePipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exit code 2 means the privilege drop failed; the parent's exit-status assertion then
      // fails.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const TCatalogueBuild build = BuildCatalogueFile(folders, file, {});
      const int64_t size = build.MeasuredSizes.empty() ? -1 : build.MeasuredSizes[0].Size;
      ::_exit(::write(sizePipe[1], &size, sizeof size) == sizeof size && build.Written ? 0 : 1);
    }
    ::close(sizePipe[1]);
    ASSERT_EQ(::read(sizePipe[0], &measured, sizeof measured), ssize_t{sizeof measured});
    ::close(sizePipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    const TCatalogueBuild build = BuildCatalogueFile(folders, file, {});
    measured = SizeOf(build, 1);
  }
  // Owner access is restored after the walk, before the catalogue is read back.
  fs::permissions(share / "locked", fs::perms::owner_all);

  const auto lines = test::ParseCatalogue(test::ReadWholeFile(file));
  ASSERT_EQ(lines.size(), 3u);
  const auto locked = test::LinesNamed(lines, "locked");
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0]->Type, 1);
  EXPECT_EQ(locked[0]->Size, 0);
  EXPECT_EQ(measured, 2);
}

// Three subfolders of 40 one-byte files each. Progress is reported on entering a folder, never per
// file, and a final report comes at the end.
TEST_F(FolderScan, ProgressComesOnEnteringSubfoldersAndIsThrottled) {
  const fs::path share = Folder("p");
  for (const char* sub : {"one", "two", "three"})
    for (int i = 0; i < 40; ++i)
      Dir.WriteFile(std::string("p/") + sub + "/" + std::to_string(i), "x");

  // An interval of 3,600,000 ms is an hour, far longer than the walk. Only the first subfolder's
  // report passes, plus the final one: 2 reports, against 3 + 1 = 4 with no interval.
  for (const uint32_t interval : {0u, 3'600'000u}) {
    std::vector<TScanProgress> reports;
    TScanOptions options;
    options.ProgressIntervalMs = interval;
    options.OnProgress = [&](const TScanProgress& p) { reports.push_back(p); };
    Build({Share(1, share, "P")}, options);
    // One report per subfolder entered (or only the first within the interval), then the
    // final one with the end counters; never one per file.
    ASSERT_EQ(reports.size(), interval == 0 ? 4u : 2u) << interval;
    EXPECT_TRUE(reports[0].FolderName == "one" || reports[0].FolderName == "two" ||
                reports[0].FolderName == "three");
    // At the first report only the share itself is counted; the subfolder is counted after its
    // report.
    EXPECT_EQ(reports[0].Counters.FolderCount, 1);  // before the subfolder's own entry
    EXPECT_EQ(reports.back().FolderName, "");
    // The share plus three subfolders make 4 folders, and 120 files of 1 byte give 120.
    EXPECT_EQ(reports.back().Counters.FolderCount, 4);
    EXPECT_EQ(reports.back().Counters.FileCount, 120);
    EXPECT_EQ(reports.back().Counters.TotalSize, 120);
  }
}

// The first share has no subfolders, so the first report that names a folder comes from the second
// share. Stop is set there, in the middle of the walk.
TEST_F(FolderScan, StopDuringTheWalkKeepsTheOldFile) {
  const fs::path first = Folder("first");
  Dir.WriteFile("first/f", "12");
  const fs::path second = Folder("second");
  for (int i = 0; i < 20; ++i) Dir.WriteFile("second/d" + std::to_string(i) + "/f", "1");
  Dir.WriteFile("fshare.txt", "previous\r\n");

  std::atomic<bool> stop{false};
  TScanOptions options;
  options.StopRequested = &stop;
  options.ProgressIntervalMs = 0;
  options.OnProgress = [&](const TScanProgress& p) {
    if (!p.FolderName.empty()) stop = true;  // the stop button, pressed in the second share
  };
  bool walkDone = false;
  // The fourth argument runs once the walk completes. It staying false shows the stop landed
  // before the walk ended.
  const TCatalogueBuild build =
      BuildCatalogueFile({Share(1, first, "F"), Share(2, second, "S")}, CatalogueFile().string(),
                         options, [&] { walkDone = true; });
  EXPECT_TRUE(build.Stopped);
  EXPECT_FALSE(build.Written);
  EXPECT_FALSE(walkDone);
  EXPECT_EQ(Text(), "previous\r\n");
  // The build must leave no temporary file beside the catalogue when it stops.
  EXPECT_FALSE(fs::exists(CatalogueFile().string() + ".tmp"));
  EXPECT_EQ(SizeOf(build, 1), 2);   // walked to the end before the stop
  EXPECT_EQ(SizeOf(build, 2), -1);  // cut short: not measured
  // A full walk would count 1 + 1 + 20 = 22 folders.
  EXPECT_LT(build.Counters.FolderCount, 22);
}

}  // namespace
}  // namespace talvesso
