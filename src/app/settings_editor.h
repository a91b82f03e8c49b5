// The one place where the settings are checked and stored: the settings record with its row
// in "share.dat", and the registry values beside it ("upnp", "upload_limit", "web_port"). The
// settings dialog, the agent while it runs and the command line while no agent runs all edit
// through it, so the rules and the words of a refusal are the same everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/edit_result.h"
#include "store/server_config.h"

namespace talvesso {

class TRegistryValues;
class TSettingsRow;

inline constexpr const char* kUploadLimitValueName = "upload_limit";  // kB/s, 0 none
inline constexpr const char* kWebPortValueName = "web_port";          // 0: not set

// What the settings dialog shows and stores.
struct TDialogSettings {
  std::string Name;
  int32_t Port = 0;
  int32_t MaxConn = 50;
  int32_t PopupClose = 2;
  bool AutoPort = true;
  bool AutoLogin = true;
  bool AutoShare = true;
  bool Upnp = true;
  std::string UploadLimit = "0";  // kB/s as typed in the box; 0 none
  bool UploadAuto = true;         // the automatic mode beside the household
};

class TSettingsEditor {
 public:
  // Binds `port` (0: the system chooses) and releases it: the port bound, or -1 with the
  // member's text in `error`. The file server's check by default; tests hand in their own.
  using TPortCheck = std::function<int32_t(int32_t port, std::string* error)>;
  // The port the running listener holds, 0 when none: that port is ours, not taken.
  using TListeningPort = std::function<int32_t()>;

  TSettingsEditor(TSettings& settings, TSettingsRow& row, TRegistryValues& registry,
                  TPortCheck checkPort = {});

  void SetListeningPort(TListeningPort listeningPort) { ListeningPort_ = std::move(listeningPort); }

  // The keys of Set and Values, in the order a listing shows them: name, port,
  // max-connections, auto-port, auto-login, auto-share, popup-close, upnp, upload-limit,
  // upload-auto, web-port.
  static const std::vector<std::string>& Keys();

  // Checks `valueText` for `key` and stores it at once (the row whole, or the registry value).
  // A switch takes 1/0 (also on/off, yes/no, true/false). The port goes through the same check
  // as the dialog's OK: a free port is stored as typed; 0 or empty lets the system choose, and
  // the accepted result says which port it chose; a taken port is refused.
  TEditResult Set(const std::string& key, const std::string& valueText);
  // Every key with its value as text.
  std::map<std::string, std::string> Values() const;

  // The dialog: what it shows when opened, the check of its OK (the name, the upload limit,
  // then the port, which it sets to the port bound; a refusal names the key "name",
  // "upload-limit" or "port"), and the store of its accepted values.
  TDialogSettings DialogValues() const;
  TEditResult CheckDialog(TDialogSettings& values) const;
  void StoreDialog(const TDialogSettings& values);

  // The registry-backed settings as the program uses them.
  bool UpnpAllowed() const;          // "upnp": false only for "0"
  uint32_t UploadLimitKBps() const;  // "upload_limit": 0 none
  bool UploadAutomatic() const;      // "upload_auto": false only for "0"
  int32_t WebPort() const;           // "web_port": 0 not set

  // Runs after every stored change, with the key that changed ("dialog" for the dialog's store).
  void AddChangeListener(std::function<void(const std::string& key)> changed) {
    Listeners_.push_back(std::move(changed));
  }

 private:
  TEditResult CheckPortValue(int32_t& port) const;
  void StoreRecord(const std::function<void(TServerConfig&)>& change, const std::string& key);
  TEditResult WriteRegistry(const std::string& name, const std::string& value,
                            const std::string& key);
  void Changed(const std::string& key);

  TSettings& Settings_;
  TSettingsRow& Row_;
  TRegistryValues& Registry_;
  TPortCheck CheckPort_;
  TListeningPort ListeningPort_;
  std::vector<std::function<void(const std::string&)>> Listeners_;
};

}  // namespace talvesso
