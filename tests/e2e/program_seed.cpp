/*
 * Prepares what the real program reads at start and how it runs, through the program's own store
 * code. SeedProgramFolder writes the backend and test-server address files, then fills the
 * settings row and one folder row per shared path in "share.dat". UseProgramSandbox points the
 * program, its registry and its runtime folder at temporary folders and runs it offscreen.
 */
#include "e2e/program_seed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "store/local_databases.h"
#include "store/server_config_store.h"
#include "store/share_folder_store.h"

namespace talvesso::test {

void SeedProgramFolder(const TTempDir& program, const TProgramSeed& seed) {
  program.WriteFile("svr_addr.cfg", seed.BackendUrl + "\n");
  program.WriteFile("chk_addr.cfg", "127.0.0.1:" + std::to_string(seed.NetTestPort) + "\n");
  TLocalDatabases dbs;
  ASSERT_EQ(OpenLocalDatabases(program.Folder(), dbs), TOpenResult::Ok);
  TServerConfig config;
  LoadServerConfig(dbs.DB, config);
  config.Name = "데모 서버";
  config.Port = seed.SharePort;
  config.MaxConn = 10;
  config.UserID = seed.UserId;
  config.UserPass = seed.Password;
  config.SaveID = config.SavePass = 1;
  config.AutoLogin = seed.AutoLogin ? 1 : 0;
  config.AutoShare = seed.AutoShare ? 1 : 0;
  config.PopupClose = 1;
  SaveServerConfig(dbs.DB, config);
  for (const std::string& path : seed.Shares) {
    TFolderRecord folder;
    folder.Name = "데모 공유";
    folder.Path = path;
    folder.Use = folder.Search = 1;
    InsertFolderRow(dbs.DB, folder);
  }
}

void UseProgramSandbox(const TTempDir& program, const TTempDir& config, const TTempDir& runtime) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TALVESSO_PROGRAM_FOLDER", program.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  // On loopback only: the program does not search the machine's network for a router.
  config.WriteFile("talvesso.conf", "[General]\nupnp=0\n");
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  // The XDG base directory rules require the runtime folder to be accessible by its owner only, so
  // the mode is set to 0700.
  std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
}

}  // namespace talvesso::test
