/*
 * Tests the folder registry against real databases and real folders under a temporary folder:
 * adding, changing, removing and finding shared folders, and the path cleaning on its own. The
 * registry keeps the in-memory folder list and the stored rows in step and calls its change
 * listener; tests check the list, the rows read back with LoadFolderRows and the refusal texts.
 * Each test gets a fresh fixture, so the folders, databases and counter start empty.
 */
#include "app/folder_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/edit_texts.h"
#include "store/local_databases.h"
#include "store/share_folder_store.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

namespace fs = std::filesystem;

// Real databases and real folders in a temporary folder: "data", "data2", "data/inner".
struct TRegistryFixture : ::testing::Test {
  TRegistryFixture() {
    fs::create_directories(dir.Path() / "data" / "inner");
    fs::create_directories(dir.Path() / "data2");
    fs::create_directories(dir.Path() / "db");
    // The database folder is passed with a trailing separator; the registry needs these databases
    // open before any test uses it.
    EXPECT_EQ(OpenLocalDatabases((dir.Path() / "db").string() + "/", databases), TOpenResult::Ok);
    // Counts each change notice, so a test can check the program's list was told to reload.
    registry.AddChangeListener([this] { ++changes; });
  }
  std::string At(const std::string& relative) const { return (dir.Path() / relative).string(); }
  TEditResult AddData() { return registry.Add({"자료", At("data")}); }

  test::TTempDir dir;
  TLocalDatabases databases;
  TFolderList folders;
  // Declared after folders and databases, so both are built before the registry is constructed
  // from them.
  TFolderRegistry registry{folders, databases, kNativePathStyle};
  int changes = 0;
};

TEST_F(TRegistryFixture, AddStoresTheRowAndReloadsTheProgramsList) {
  // Spaces around the name and "./", "..", and doubled or trailing separators in the path are
  // added to check that both are cleaned; flags false, true, false come back as Use 0, Adult 1,
  // Search 0.
  TEditResult result = registry.Add({" 자료 ", At("data") + "/./inner/..//", false, true, false});
  ASSERT_TRUE(result.Ok) << result.Message;
  EXPECT_EQ(result.Message, edit_text::kAppliedLater);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].Name, "자료");
  EXPECT_EQ(folders[0].Path, At("data"));  // cleaned as the folder dialog cleans it
  EXPECT_EQ(folders[0].Use, 0);
  EXPECT_EQ(folders[0].Adult, 1);
  EXPECT_EQ(folders[0].Search, 0);
  EXPECT_EQ(LoadFolderRows(databases.DB).size(), 1u);
  EXPECT_GE(changes, 1);
}

TEST_F(TRegistryFixture, AddRefusesWithTheDialogsWords) {
  ASSERT_TRUE(AddData().Ok);
  struct TCase {
    TFolderEntry Entry;
    std::string Message;
  };
  // Blank path, blank name, a tab in the name, a relative path, a missing folder, a file, the
  // stored path with a trailing separator, and a folder inside the stored one.
  const TCase cases[] = {
      {{"이름", "  "}, edit_text::kFolderRequired},
      {{"  ", At("data2")}, edit_text::kShareNameRequired},
      {{"a\tb", At("data2")}, edit_text::kBadCharacters},
      {{"상대", "data2"}, edit_text::kUnusableFolder},
      {{"없음", At("missing")}, edit_text::kUnusableFolder},
      {{"파일", dir.WriteFile("file.txt", "x").string()}, edit_text::kUnusableFolder},
      {{"같은", At("data") + "/"}, edit_text::kFolderExists},
      {{"안쪽", At("data/inner")}, edit_text::kFolderExists},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry.Name + " " + c.Entry.Path);
    const TEditResult result = registry.Add(c.Entry);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Message, c.Message);
  }
  // None of the refused adds wrote a row.
  EXPECT_EQ(LoadFolderRows(databases.DB).size(), 1u);
  // Whole path components: "data2" is not inside "data", and a parent of "data" is no conflict.
  EXPECT_TRUE(registry.Add({"둘", At("data2")}).Ok);
  EXPECT_TRUE(registry.Add({"위", dir.Path().string()}).Ok);
  EXPECT_EQ(folders.size(), 3u);
}

