// The program folder's stored settings when no agent runs: the verbs change them under the
// single-instance lock the agent and the desktop program take, so there is never a second
// writer. Every change goes through the same rules as on the running agent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/control/agent_control.h"
#include "store/server_config.h"
#include "store/share_folder.h"

namespace talvesso {

class TSingleInstanceLock;
struct TLocalDatabases;

class TStoredProgram {
 public:
  enum class TOpen { Ok, Locked, Unusable };

  TStoredProgram();
  ~TStoredProgram();

  // Takes the lock (in `lockFolder`, empty: the user's runtime folder) and opens the
  // databases of `programFolder`. `error` tells why not.
  TOpen Open(const std::string& programFolder, const std::string& lockFolder, std::string* error);

  TServerConfig Config();
  // Writes the stored fields of `config`.
  void SaveConfig(const TServerConfig& config);
  TFolderList Folders();

  std::map<std::string, std::string> Settings();
  TControlResult SetSetting(const std::string& key, const std::string& value);
  TControlResult AddFolder(const TControlFolder& folder);
  TControlResult ChangeFolder(const std::string& name, const TControlFolder& folder);
  TControlResult RemoveFolder(const std::string& name);
  // Stores a login the backend accepted, as the login dialog with both boxes ticked;
  // automatic login on.
  void StoreLogin(const std::string& id, const std::string& password);
  // The stored password goes and automatic login is off; the ID stays for the next login.
  void ForgetLogin();

 private:
  std::unique_ptr<TSingleInstanceLock> Lock_;
  std::unique_ptr<TLocalDatabases> Databases_;
  std::string RegistryFile_;
};

}  // namespace talvesso
