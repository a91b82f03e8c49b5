// The program folder's stored settings when no agent runs: the verbs change them under the
// single-instance lock the agent and the desktop program take, so there is never a second
// writer. Every change goes through the settings editor and the folder registry.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/control/agent_control.h"
#include "store/share_folder.h"

namespace talvesso {

class TSingleInstanceLock;
class TSettingsEditor;
class TFolderRegistry;
struct TLocalDatabases;

class TStoredProgram {
 public:
  enum class TOpen { Ok, Locked, Unusable };

  TStoredProgram();
  ~TStoredProgram();

  // Takes the lock (in `lockFolder`, empty: the user's runtime folder) and opens the
  // databases of `programFolder`. `error` tells why not.
  TOpen Open(const std::string& programFolder, const std::string& lockFolder, std::string* error);

  std::map<std::string, std::string> Settings();
  TControlResult SetSetting(const std::string& key, const std::string& value);
  const TFolderList& Folders();
  // The folder registered under the share name (or path) `name`.
  std::optional<TControlFolder> Folder(const std::string& name);
  TControlResult AddFolder(const TControlFolder& folder);
  TControlResult ChangeFolder(const std::string& name, const TControlFolder& folder);
  TControlResult RemoveFolder(const std::string& name);
  // Stores a login the backend accepted, as the login dialog with both boxes ticked;
  // automatic login on.
  void StoreLogin(const std::string& id, const std::string& password);
  // The stored password goes and automatic login is off; the ID stays for the next login.
  void ForgetLogin();

 private:
  struct TParts;
  std::unique_ptr<TSingleInstanceLock> Lock_;
  std::unique_ptr<TParts> Parts_;
};

}  // namespace talvesso