TEST_F(TRegistryFixture, ChangeKeepsTheMeasuredSizeAndChecksAgainstTheOthersOnly) {
  ASSERT_TRUE(AddData().Ok);
  ASSERT_TRUE(registry.Add({"둘", At("data2")}).Ok);
  const int32_t pno = registry.Find("자료");
  ASSERT_GT(pno, 0);
  // A folder update measured the size after the list was read.
  for (auto& f : folders)
    if (f.PNo == pno) f.Size = 4096;

  // Its own path is no conflict; the other folder's is.
  EXPECT_TRUE(registry.Change(pno, {"새이름", At("data"), true, false, true}).Ok);
  // The same path as its own entry passed, but a path held by another folder is refused.
  EXPECT_EQ(registry.Change(pno, {"새이름", At("data2")}).Message, edit_text::kFolderExists);
  TFolderEntry entry;
  ASSERT_TRUE(registry.Entry(pno, entry));
  EXPECT_EQ(entry.Name, "새이름");
  const TFolderList rows = LoadFolderRows(databases.DB);
  ASSERT_EQ(rows.size(), 2u);
  // The size set in memory reaches the stored row through the change.
  EXPECT_EQ(rows[0].Size, 4096);

  // A folder that is gone keeps its row through a change that leaves its path alone, but
  // cannot be moved to another missing folder.
  fs::remove_all(dir.Path() / "data");
  EXPECT_TRUE(registry.Change(pno, {"그대로", At("data")}).Ok);
  EXPECT_EQ(registry.Change(pno, {"그대로", At("gone")}).Message, edit_text::kUnusableFolder);
  EXPECT_EQ(registry.Change(9999, {"x", At("data2")}).Message, edit_text::kFolderNotFound);
}

TEST_F(TRegistryFixture, RemoveAndFindByNameOrPath) {
  ASSERT_TRUE(AddData().Ok);
  ASSERT_TRUE(registry.Add({"자료", At("data2")}).Ok);  // share names may repeat
  TEditResult refusal;
  // With two folders of one name, Find gives -1 and the refusal says the name is ambiguous.
  EXPECT_EQ(registry.Find("자료", &refusal), -1);
  EXPECT_EQ(refusal.Message, edit_text::kFolderNameAmbiguous);
  // A path also finds a folder, cleaned first so the trailing separator still matches.
  const int32_t second = registry.Find(At("data2") + "/");
  ASSERT_GT(second, 0);
  EXPECT_EQ(registry.Find("없는것", &refusal), -1);
  EXPECT_EQ(refusal.Message, edit_text::kFolderNotFound);

  EXPECT_TRUE(registry.Remove(second).Ok);
  // Removing a number already removed fails.
  EXPECT_FALSE(registry.Remove(second).Ok);
  EXPECT_GT(registry.Find("자료"), 0);
  EXPECT_EQ(LoadFolderRows(databases.DB).size(), 1u);

  // Clear empties only the list; Load reads it back from the one row left.
  registry.Clear();
  EXPECT_TRUE(folders.empty());
  registry.Load();
  EXPECT_EQ(folders.size(), 1u);
}

TEST(FolderRegistryCleanPath, SeparatorsDotsAndRoots) {
  struct TCase {
    std::string In;
    TPathStyle Style;
    std::string Out;
  };
  const TCase cases[] = {
      {"/srv//data/", TPathStyle::Posix, "/srv/data"},
      {"/srv/./a/../data", TPathStyle::Posix, "/srv/data"},
      {"/../srv", TPathStyle::Posix, "/srv"},
      {"/", TPathStyle::Posix, "/"},
      {"D:/Media/./영화/", TPathStyle::Windows, "D:\\Media\\영화"},
      {"d:\\", TPathStyle::Windows, "d:\\"},
      {"D:\\a\\..\\..\\b", TPathStyle::Windows, "D:\\b"},
      {"\\\\nas\\share\\", TPathStyle::Windows, "\\\\nas\\share"},
  };
  // E.g. "D:\\a\\..\\..\\b": the second ".." would climb above the drive root, so it is dropped
  // and "D:\\b" remains, as "/../srv" becomes "/srv".
  for (const TCase& c : cases) EXPECT_EQ(TFolderRegistry::CleanPath(c.In, c.Style), c.Out) << c.In;
}

}  // namespace
}  // namespace talvesso
