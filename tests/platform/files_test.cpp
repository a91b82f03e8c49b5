// Files and folders through the platform layer: links are resolved or refused where the file
// server and the catalogue rely on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace talvesso::platform {
namespace {

namespace fs = std::filesystem;

// shared/{file.txt (5 bytes), sub/inner.txt, link_file -> file.txt, link_sub -> sub,
// broken -> missing, escape -> ../outside.txt}, outside.txt
class PlatformFiles : public ::testing::Test {
 protected:
  // The links are relative, so each resolves against the folder holding it: "file.txt" and "sub"
  // stay inside shared, "../outside.txt" climbs to the temporary root, and "missing" is never
  // created, which leaves broken dangling.
  void SetUp() override {
    Dir_.WriteFile("shared/file.txt", "hello");
    Dir_.WriteFile("shared/sub/inner.txt", "x");
    Dir_.WriteFile("outside.txt", "secret");
    fs::create_symlink("file.txt", Shared() / "link_file");
    fs::create_directory_symlink("sub", Shared() / "link_sub");
    fs::create_symlink("missing", Shared() / "broken");
    fs::create_symlink("../outside.txt", Shared() / "escape");
  }
  fs::path Shared() const { return Dir_.Path() / "shared"; }
  // Expected paths come from std::filesystem::canonical, so the comparisons still hold when the
  // temporary folder's own path passes through a link.
  std::string Real(const fs::path& path) const { return fs::canonical(path).string(); }

  test::TTempDir Dir_;
};

TEST_F(PlatformFiles, CanonicalPathResolvesLinksAndDots) {
  const std::string file = Real(Shared() / "file.txt");
  EXPECT_EQ(CanonicalPath((Shared() / "sub" / ".." / "file.txt").string()), file);
  EXPECT_EQ(CanonicalPath((Shared() / "link_file").string()), file);
  EXPECT_EQ(CanonicalPath((Shared() / "link_sub" / "inner.txt").string()),
            Real(Shared() / "sub" / "inner.txt"));
  // A link inside a shared folder that leads out of it resolves to where it really points.
  EXPECT_EQ(CanonicalPath((Shared() / "escape").string()), Real(Dir_.Path() / "outside.txt"));
  // A dangling link has no canonical form, so the result is nullopt rather than the link's own
  // path; an empty path gives nullopt too.
  EXPECT_EQ(CanonicalPath((Shared() / "broken").string()), std::nullopt);
  EXPECT_EQ(CanonicalPath(""), std::nullopt);
}

TEST_F(PlatformFiles, PathStatusFollowsLinksOnlyWhenAsked) {
  // With false the link itself is described; the default follows it, so Size is 5, the length of
  // "hello".
  const auto link = PathStatus((Shared() / "link_file").string(), false);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Kind, TEntryKind::Link);
  const auto target = PathStatus((Shared() / "link_file").string());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Kind, TEntryKind::RegularFile);
  EXPECT_EQ(target->Size, 5);
  EXPECT_EQ(PathStatus((Shared() / "sub").string())->Kind, TEntryKind::Folder);
  // Following a dangling link finds nothing, so PathStatus gives nullopt.
  EXPECT_EQ(PathStatus((Shared() / "broken").string()), std::nullopt);
}

