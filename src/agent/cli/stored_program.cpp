/*
 * Edits the settings straight in the program's databases and registry file when no agent runs.
 * Open must succeed first: it takes the single-instance lock, which is held for the object's life,
 * opens the databases and probes two tables; the other methods use Databases_ unchecked. Each
 * method loads the stored config or folder rows afresh and writes back only what passed its
 * checks. Folder edits answer with kAppliedLater.
 */
#include "agent/cli/stored_program.h"

#include <map>

#include "agent/cli/settings_rules.h"
#include "common/app_constants.h"
#include "common/single_instance.h"
#include "fileserver/prSvrModule.h"
#include "portmap/upnp_choice.h"
#include "store/local_databases.h"
#include "store/server_config_store.h"
#include "store/share_folder_store.h"
#include "store/sqlite_db.h"

namespace talvesso {

namespace {

constexpr const char* kRegistryKey = "talvesso";

// PNo and Size keep their defaults; ChangeFolder copies both from the stored row.
TShareFolderNodeData ToRow(const TControlFolder& folder) {
  TShareFolderNodeData row;
  row.Name = folder.Name;
  row.Path = folder.Path;
  row.Use = folder.InUse ? 1 : 0;
  row.Adult = folder.Adult ? 1 : 0;
  row.Search = folder.Searchable ? 1 : 0;
  return row;
}

}  // namespace

TStoredProgram::TStoredProgram() = default;
TStoredProgram::~TStoredProgram() = default;

TStoredProgram::TOpen TStoredProgram::Open(const std::string& programFolder,
                                           const std::string& lockFolder, std::string* error) {
  Lock_ = std::make_unique<TSingleInstanceLock>(kInstanceMutexName, lockFolder);
  // When another holder has the same lock, the settings are in use and nothing is opened.
  if (!Lock_->Acquired()) {
    Lock_.reset();
    return TOpen::Locked;
  }
  Databases_ = std::make_unique<TLocalDatabases>();
  if (OpenLocalDatabases(programFolder, *Databases_) != TOpenResult::Ok) {
    if (error) *error = "the databases in " + programFolder + " cannot be created";
    return TOpen::Unusable;
  }
  // A count(*) on each table proves it exists and can be read. A failed prepare or step leaves Ok
  // false, and the databases are reported unusable.
  for (const char* table : {"ServerConfig", "ShareFolder"}) {
    TSqliteStatement count(Databases_->DB, std::string("SELECT count(*) AS n FROM ") + table);
    if (count.Ok()) count.Step();
    if (!count.Ok()) {
      if (error) *error = programFolder + kShareDbFile + " holds no usable settings (" + count.Error() + ")";
      return TOpen::Unusable;
    }
  }
  RegistryFile_ = RegistryFilePath(kRegistryKey);
  return TOpen::Ok;
}

TServerConfig TStoredProgram::Config() {
  TServerConfig config;
  LoadServerConfig(Databases_->DB, config);
  return config;
}

void TStoredProgram::SaveConfig(const TServerConfig& config) {
  SaveServerConfig(Databases_->DB, config);
}

TFolderList TStoredProgram::Folders() { return LoadFolderRows(Databases_->DB); }

std::map<std::string, std::string> TStoredProgram::Settings() {
  // Listing values needs no port check, so CheckPort stays empty here.
  return SettingValues(Config(), {.RegistryFile = RegistryFile_, .CheckPort = {}});
}

TControlResult TStoredProgram::SetSetting(const std::string& key, const std::string& value) {
  TServerConfig config = Config();
  // The port check comes from TSvrModule, so a port it refuses is refused here too.
  const TSettingPlace place{.RegistryFile = RegistryFile_,
                            .CheckPort = [](int port, std::string* error) {
                              return static_cast<int>(TSvrModule::CheckPort(port, error));
                            }};
  TControlResult result = ApplySetting(config, place, key, value);
  // A refused value leaves the stored config untouched.
  if (result.Ok) SaveConfig(config);
  return result;
}

TControlResult TStoredProgram::AddFolder(const TControlFolder& folder) {
  TShareFolderNodeData row = ToRow(folder);
  // A new folder is checked against all stored rows under the number 0.
  if (TControlResult checked = CheckFolder(Folders(), 0, row); !checked.Ok) return checked;
  InsertFolderRow(Databases_->DB, row);
  return {true, kAppliedLater};
}

TControlResult TStoredProgram::ChangeFolder(const std::string& name,
                                            const TControlFolder& folder) {
  const TFolderList folders = Folders();
  const TShareFolderNodeData* current = FindFolderByName(folders, name);
  if (!current) return {false, "no folder named " + name};
  TShareFolderNodeData row = ToRow(folder);
  row.PNo = current->PNo;
  row.Size = current->Size;
  if (TControlResult checked = CheckFolder(folders, row.PNo, row); !checked.Ok) return checked;
  UpdateFolderRow(Databases_->DB, row);
  return {true, kAppliedLater};
}

TControlResult TStoredProgram::RemoveFolder(const std::string& name) {
  const TFolderList folders = Folders();
  const TShareFolderNodeData* current = FindFolderByName(folders, name);
  if (!current) return {false, "no folder named " + name};
  DeleteFolderRow(Databases_->DB, current->PNo);
  return {true, kAppliedLater};
}

void TStoredProgram::StoreLogin(const std::string& id, const std::string& password) {
  TServerConfig config = Config();
  config.UserID = id;
  config.UserPass = password;
  // Marks the id and password as saved and turns automatic login on.
  config.SaveID = config.SavePass = 1;
  config.AutoLogin = 1;
  SaveConfig(config);
}

void TStoredProgram::ForgetLogin() {
  TServerConfig config = Config();
  // The id stays; only the password, its saved mark and automatic login go.
  config.UserPass.clear();
  config.SavePass = 0;
  config.AutoLogin = 0;
  SaveConfig(config);
}

}  // namespace talvesso
