// The web password and API key files: argon2id strings, mode 0600, replaced whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/web/web_password.h"

namespace talvesso {
namespace {

// Owner-only on Linux (mode 0600). On Windows the file takes the access of the user's profile
// folder it is written in, which is the user's alone; there is no mode to check.
void ExpectOwnerOnly(const std::filesystem::path& file) {
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
#else
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(file).permissions() & perms::all,
            perms::owner_read | perms::owner_write) << file;
#endif
}

TEST(WebPassword, StoredAsArgon2idReadableByOwnerOnly) {
  auto folder = std::filesystem::temp_directory_path() / ("talvesso_web_pw_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(HasWebPassword(folder));
  EXPECT_FALSE(VerifyWebPassword(folder, ""));
  EXPECT_FALSE(SetWebPassword(folder, ""));
  ASSERT_TRUE(SetWebPassword(folder, "비밀 번호 1"));
  EXPECT_TRUE(HasWebPassword(folder));
  EXPECT_TRUE(VerifyWebPassword(folder, "비밀 번호 1"));
  EXPECT_FALSE(VerifyWebPassword(folder, "비밀 번호 2"));
  EXPECT_FALSE(VerifyWebPassword(folder, ""));

  std::ifstream in(folder / kWebPasswordFile);
  std::string stored;
  std::getline(in, stored);
  in.close();  // Windows replaces no file that is open
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("비밀"), std::string::npos);
  ExpectOwnerOnly(folder / kWebPasswordFile);

  ASSERT_TRUE(SetWebPassword(folder, "new"));
  EXPECT_FALSE(VerifyWebPassword(folder, "비밀 번호 1"));
  EXPECT_TRUE(VerifyWebPassword(folder, "new"));
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string(kWebPasswordFile) + ".new")));

  auto key = CreateWebApiKey(folder);
  ASSERT_TRUE(key);
  EXPECT_TRUE(VerifyWebApiKey(folder, *key));
  EXPECT_FALSE(VerifyWebApiKey(folder, key->substr(1) + "0"));
  ExpectOwnerOnly(folder / kWebApiKeyFile);
  std::ifstream keyFile(folder / kWebApiKeyFile);
  std::string keyStored;
  std::getline(keyFile, keyStored);
  keyFile.close();
  EXPECT_NE(keyStored, *key);

  EXPECT_TRUE(RemoveWebPassword(folder));
  EXPECT_FALSE(HasWebPassword(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace talvesso
