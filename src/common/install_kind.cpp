#include "common/install_kind.h"

#include <filesystem>
#include <system_error>

namespace talvesso {

TInstallKind DetectInstallKind(const std::string& executableFolder) {
  if (executableFolder.empty()) return TInstallKind::Portable;
  namespace fs = std::filesystem;
  // "<folder>/.." is resolved by the file system, so a bin folder reached through a symbolic
  // link (/bin -> usr/bin) still finds <prefix>/share.
  const fs::path entry =
      fs::path(executableFolder) / ".." / "share" / "applications" / kDesktopEntryName;
  std::error_code error;
  return fs::is_regular_file(entry, error) ? TInstallKind::Installed : TInstallKind::Portable;
}

}  // namespace talvesso
