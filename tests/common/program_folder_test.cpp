// Where both front-ends keep their files: the override knob, a portable copy's own folder,
// the user's data folder otherwise; and which backend "svr_addr.cfg" names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/app_constants.h"
#include "common/install_kind.h"
#include "common/program_folder.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

// Sets an environment variable for the scope of the object, restoring it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::optional<std::string>& value) : Name_(name) {
    if (const char* before = std::getenv(name)) Saved_ = before;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~TScopedEnv() {
    if (Saved_) {
      setenv(Name_, Saved_->c_str(), 1);
    } else {
      unsetenv(Name_);
    }
  }

 private:
  const char* Name_;
  std::optional<std::string> Saved_;
};

TEST(ProgramFolder, OverridePortableAndInstalled) {
  test::TTempDir root;
  const std::string data = (root.Path() / "data").string();
  TScopedEnv xdg("XDG_DATA_HOME", data);

  // The knob wins, and its folder is made.
  {
    const std::string knob = (root.Path() / "knob" / "sub").string();
    TScopedEnv env(kProgramFolderEnv, knob);
    EXPECT_EQ(ResolveProgramFolder((root.Path() / "bin").string()), knob + "/");
    EXPECT_TRUE(std::filesystem::is_directory(knob));
  }
  TScopedEnv noKnob(kProgramFolderEnv, std::nullopt);

  // A portable copy in a folder it can write keeps its files there.
  const std::filesystem::path portable = root.Path() / "portable";
  std::filesystem::create_directories(portable);
  EXPECT_EQ(ResolveProgramFolder(portable.string()), portable.string() + "/");

  // An installed copy (its desktop entry beside the bin folder) never does, even where it
  // could write.
  const std::filesystem::path prefix = root.Path() / "prefix";
  root.WriteFile(std::string("prefix/share/applications/") + kDesktopEntryName, "[Desktop Entry]\n");
  std::filesystem::create_directories(prefix / "bin");
  ASSERT_EQ(DetectInstallKind((prefix / "bin").string()), TInstallKind::Installed);
  EXPECT_EQ(ResolveProgramFolder((prefix / "bin").string()), data + "/talvesso/");
  EXPECT_TRUE(std::filesystem::is_directory(data + "/talvesso"));

  // Nor does a portable copy in a folder it cannot write (root may write anywhere).
  if (geteuid() != 0) {
    const std::filesystem::path locked = root.Path() / "locked";
    std::filesystem::create_directories(locked);
    chmod(locked.c_str(), 0555);
    EXPECT_EQ(ResolveProgramFolder(locked.string()), data + "/talvesso/");
    chmod(locked.c_str(), 0755);
  }
  // Without XDG_DATA_HOME: the home's data folder.
  TScopedEnv home("HOME", root.Path().string());
  TScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(ResolveProgramFolder({}), root.Path().string() + "/.local/share/talvesso/");
}

TEST(ProgramFolder, BackendAddress) {
  test::TTempDir folder;
  EXPECT_EQ(ReadBaseUrl(folder.Folder()), kDefaultBaseUrl);  // no file: the built-in address
  folder.WriteFile(kBackendAddressFile, "  http://127.0.0.1:8080/\r\n");
  EXPECT_EQ(ReadBaseUrl(folder.Folder()), "http://127.0.0.1:8080/");
  folder.WriteFile(kBackendAddressFile, "\n");
  EXPECT_EQ(ReadBaseUrl(folder.Folder()), "");  // an empty file is an empty address
}

}  // namespace
}  // namespace talvesso
