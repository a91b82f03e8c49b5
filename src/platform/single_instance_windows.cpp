#include "platform/single_instance.h"

#include <windows.h>

namespace talvesso::platform {

// A named mutex of the session; `folder` has no meaning there.
TSingleInstanceLock::TSingleInstanceLock(const std::string& name, const std::string& folder) {
  (void)folder;
  LockPath_ = name;
  const std::wstring wide(name.begin(), name.end());  // the name is ASCII
  Handle_ = CreateMutexW(nullptr, FALSE, wide.c_str());
  // Any error, "already exists" included, means another copy runs.
  Acquired_ = Handle_ != nullptr && GetLastError() == ERROR_SUCCESS;
}

TSingleInstanceLock::~TSingleInstanceLock() {
  if (Handle_) CloseHandle(Handle_);
}

}  // namespace talvesso::platform
