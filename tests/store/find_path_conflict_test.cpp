/*
 * Tests FindPathConflict, which takes the registered share folders, the PNo of a row to skip and a
 * wanted path, and returns the PNo of the first row whose path equals the wanted one or contains
 * it, or -1. A wanted path that is a parent of a registered folder is accepted. Posix style
 * compares whole components exactly. Windows style folds only ASCII letters and takes both
 * separators. When no style is given, the style follows the build platform.
 */
#include <gtest/gtest.h>

#include "store/share_folder_store.h"

namespace talvesso {
namespace {

// Builds the list from (PNo, path) pairs in the given order and leaves the other fields at their
// defaults; the order matters because the first match wins.
TFolderList Registered(std::initializer_list<std::pair<int32_t, const char*>> rows) {
  TFolderList list;
  for (const auto& [pno, path] : rows) {
    TFolderRecord record;
    record.PNo = pno;
    record.Path = path;
    list.push_back(record);
  }
  return list;
}

// When Conflicts is true, the single registered row's PNo 7 is expected; otherwise -1 is expected.
struct TConflictCase {
  const char* Registered;
  const char* Wanted;
  bool Conflicts;
};

void ExpectCases(TPathStyle style, std::initializer_list<TConflictCase> cases) {
  for (const auto& c : cases) {
    // Each case uses one row with PNo 7 and passes 0 as the row to skip, and no row has PNo 0, so
    // nothing is skipped.
    const TFolderList folders = Registered({{7, c.Registered}});
    EXPECT_EQ(FindPathConflict(folders, 0, c.Wanted, style), c.Conflicts ? 7 : -1)
        << "registered \"" << c.Registered << "\", wanted \"" << c.Wanted << "\"";
  }
}

// Trailing and doubled slashes make no difference, but components must match whole: "/srv/data2"
// is not inside "/srv/data". A relative or empty wanted path never conflicts.
TEST(FindPathConflict, PosixComparesWholeComponentsExactly) {
  ExpectCases(TPathStyle::Posix, {
                                     {"/srv/data", "/srv/data", true},
                                     {"/srv/data", "/srv/data/", true},
                                     {"/srv/data/", "/srv/data", true},
                                     {"/srv/data", "/srv//data", true},
                                     {"/srv/data", "/srv/data/movies", true},
                                     {"/srv/data", "/srv/data2", false},
                                     {"/srv/data", "/srv/dat", false},
                                     {"/srv/data", "/srv", false},  // a parent is accepted
                                     {"/srv", "/", false},
                                     {"/", "/srv/x", true},  // a registered root holds all
                                     {"/", "/", true},
                                     {"/srv/data", "/SRV/DATA", false},  // case matters here
                                     {"/srv/data", "srv/data", false},
                                     {"/srv/data", "/other/srv/data", false},
                                     {"/srv/영화", "/srv/영화/2024", true},
                                     {"/srv/data", "", false},
                                 });
}

// A drive counts as a component, so "d:" falls under a registered "D:\\". "C:\\" is only the
// parent of "C:\\Data", so it does not conflict.
TEST(FindPathConflict, WindowsIgnoresTheCaseOfAsciiLettersAndTakesBothSeparators) {
  ExpectCases(TPathStyle::Windows, {
                                       {"C:\\Data", "C:\\Data", true},
                                       {"C:\\Data", "C:\\Data\\Movies", true},
                                       {"C:\\Data", "c:\\data\\x", true},
                                       {"C:\\Data", "C:/Data/x", true},
                                       {"C:\\Data", "C:\\Data2", false},
                                       {"C:\\Data", "C:\\", false},
                                       {"D:\\", "D:\\Movies", true},
                                       {"D:\\", "d:", true},
                                       {"C:\\Data", "D:\\Data", false},
                                       {"C:\\Ä", "C:\\ä", false},  // only A to Z fold
                                   });
}

// With no style argument, on Windows the lower-case form and the backslash form both hit row 3;
// elsewhere a difference in case alone gives -1.
TEST(FindPathConflict, NativeStyleFollowsThePlatform) {
  const TFolderList folders = Registered({{3, "/srv/Data"}});
  EXPECT_EQ(FindPathConflict(folders, 0, "/srv/Data/x"), 3);
#ifdef _WIN32
  EXPECT_EQ(FindPathConflict(folders, 0, "/srv/data/x"), 3);
  EXPECT_EQ(FindPathConflict(folders, 0, "\\srv\\data\\x"), 3);
#else
  EXPECT_EQ(FindPathConflict(folders, 0, "/srv/data/x"), -1);
#endif
}

// Rows are checked in list order. The empty path in row 1 never matches, skipping PNo 2 lets
// "/srv" in row 3 match next, and "/home" lies only under the root in row 4.
TEST(FindPathConflict, SkipsItsOwnRowAndEmptyPathsAndGivesTheFirstMatch) {
  const TFolderList folders = Registered({{1, ""}, {2, "/srv/data"}, {3, "/srv"}, {4, "/"}});
  EXPECT_EQ(FindPathConflict(folders, 0, "/srv/data/x", TPathStyle::Posix), 2);
  EXPECT_EQ(FindPathConflict(folders, 2, "/srv/data/x", TPathStyle::Posix), 3);
  EXPECT_EQ(FindPathConflict(folders, 0, "/home", TPathStyle::Posix), 4);

  // Changing only the switches of a registered folder: its own row does not count.
  const TFolderList one = Registered({{5, "/srv/data"}});
  // When a folder's own PNo is skipped, its unchanged path finds nothing, but the same path as a
  // new folder (0) hits row 5. An empty list always gives -1.
  EXPECT_EQ(FindPathConflict(one, 5, "/srv/data", TPathStyle::Posix), -1);
  EXPECT_EQ(FindPathConflict(one, 0, "/srv/data", TPathStyle::Posix), 5);
  EXPECT_EQ(FindPathConflict({}, 0, "/srv/data", TPathStyle::Posix), -1);
}

}  // namespace
}  // namespace talvesso
