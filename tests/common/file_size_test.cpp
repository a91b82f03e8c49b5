/*
 * Tests QueryFileSize on files written into a temporary folder: ordinary sizes including an empty
 * file and a path with Korean folder and file names, a sparse file past 4 GiB, and a set of paths
 * that are missing, are folders or are malformed, all of which must read as zero. Each path passes
 * through Utf8 first, so QueryFileSize receives UTF-8 bytes in a plain std::string.
 */
#include "common/file_size.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace talvesso {
namespace {

// Copying the bytes one by one works whether u8string returns std::string or a char8_t string.
std::string Utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(QueryFileSize, ReadsTheSizeOfAFile) {
  test::TTempDir dir;
  EXPECT_EQ(QueryFileSize(Utf8(dir.WriteFile("empty.bin", ""))), 0);
  EXPECT_EQ(QueryFileSize(Utf8(dir.WriteFile("hello.txt", "hello"))), 5);
  EXPECT_EQ(QueryFileSize(Utf8(dir.WriteFile("폴더/영화.avi", std::string(70000, 'x')))), 70000);
}

TEST(QueryFileSize, FilesOverFourGibibytesKeepTheirHighBits) {
  test::TTempDir dir;
  const auto path = dir.Path() / "sparse.bin";
  const int64_t size = (int64_t{5} << 30) + 123;  // 5 GiB and a bit; sparse, so no disk used
  std::ofstream(path, std::ios::binary).close();
  // resize_file extends the empty file without writing data: 5 GiB plus 123 is 5368709243 bytes,
  // more than 32 bits can hold.
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
  EXPECT_EQ(QueryFileSize(Utf8(path)), size);
}

TEST(QueryFileSize, MissingFolderAndBadNamesGiveZero) {
  test::TTempDir dir;
  dir.WriteFile("sub/file.txt", "content");
  const std::string base = Utf8(dir.Path());
  // The cases are a missing file, a missing parent folder, two folders, an empty string, a path
  // that continues through a regular file, and a name with an embedded NUL.
  for (const std::string& path :
       {base + "/missing.txt", base + "/nowhere/file.txt", base + "/sub", base, std::string(),
        base + "/sub/file.txt/deeper", base + "/sub/file.txt" + std::string(1, '\0') + "x"})
    EXPECT_EQ(QueryFileSize(path), 0) << path;
}

}  // namespace
}  // namespace talvesso
