// The one place where shared folders are added, changed and removed: the ShareFolder rows of
// "share.dat" and the program's folder list that the sharing command and the catalogue update
// read. The folder panel, the agent while it runs and the command line while no agent runs all
// edit through it, with the folder dialog's rules and words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/edit_result.h"
#include "store/share_folder.h"
#include "store/share_folder_store.h"

namespace talvesso {

struct TLocalDatabases;

// A folder as the member sets it.
struct TFolderEntry {
  std::string Name;  // the share name
  std::string Path;  // an absolute folder
  bool InUse = true;
  bool Adult = false;
  bool Searchable = true;
};

class TFolderRegistry {
 public:
  // true when `path` names an existing folder of the file system; tests hand in their own.
  using TFolderExists = std::function<bool(const std::string& path)>;

  // `folders` is the program's folder list, which the registry fills from the rows and keeps.
  TFolderRegistry(TFolderList& folders, TLocalDatabases& databases,
                  TPathStyle style = kNativePathStyle, TFolderExists folderExists = {});

  const TFolderList& List() const { return Folders_; }
  // Reads the rows into the folder list.
  void Load();
  // Empties the folder list (a logout); the rows stay.
  void Clear();

  // The folder's path as it is stored: separators of the system, no "." or ".." components,
  // no repeated or trailing separator (a root keeps its one).
  static std::string CleanPath(const std::string& path, TPathStyle style = kNativePathStyle);
  // Whether `path` can be shared at all (an absolute, existing folder): empty when it can,
  // else the refusal.
  TEditResult CheckFolder(const std::string& path) const;

  // Each checks the entry (path given, name given, a usable folder, no overlap with another
  // registered folder as whole path components), stores it and reloads the folder list. The
  // accepted result says that a change applies at the next start or folder update.
  TEditResult Add(const TFolderEntry& entry);
  TEditResult Change(int32_t pno, const TFolderEntry& entry);
  TEditResult Remove(int32_t pno);

  // The PNo of the folder whose path (compared as the registry compares paths) or else whose
  // share name is `nameOrPath`; -1 with the refusal in `refusal` when none or several match.
  int32_t Find(const std::string& nameOrPath, TEditResult* refusal = nullptr) const;
  // The registered folder `pno` as an entry; false when it is not registered.
  bool Entry(int32_t pno, TFolderEntry& entry) const;

  // Runs after every change of the folder list (a store, a load, a clear).
  void AddChangeListener(std::function<void()> changed) {
    Listeners_.push_back(std::move(changed));
  }

 private:
  TEditResult CheckEntry(int32_t pno, TFolderEntry& entry, const std::string& oldPath) const;
  void ReloadAfterChange();
  void Changed();

  TFolderList& Folders_;
  TLocalDatabases& Databases_;
  TPathStyle Style_;
  TFolderExists FolderExists_;
  std::vector<std::function<void()>> Listeners_;
};

}  // namespace talvesso
