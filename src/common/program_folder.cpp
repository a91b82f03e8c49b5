/*
 * Finds the folder where the program keeps its files, reads the backend address kept there, and
 * finds the running executable's folder. ResolveProgramFolder tries three places in turn: the
 * environment override, then the executable's own folder, then the user data folder. A front-end
 * typically passes ExecutableFolder's result to ResolveProgramFolder and then passes that folder
 * to ReadBaseUrl.
 */
#include "common/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/app_constants.h"
#include "common/install_kind.h"
#include "common/trim.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace talvesso {

namespace fs = std::filesystem;

namespace {

// Adds a trailing '/' only when there is none, so calling this twice gives the same string.
std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The folder is created first, and creation errors are ignored. error then holds only the result
// of fs::absolute; if that fails, the path is used as given, normalised and ending in a separator.
std::string MadeAbsolute(const std::string& folder) {
  std::error_code error;
  const fs::path path = platform::PathFromUtf8(folder);
  fs::create_directories(path, error);
  const fs::path absolute = fs::absolute(path, error);
  return WithSeparator(platform::PathToUtf8((error ? path : absolute).lexically_normal()));
}

}  // namespace

std::string ResolveProgramFolder(const std::string& executableFolder) {
  const char* overrideFolder = std::getenv(kProgramFolderEnv);
  if (overrideFolder && *overrideFolder) return MadeAbsolute(overrideFolder);
  // A portable copy keeps its files beside itself; an installed one never does, even where
  // it could write there (run as root, the system's bin folder is writable).
  if (!executableFolder.empty() &&
      DetectInstallKind(executableFolder) == TInstallKind::Portable &&
      platform::FolderWritable(executableFolder)) {
    // This folder is returned as passed in, with a separator added but not made absolute or
    // created.
    return WithSeparator(executableFolder);
  }
  return MadeAbsolute(platform::UserProgramDataFolder());
}


std::string ReadBaseUrl(const std::string& folder) {
  const fs::path path = fs::path(folder) / kBackendAddressFile;
  std::error_code error;
  // A missing file falls back to the built-in address. A file that exists but cannot be opened
  // gives an empty string instead.
  if (!fs::exists(path, error)) return kDefaultBaseUrl;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return TrimBlanks(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string ExecutableFolder() {
  const std::string exe = platform::ExecutablePath();
  // parent_path drops the program's file name, so the result has no trailing separator.
  return exe.empty() ? std::string() : platform::PathToUtf8(platform::PathFromUtf8(exe).parent_path());
}

}  // namespace talvesso
