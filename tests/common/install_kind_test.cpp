// An installed copy is told from a portable one by the desktop entry the install rules put
// beside its bin folder.
#include "common/install_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

using talvesso::DetectInstallKind;
using talvesso::kDesktopEntryName;
using talvesso::TInstallKind;
using talvesso::test::TTempDir;

struct TLayoutCase {
  const char* What;
  std::string Made;  // made under the temp folder: a file, or a folder when it ends with '/'
  const char* Folder;  // the program's folder, relative to the temp folder
  TInstallKind Expected;
};

TEST(InstallKind, DesktopEntryBesideTheBinFolderMeansInstalled) {
  const std::string entry = std::string("usr/share/applications/") + kDesktopEntryName;
  const TLayoutCase cases[] = {
      {"package layout", entry, "usr/bin", TInstallKind::Installed},
      {"trailing separator", entry, "usr/bin/", TInstallKind::Installed},
      {"build folder", "build/bin/share.dat", "build/bin", TInstallKind::Portable},
      {"another program's entry", "usr/share/applications/other.desktop", "usr/bin",
       TInstallKind::Portable},
      {"entry in the program's own folder", std::string("usr/bin/") + kDesktopEntryName,
       "usr/bin", TInstallKind::Portable},
      {"a folder named like the entry", entry + "/", "usr/bin", TInstallKind::Portable},
      {"missing folder", "", "nowhere/bin", TInstallKind::Portable},
  };
  for (const TLayoutCase& c : cases) {
    TTempDir root;
    std::filesystem::create_directories(root.Path() / "usr" / "bin");
    if (!c.Made.empty() && c.Made.back() == '/')
      std::filesystem::create_directories(root.Path() / c.Made);
    else if (!c.Made.empty())
      root.WriteFile(c.Made, "[Desktop Entry]\n");
    EXPECT_EQ(DetectInstallKind((root.Path() / c.Folder).string()), c.Expected) << c.What;
  }
}

TEST(InstallKind, BinFolderReachedThroughALink) {
  // Merged /usr: /bin is a link to usr/bin, and /bin/.. must lead to /usr, not to /.
  TTempDir root;
  root.WriteFile(std::string("usr/share/applications/") + kDesktopEntryName, "[Desktop Entry]\n");
  std::filesystem::create_directories(root.Path() / "usr" / "bin");
  std::filesystem::create_directory_symlink("usr/bin", root.Path() / "bin");
  EXPECT_EQ(DetectInstallKind((root.Path() / "bin").string()), TInstallKind::Installed);
}

TEST(InstallKind, EmptyFolderIsPortable) {
  // Not the working folder: "" / ".." would look next to wherever the program was started.
  EXPECT_EQ(DetectInstallKind(""), TInstallKind::Portable);
}

}  // namespace
