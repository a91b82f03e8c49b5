// The program folder's stored settings when no agent runs: the command line changes them
// under the single-instance lock the agent and the desktop program take, so there is never a
// second writer, through the one settings editor and folder registry.
#pragma once

#include <memory>
#include <string>

namespace talvesso {

namespace platform {
class TSingleInstanceLock;
}
class TSettingsEditor;
class TFolderRegistry;

class TStoredProgram {
 public:
  enum class TOpen { Ok, Locked, Unusable };

  TStoredProgram();
  ~TStoredProgram();

  // Takes the lock (in `lockFolder`, empty: the user's runtime folder) and opens the
  // databases of `programFolder`. `error` tells why not.
  TOpen Open(const std::string& programFolder, const std::string& lockFolder, std::string* error);

  TSettingsEditor& Editor();
  TFolderRegistry& Folders();
  // Stores a login the backend accepted, as the login dialog with both boxes ticked;
  // automatic login on.
  void StoreLogin(const std::string& id, const std::string& password);
  // The stored password goes and automatic login is off; the ID stays for the next login.
  void ForgetLogin();

 private:
  struct TParts;
  std::unique_ptr<platform::TSingleInstanceLock> Lock_;
  std::unique_ptr<TParts> Parts_;
};

}  // namespace talvesso