TEST_F(PlatformFiles, ListingTellsKindsAndSizesAndNeverEntersALink) {
  TFolderListing listing = TFolderListing::Open(Shared().string());
  ASSERT_TRUE(listing.Valid());
  std::map<std::string, std::pair<TEntryKind, int64_t>> seen;
  // Next returns null after the last entry; LastKind is read right after each Next, for the name
  // it just returned.
  while (const char* name = listing.Next()) {
    const TEntryKind kind = listing.LastKind();
    // The kind goes in so a link's size can come from its target: link_file gives 5, escape gives
    // 6 ("secret"), and folders, links to folders and broken give 0.
    seen[name] = {kind, listing.FileEntrySize(name, kind)};
  }
  using P = std::pair<TEntryKind, int64_t>;
  EXPECT_EQ(seen["file.txt"], P(TEntryKind::RegularFile, 5));
  EXPECT_EQ(seen["sub"], P(TEntryKind::Folder, 0));
  EXPECT_EQ(seen["link_file"], P(TEntryKind::Link, 5));  // a link to a file has its size
  EXPECT_EQ(seen["link_sub"], P(TEntryKind::Link, 0));   // a link to a folder has none
  EXPECT_EQ(seen["broken"], P(TEntryKind::Link, 0));
  EXPECT_EQ(seen["escape"], P(TEntryKind::Link, 6));

  // Only a real folder opens: a link to a folder is refused even though it stays inside shared,
  // and so is a regular file.
  EXPECT_FALSE(listing.OpenSubfolder("link_sub").Valid());
  EXPECT_FALSE(listing.OpenSubfolder("file.txt").Valid());
  TFolderListing sub = listing.OpenSubfolder("sub");
  ASSERT_TRUE(sub.Valid());
  std::set<std::string> names;
  while (const char* name = sub.Next()) names.insert(name);
  EXPECT_TRUE(names.count("inner.txt"));
  EXPECT_FALSE(TFolderListing::Open((Dir_.Path() / "none").string()).Valid());
}

TEST_F(PlatformFiles, WritesReadsAndReplacesFiles) {
  const std::string path = (Dir_.Path() / "new.txt").string();
  TFile file = TFile::CreateNew(path, /*ownerOnly=*/true);
  ASSERT_TRUE(file.Valid());
  EXPECT_TRUE(file.WriteAll("0123456789"));
  EXPECT_TRUE(file.Sync());
  EXPECT_TRUE(file.Close());
  // Masking with perms::all compares the permission bits alone; ownerOnly leaves just owner read
  // and write.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // CreateNew refuses a path that already exists instead of truncating it.
  EXPECT_FALSE(TFile::CreateNew(path, true).Valid());  // exists already

  const TFile reader = TFile::OpenForReading(path);
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(reader.Status()->Size, 10);
  char buffer[8] = {};
  // ReadAt(buffer, count, offset): 4 bytes from offset 6 of "0123456789" give "6789"; at offset
  // 10, the end, it returns 0.
  EXPECT_EQ(reader.ReadAt(buffer, 4, 6), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(reader.ReadAt(buffer, 4, 10), 0);

  const std::string other = (Dir_.Path() / "other.txt").string();
  TFile writer = TFile::CreateForWriting(other);
  ASSERT_TRUE(writer.WriteAll("replacement"));
  ASSERT_TRUE(writer.Close());
  // The rename goes over the existing file: path now holds the 11 bytes of "replacement", and
  // other is gone.
  EXPECT_TRUE(RenameReplacing(other, path));
  EXPECT_EQ(PathStatus(path)->Size, 11);
  EXPECT_FALSE(PathStatus(other));
  EXPECT_TRUE(RemoveFile(path));
  // The second removal reports false because the file is already gone.
  EXPECT_FALSE(RemoveFile(path));

  std::string first, second;
  // The same prefix twice must still give two different names.
  std::FILE* a = CreateUniqueFile((Dir_.Path() / "part-").string(), &first);
  std::FILE* b = CreateUniqueFile((Dir_.Path() / "part-").string(), &second);
  ASSERT_TRUE(a && b);
  ASSERT_GE(std::fputs("part", a), 0);
  EXPECT_TRUE(FlushToDisk(a));
  // The size is read by path while the stream is still open, so it is 4 only if FlushToDisk pushed
  // the stdio buffer out.
  EXPECT_EQ(PathStatus(first)->Size, 4);  // on disk before the stream is closed
  std::fclose(a);
  std::fclose(b);
  EXPECT_NE(first, second);
  // Each unique name is the prefix plus exactly 6 characters.
  EXPECT_EQ(first.size(), (Dir_.Path() / "part-").string().size() + 6);
}

}  // namespace
}  // namespace talvesso::platform
