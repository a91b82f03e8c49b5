#include "common/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/app_constants.h"
#include "common/install_kind.h"
#include "common/trim.h"

namespace talvesso {

namespace fs = std::filesystem;

namespace {

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string MadeAbsolute(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path absolute = fs::absolute(folder, error);
  return WithSeparator((error ? fs::path(folder) : absolute).lexically_normal().string());
}

bool Writable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

}  // namespace

std::string ResolveProgramFolder(const std::string& executableFolder) {
  const char* overrideFolder = std::getenv(kProgramFolderEnv);
  if (overrideFolder && *overrideFolder) return MadeAbsolute(overrideFolder);
  // A portable copy keeps its files beside itself; an installed one never does, even where
  // it could write there (run as root, the system's bin folder is writable).
  if (!executableFolder.empty() &&
      DetectInstallKind(executableFolder) == TInstallKind::Portable && Writable(executableFolder)) {
    return WithSeparator(executableFolder);
  }
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::string(home) + "/.local/share";
  } else {
    data = "/tmp";
  }
  return MadeAbsolute(data + "/talvesso");
}


std::string ReadBaseUrl(const std::string& folder) {
  const fs::path path = fs::path(folder) / kBackendAddressFile;
  std::error_code error;
  if (!fs::exists(path, error)) return kDefaultBaseUrl;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return TrimBlanks(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

}  // namespace talvesso
