// The settings and folder rules of the desktop program's dialogs, for the command line and the
// control socket: the same checks, the same Korean messages, the same stored fields. Used on
// the stored files when no agent runs and on the running agent's records when one does.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/control/agent_control.h"
#include "store/server_config.h"
#include "store/share_folder.h"

namespace talvesso {

// The dialogs' messages.
inline constexpr const char* kNameRequired = "서버명은 반드시 입력해야 합니다!";
inline constexpr const char* kPortAutoSetPrefix = "포트번호가 ";
inline constexpr const char* kPortAutoSetSuffix = "번으로 자동설정 되었습니다";
inline constexpr const char* kPortUnusable = "포트를 사용할 수 없습니다.";
inline constexpr const char* kFolderExists = "이미 존재하는 공유폴더입니다!";
inline constexpr const char* kAppliedLater = "서버를 재시작하거나 폴더 업데이트를 한후 적용됩니다!";
inline constexpr const char* kFolderRequired = "공유폴더를 지정해 주시기 바랍니다!";
inline constexpr const char* kShareNameRequired = "공유폴더 이름을 입력해 주시기 바랍니다!";
inline constexpr const char* kUnusableFolder = "사용할 수 없는 폴더입니다.";

// Registry values beside the desktop program's "upnp".
inline constexpr const char* kUploadLimitValueName = "upload_limit";
inline constexpr const char* kWebPortValueName = "web_port";
inline constexpr int kDefaultWebPort = 8484;

// The command line's keys, in the order `config` lists them.
const std::vector<std::string>& SettingKeys();

// Where the settings live besides the record: the registry file (the desktop program's INI).
struct TSettingPlace {
  std::string RegistryFile;
  // The port check of the settings dialog: `port` when free, another free one, or < 0 with
  // `error` set. Empty: no check.
  std::function<int(int port, std::string* error)> CheckPort;
};

// Every key with its value as text.
std::map<std::string, std::string> SettingValues(const TServerConfig& config,
                                                 const TSettingPlace& place);

// Checks `value` for `key` as the dialog would and applies it to `config` (registry values
// are written at once). Not Ok with the dialog's message, or with an English line for an
// unknown key or a malformed number. Ok may carry an information message (a port chosen
// for the member).
TControlResult ApplySetting(TServerConfig& config, const TSettingPlace& place,
                            const std::string& key, const std::string& value);

// The folder dialog's checks for `folder` among `folders` (`excludePNo`: the row being changed).
// Folder paths are cleaned ("/srv/a/" → "/srv/a") before the check.
TControlResult CheckFolder(const TFolderList& folders, int32_t excludePNo,
                           TShareFolderNodeData& folder);

// The row of `name` in `folders`, or nullptr.
const TShareFolderNodeData* FindFolderByName(const TFolderList& folders, const std::string& name);

TControlFolder ToControlFolder(const TShareFolderNodeData& row);

}  // namespace talvesso
