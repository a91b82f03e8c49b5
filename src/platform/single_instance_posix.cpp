#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace talvesso::platform {

TSingleInstanceLock::TSingleInstanceLock(const std::string& name, const std::string& folder) {
  const std::filesystem::path dir = folder.empty() ? UserRuntimeFolder() : folder;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  LockPath_ = (dir / (name + ".lock")).string();
  Fd_ = ::open(LockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock() locks belong to the open file description: a second copy (or a second open in
  // this process) cannot take it while the first holds it.
  Acquired_ = Fd_ >= 0 && ::flock(Fd_, LOCK_EX | LOCK_NB) == 0;
}

TSingleInstanceLock::~TSingleInstanceLock() {
  // Closing releases the lock; the file stays so a waiting copy never races on its creation.
  if (Fd_ >= 0) ::close(Fd_);
}

}  // namespace talvesso::platform
