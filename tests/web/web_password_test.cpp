// The web password and API key files: argon2id strings, mode 0600, replaced whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent/web/web_password.h"

namespace talvesso {
namespace {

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
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("비밀"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((folder / kWebPasswordFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(SetWebPassword(folder, "new"));
  EXPECT_FALSE(VerifyWebPassword(folder, "비밀 번호 1"));
  EXPECT_TRUE(VerifyWebPassword(folder, "new"));
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string(kWebPasswordFile) + ".new")));

  auto key = CreateWebApiKey(folder);
  ASSERT_TRUE(key);
  EXPECT_TRUE(VerifyWebApiKey(folder, *key));
  EXPECT_FALSE(VerifyWebApiKey(folder, key->substr(1) + "0"));
  ASSERT_EQ(::stat((folder / kWebApiKeyFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream keyFile(folder / kWebApiKeyFile);
  std::string keyStored;
  std::getline(keyFile, keyStored);
  EXPECT_NE(keyStored, *key);

  EXPECT_TRUE(RemoveWebPassword(folder));
  EXPECT_FALSE(HasWebPassword(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace talvesso
