/*
 * Opens the program's stored state in order: the single-instance lock, the local databases, a
 * readability check of both settings tables, then the loading of settings and folders. TParts
 * bundles the stores and is built only once the lock is held. Editor and Folders dereference
 * Parts_, so they need an Open that got past the lock. StoreLogin and ForgetLogin rewrite the
 * stored settings row directly.
 */
#include "app/stored_program.h"

#include "app/folder_registry.h"
#include "app/registry_values.h"
#include "app/settings_editor.h"
#include "app/settings_row.h"
#include "platform/single_instance.h"
#include "portmap/upnp_choice.h"
#include "store/local_databases.h"
#include "store/server_config.h"
#include "store/sqlite_db.h"

namespace talvesso {

struct TStoredProgram::TParts {
  // Members are built in declaration order, so Databases exists before Row and Folders use it, and
  // Settings and Registry exist before Editor.
  TParts() : Row(Databases), Registry(RegistryFilePath("talvesso")), Editor(Settings, Row, Registry),
             Folders(FolderList, Databases) {}
  TLocalDatabases Databases;
  TSettings Settings;
  TDatabaseSettingsRow Row;
  TIniRegistryValues Registry;
  TSettingsEditor Editor;
  TFolderList FolderList;
  TFolderRegistry Folders;
};

TStoredProgram::TStoredProgram() = default;
TStoredProgram::~TStoredProgram() = default;

TStoredProgram::TOpen TStoredProgram::Open(const std::string& programFolder,
                                           const std::string& lockFolder, std::string* error) {
  Lock_ = std::make_unique<platform::TSingleInstanceLock>(platform::kInstanceMutexName, lockFolder);
  // When another instance holds the lock, the lock object is dropped and Parts_ stays null.
  if (!Lock_->Acquired()) {
    Lock_.reset();
    return TOpen::Locked;
  }
  Parts_ = std::make_unique<TParts>();
  if (OpenLocalDatabases(programFolder, Parts_->Databases) != TOpenResult::Ok) {
    if (error) *error = "the databases in " + programFolder + " cannot be created";
    return TOpen::Unusable;
  }
  for (const char* table : {"ServerConfig", "ShareFolder"}) {
    // A failed prepare or step on either table makes the file unusable, and the statement's error
    // is reported.
    TSqliteStatement count(Parts_->Databases.DB, std::string("SELECT count(*) AS n FROM ") + table);
    if (count.Ok()) count.Step();
    if (!count.Ok()) {
      if (error)
        *error = programFolder + kShareDbFile + " holds no usable settings (" + count.Error() + ")";
      return TOpen::Unusable;
    }
  }
  Parts_->Settings.Replace(Parts_->Row.Load());
  Parts_->Folders.Load();
  return TOpen::Ok;
}

TSettingsEditor& TStoredProgram::Editor() { return Parts_->Editor; }

TFolderRegistry& TStoredProgram::Folders() { return Parts_->Folders; }

void TStoredProgram::StoreLogin(const std::string& id, const std::string& password) {
  // The row is reloaded so its other fields are kept; only the stored row changes, not
  // Parts_->Settings.
  TServerConfig config = Parts_->Row.Load();
  config.UserID = id;
  config.UserPass = password;
  config.SaveID = config.SavePass = 1;
  config.AutoLogin = 1;
  Parts_->Row.Save(config);
}

void TStoredProgram::ForgetLogin() {
  // The ID and SaveID stay as they were; with AutoLogin at 0, the start-up finishes without
  // logging in.
  TServerConfig config = Parts_->Row.Load();
  config.UserPass.clear();
  config.SavePass = 0;
  config.AutoLogin = 0;
  Parts_->Row.Save(config);
}

}  // namespace talvesso
