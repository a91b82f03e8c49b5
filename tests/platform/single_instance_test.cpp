// The single-instance lock that the desktop program and the agent share: a second holder is
// refused while the first lives, the lock goes with its holder, and by default the lock file
// lies in the user's runtime folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace talvesso::platform {
namespace {

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstGoes) {
  test::TTempDir dir;
  auto first = std::make_unique<TSingleInstanceLock>(kInstanceMutexName, dir.Path().string());
  ASSERT_TRUE(first->Acquired());
  EXPECT_EQ(first->LockPath(), (dir.Path() / "Mutex_Talvesso_Server.lock").string());
  {
    TSingleInstanceLock second(kInstanceMutexName, dir.Path().string());
    EXPECT_FALSE(second.Acquired());
  }
  // Another name, or another folder, is another lock.
  EXPECT_TRUE(TSingleInstanceLock("other", dir.Path().string()).Acquired());
  test::TTempDir elsewhere;
  EXPECT_TRUE(TSingleInstanceLock(kInstanceMutexName, elsewhere.Path().string()).Acquired());

  first.reset();
  TSingleInstanceLock third(kInstanceMutexName, dir.Path().string());
  EXPECT_TRUE(third.Acquired());
}

TEST(SingleInstanceLock, DefaultFolderIsTheRuntimeFolder) {
  test::TTempDir runtime;
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  {
    TSingleInstanceLock lock(kInstanceMutexName);
    EXPECT_TRUE(lock.Acquired());
    EXPECT_EQ(lock.LockPath(), (runtime.Path() / "Mutex_Talvesso_Server.lock").string());
    EXPECT_FALSE(TSingleInstanceLock(kInstanceMutexName, runtime.Path().string()).Acquired());
  }
  if (saved) {
    setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace talvesso::platform
