#include "common/single_instance.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace talvesso {

std::string UserRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  std::error_code error;
#ifndef _WIN32
  const std::filesystem::path perUser = "/run/user/" + std::to_string(::getuid());
  if (std::filesystem::is_directory(perUser, error)) return perUser.string();
  const std::string own = "runtime-" + std::to_string(::getuid());
#else
  const std::string own = "talvesso-runtime";
#endif
  return (std::filesystem::temp_directory_path(error) / own).string();
}

TSingleInstanceLock::TSingleInstanceLock(const std::string& name, const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  LockPath_ = name;
  const std::wstring wide(name.begin(), name.end());  // the name is ASCII
  Handle_ = CreateMutexW(nullptr, FALSE, wide.c_str());
  // Any error, "already exists" included, means another copy runs.
  Acquired_ = Handle_ != nullptr && GetLastError() == ERROR_SUCCESS;
#else
  const std::filesystem::path dir = folder.empty() ? UserRuntimeFolder() : folder;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  LockPath_ = (dir / (name + ".lock")).string();
  Fd_ = ::open(LockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock() locks belong to the open file description: a second copy (or a second open in
  // this process) cannot take it while the first holds it.
  Acquired_ = Fd_ >= 0 && ::flock(Fd_, LOCK_EX | LOCK_NB) == 0;
#endif
}

TSingleInstanceLock::~TSingleInstanceLock() {
#ifdef _WIN32
  if (Handle_) CloseHandle(Handle_);
#else
  // Closing releases the lock; the file stays so a waiting copy never races on its creation.
  if (Fd_ >= 0) ::close(Fd_);
#endif
}

}  // namespace talvesso
