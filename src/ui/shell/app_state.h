// The process-wide state that the windows share. main() creates it once and hands it to the
// windows; there is no global.
#pragma once

#include <cstdint>
#include <string>

#include "app/sharing_session.h"
#include "store/local_databases.h"
#include "store/server_config.h"
#include "store/share_folder.h"

namespace talvesso {

// The sharing session's fields (ShareStarted, ShareStartTime, CommandRunning) are the app
// layer's; the windows still reach them through here.
struct TAppState : TSharingSession {
  std::string ProgramFolder;  // ends with a separator
  std::string BaseUrl;        // backend base address; endpoint names are appended
  TSettings Settings;         // the settings record
  TLocalDatabases Databases;  // "share.dat" and "fshare.dat"
  TFolderList FolderList;     // the registered folders as last loaded (UI thread only)
};

}  // namespace talvesso
