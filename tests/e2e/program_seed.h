// A program folder as a member leaves it for the real executable: where the backend and the
// test server are, the settings row (automatic login, optionally automatic sharing) and the
// shared folders; and the environment that runs the program offscreen inside the sandbox.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talvesso::test {

struct TProgramSeed {
  std::string BackendUrl;
  int NetTestPort = 0;
  int SharePort = 0;
  std::string UserId = "demo";
  std::string Password = "demo1234";
  bool AutoLogin = true;
  bool AutoShare = true;
  // Registered folders in use (paths), under the share name "데모 공유".
  std::vector<std::string> Shares;
};

// Writes "svr_addr.cfg", "chk_addr.cfg" and "share.dat" into `program`.
void SeedProgramFolder(const TTempDir& program, const TProgramSeed& seed);

// Offscreen, `program` as the program folder, registry and lock inside the sandbox.
void UseProgramSandbox(const TTempDir& program, const TTempDir& config, const TTempDir& runtime);

}  // namespace talvesso::test
